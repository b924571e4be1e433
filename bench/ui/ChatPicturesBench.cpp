// A chat view opened on 100 received pictures (1600 x 1200 photos, JPEG),
// as the windows read them now (frames at once, each picture placed when the
// picture loader's workers have decoded it), beside the same pictures
// decoded on the window thread at the view's size and inserted one after
// another, as the view read them before its pictures were decoded apart,
// alternately (A B, B A, ...). Reported for each side (medians): the longest
// any one event held the window thread (held_ms, bare_held_ms), what the
// opening event alone costs (open_ms), the longest gap between the ticks of
// a 1 ms timer on the window thread from the opening until every picture is
// shown (stall_ms, bare_stall_ms; Qt runs timers after the posted events
// waiting, so while answers stream in this gap is no hold of the thread),
// when the last one is shown (shown_ms, bare_shown_ms), the process's peak
// resident memory above what it held before (peak_mb, bare_peak_mb), and the
// processor time the process and its decoders spent (processor_ms,
// bare_processor_ms). The longest event's own processor time on the window
// thread (held_processor_ms) tells its work from a wait for a busy machine.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QResource>
#include <QTextBrowser>
#include <QTextImageFormat>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../PairedRuns.h"
#include "../ProcessMemory.h"
#include "BenchPictures.h"
#include "records/MsgInfo.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

namespace {

constexpr int kPictures = 100;
const QSize kViewSize(800, 600);

using benchpictures::photo;
using processmemory::processorMs;
using processmemory::resetPeak;
using processmemory::statusMb;

const std::vector<std::string>& pictures()
{
    static lumo::testing::TempDir dir;
    static std::vector<std::string> files;
    if (files.empty()) {
        for (int i = 0; i < kPictures; ++i) {
            const std::string path = dir.file("photo" + std::to_string(i) + ".jpg");
            photo(1600, 1200, i).save(QString::fromStdString(path), "JPEG", 90);
            files.push_back(path);
        }
    }
    return files;
}

// Processor time the calling thread has spent, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The application, timing each event the window thread handles (the
// outermost, with whatever it handles inside): a timer's ticks measure the
// gaps less well, as Qt runs timers after the posted events waiting.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        const double ms = clock.nsecsElapsed() / 1e6;
        if (ms > longest) {
            longest = ms;
            longestType = event->type();
            longestCpu = threadCpuMs() - cpuBefore;
        }
        return handled;
    }
    double longest = 0;     // ms, since last reset
    int longestType = 0;    // that event's QEvent::Type
    double longestCpu = 0;  // ms of processor time the window thread spent in it

private:
    int depth = 0;
};

TimedApplication* timedApp = nullptr;

struct Opening {
    double open = 0;  // the opening event alone
    double stall = 0;
    double held = 0;  // the longest event
    int heldType = 0;
    double heldCpu = 0;  // the window thread's processor time in it
    double shown = 0;
    double peak = 0;
    double processor = 0;  // ms, the process's and its decoders'
};

// Times `open` (run in an event of its own, as a click opens the window)
// until `settled` holds, with the ticker's longest gap.
Opening timed(const std::function<void()>& open, const std::function<bool()>& settled)
{
    Opening out;
    const double before = statusMb("VmRSS");
    const double processorBefore = processorMs();
    resetPeak();
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        out.stall = std::max(out.stall, (now - last) / 1e6);
        last = now;
    });
    clock.start();
    tick.start(1);
    timedApp->longest = 0;
    QTimer::singleShot(0, [&] {
        const qint64 start = clock.nsecsElapsed();
        open();
        out.open = (clock.nsecsElapsed() - start) / 1e6;
    });
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The gap that ended with the last picture counts too.
    out.stall = std::max(out.stall, (clock.nsecsElapsed() - last) / 1e6);
    out.shown = clock.nsecsElapsed() / 1e6;
    out.held = timedApp->longest;
    out.heldType = timedApp->longestType;
    out.heldCpu = timedApp->longestCpu;
    out.peak = statusMb("VmHWM") - before;
    out.processor = processorMs() - processorBefore;
    return out;
}

