// A 50-megapixel JPEG (a camera's photo) and PNG (150 MB of grain) read as
// the picture viewer reads them: the file, within the chat picture's bound,
// at the viewer's size on a 1920 x 1080 screen, until the image to show is
// in hand. Each read reports its time, the processor time of the process
// and of its decoders, and the peak resident memory of both from just
// before it. The pictures are made once, into $LUMO_VIEWER_PICTURES (or a
// folder in /tmp), so that two builds read the same files.
// A third pair of cases reads the picture whole, as the preview does, and
// reports the most the process and its decoders held at one moment
// (together_peak_mb, sampled every millisecond), which the sum of their
// peaks overstates when a picture is held in one and then the other.
// It uses only the reader's long-standing call, so the same file builds in
// an older tree; bench/foundation/viewer-pictures-against runs the two
// programs in turn on the same cores.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/PictureBounds.h"
#ifndef LUMO_OLDER_TREE
#include "foundation/PictureDecoders.h"
#endif

#include "../PairedRuns.h"
#include "../ProcessMemory.h"

namespace {

// 8660 x 5773: just within the chat picture's 50 million pixels.
constexpr int kWidth = 8660;
constexpr int kHeight = 5773;
const QSize kViewer(1820, 940);

enum Kind { Jpeg, Png };

QString folder()
{
    const char* chosen = std::getenv("LUMO_VIEWER_PICTURES");
    return QString::fromLocal8Bit(chosen && *chosen ? chosen : "/tmp/lumo-viewer-pictures");
}

// A photo's gradients and fine grain for the JPEG; for the PNG grain over
// every bit, which no deflate shrinks: three bytes a pixel.
QImage picture(Kind kind)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 27);
            line[x] = kind == Png ? QRgb(0xFF000000u | (state >> 8))
                                  : qRgb((x * 255 / kWidth + grain) & 255, (y * 255 / kHeight + grain / 2) & 255,
                                         ((x + y) / 16 + int(state >> 11 & 15)) & 255);
        }
    }
    return image;
}

// The picture's file, made when it is not there yet.
QString pictureFile(Kind kind)
{
    const QString path = folder() + (kind == Jpeg ? "/photo-50mp.jpg" : "/grain-50mp.png");
    if (QFile::exists(path))
        return path;
    QDir().mkpath(folder());
    const QString made = path + ".part" + QString::number(getpid());
    QImageWriter writer(made, kind == Jpeg ? "jpeg" : "png");
    writer.setQuality(kind == Jpeg ? 90 : -1);
    if (!writer.write(picture(kind)) || !QFile::rename(made, path)) {
        QFile::remove(made);
        return QString();
    }
    return path;
}

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The running decoders' processor time so far, each by its process id.
std::map<int, double> childrenCpuMs()
{
    std::map<int, double> cpu;
    for (const int pid : processmemory::childIds()) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        // After the name in parentheses (one word for the decoder): user
        // and system time are fields 14 and 15.
        for (int i = 1; i < 14 && stat >> field; ++i) {
        }
        double user = 0;
        double system = 0;
        stat >> user >> system;
        cpu[pid] = (user + system) * 1e3 / double(sysconf(_SC_CLK_TCK));
    }
    return cpu;
}

double childrenCpuSince(const std::map<int, double>& before)
{
    double spent = 0;
    for (const auto& [pid, now] : childrenCpuMs()) {
        const auto earlier = before.find(pid);
        spent += now - (earlier == before.end() ? 0 : earlier->second);
    }
    return spent;
}

void BM_ViewerPicture(benchmark::State& state)
{
    const QString path = pictureFile(Kind(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    // The reader as it stands once the client has shown a picture: its
    // decoders (if any) started, its plug-ins loaded.
    const QString small = folder() + "/small.png";
    if (!QFile::exists(small))
        QImage(64, 48, QImage::Format_RGB32).save(small);
    readBoundedPicture(small, kChatPictureBound, kViewer, Qt::KeepAspectRatio);
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<double> peaks;
    std::vector<double> ownPeaks;
    bool shown = true;
    // Opened after a pause: the decoders have ended idle, and the read is
    // asked as the viewer asks it, its header first (its decoder started
    // meanwhile, where the tree starts one ahead).
    const bool afterPause = state.range(1) == 1;
    // Read whole, at its own size, as the preview reads it.
    const bool whole = state.range(1) == 2;
    std::vector<double> together;
    for (auto _ : state) {
        if (afterPause)
            std::this_thread::sleep_for(std::chrono::seconds(4));
        processmemory::resetPeaks();
        const auto childrenBefore = childrenCpuMs();
        const double cpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QImage image;
        std::atomic<bool> reading{true};
        double togetherPeak = processmemory::togetherNowMb();
        std::thread sampler([&] {
            while (reading.load()) {
                togetherPeak = std::max(togetherPeak, processmemory::togetherNowMb());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const double took = pairedruns::msOf([&] {
            if (afterPause) {
#ifndef LUMO_OLDER_TREE
                startPictureDecoderAhead();
#endif
                readPictureFileHeader(path.toStdString());
            }
            image = readBoundedPicture(path, kChatPictureBound, whole ? QSize() : kViewer, Qt::KeepAspectRatio);
        });
        reading = false;
        sampler.join();
        together.push_back(togetherPeak);
        cpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore + childrenCpuSince(childrenBefore));
        ownPeaks.push_back(processmemory::statusMb("VmHWM"));
        peaks.push_back(ownPeaks.back() + processmemory::childrenPeakMb());
        shown = shown && !image.isNull() &&
                (whole ? image.size() == QSize(kWidth, kHeight)
                       : image.width() <= kViewer.width() && image.height() <= kViewer.height());
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    if (!shown)
        state.SkipWithError(whole ? "the picture was not read whole" : "the picture was not read at the viewer's size");
    state.counters["median_ms"] = pairedruns::median(ms);
    state.counters["cpu_ms"] = pairedruns::median(cpu);
    state.counters["peak_mb"] = pairedruns::median(peaks);
    state.counters["own_peak_mb"] = pairedruns::median(ownPeaks);
    state.counters["together_peak_mb"] = pairedruns::median(together);
}
BENCHMARK(BM_ViewerPicture)
    ->ArgNames({"png", "after_pause_or_whole"})
    ->Args({Jpeg, 0})
    ->Args({Png, 0})
    ->Args({Jpeg, 1})
    ->Args({Png, 1})
    ->Args({Jpeg, 2})
    ->Args({Png, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