Opening viewNow(const std::vector<std::string>& files)
{
    ChatBrowser view;
    view.resize(kViewSize);
    view.show();
    int shown = 0;
    const QMetaObject::Connection answers =
        QObject::connect(PictureLoader::shared(), &PictureLoader::decoded,
                         [&shown](const QString&, const QSize&, const QImage& picture) { shown += !picture.isNull(); });
    const Opening out = timed(
        [&] {
            for (size_t i = 0; i < files.size(); ++i) {
                MsgInfo msg;
                msg.msgid = "m" + std::to_string(i);
                msg.voicepath = files[i];
                view.appendPicture(msg);
                view.endMessage();
            }
        },
        [&] { return shown >= int(files.size()); });
    QObject::disconnect(answers);
    return out;
}

Opening viewBefore(const std::vector<std::string>& files)
{
    QTextBrowser view;
    view.resize(kViewSize);
    view.show();
    bool done = false;
    return timed(
        [&] {
            const QSize box = viewPictureBox(view.size());
            QTextCursor at(view.document());
            for (const std::string& file : files) {
                const QString path = QString::fromStdString(file);
                QImageReader reader(path);
                const QSize size = reader.size();
                if (size.width() > box.width() || size.height() > box.height())
                    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
                const QImage image = reader.read();
                view.document()->addResource(QTextDocument::ImageResource, QUrl(path), image);
                QTextImageFormat format;
                format.setName(path);
                format.setWidth(image.width());
                format.setHeight(image.height());
                at.insertImage(format);
                at.insertBlock();
            }
            done = true;
        },
        [&] { return done; });
}

void BM_ChatViewOnPictures(benchmark::State& state)
{
    const std::vector<std::string>& files = pictures();
    std::vector<double> opened, held, heldCpu, stall, shown, peak, processor, bareHeld, bareStall, bareShown, barePeak,
        bareProcessor;
    bool nowFirst = true;
    for (auto _ : state) {
        Opening now;
        Opening before;
        if (nowFirst) {
            now = viewNow(files);
            before = viewBefore(files);
        } else {
            before = viewBefore(files);
            now = viewNow(files);
        }
        nowFirst = !nowFirst;
        opened.push_back(now.open);
        held.push_back(now.held);
        heldCpu.push_back(now.heldCpu);
        processor.push_back(now.processor);
        bareProcessor.push_back(before.processor);
        std::fprintf(stderr, "[ held     ] %.0f ms (%.0f ms processor) by an event of type %d\n", now.held, now.heldCpu,
                     now.heldType);
        bareHeld.push_back(before.held);
        stall.push_back(now.stall);
        shown.push_back(now.shown);
        peak.push_back(now.peak);
        bareStall.push_back(before.stall);
        bareShown.push_back(before.shown);
        barePeak.push_back(before.peak);
        state.SetIterationTime(now.shown / 1000);
    }
    state.counters["open_ms"] = pairedruns::median(opened);
    state.counters["held_ms"] = pairedruns::median(held);
    state.counters["held_processor_ms"] = pairedruns::median(heldCpu);
    state.counters["processor_ms"] = pairedruns::median(processor);
    state.counters["bare_processor_ms"] = pairedruns::median(bareProcessor);
    state.counters["held_max_ms"] = *std::max_element(held.begin(), held.end());
    state.counters["bare_held_ms"] = pairedruns::median(bareHeld);
    state.counters["stall_ms"] = pairedruns::median(stall);
    state.counters["stall_max_ms"] = *std::max_element(stall.begin(), stall.end());
    state.counters["shown_ms"] = pairedruns::median(shown);
    state.counters["peak_mb"] = pairedruns::median(peak);
    state.counters["bare_stall_ms"] = pairedruns::median(bareStall);
    state.counters["bare_shown_ms"] = pairedruns::median(bareShown);
    state.counters["bare_peak_mb"] = pairedruns::median(barePeak);
    state.counters["shown_ratio"] = pairedruns::median(shown) / pairedruns::median(bareShown);
}

}  // namespace

BENCHMARK(BM_ChatViewOnPictures)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    timedApp = &app;
    const QString resources = QCoreApplication::applicationDirPath() + "/Resource/";
    QResource::registerResource(resources + "Default.rdb");
    QResource::registerResource(resources + "Res.rdb");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Singleton<PictureLoader>::destroyInstance();
    return 0;
}
