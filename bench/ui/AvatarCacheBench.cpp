// The avatar cache's first load of 2,000 faces of 100 x 100 (PNG, then
// JPEG), as the contacts list asks at sign-in, until the picture loader's
// threads have read every one, beside the same faces decoded whole and
// scaled one after another on the calling thread, as the cache read them
// before it bounded them, alternately. Reported: the cache's time, the whole
// decode's, and their ratio; the client's peak resident memory above what it
// held before each side (lumo_peak_mb, bare_peak_mb) and what its decoders
// hold once the faces are in (decoders_mb), the largest of the runs; how
// long the event that asks the faces holds the window thread (ask_ms), and
// the window thread's processor time until every face is in (window_cpu_ms),
// medians. Under callgrind, --toggle-collect=*cacheFaces*
// and --toggle-collect=*wholeFaces* count what each side's calling thread
// runs (the cache's decodes run on the loader's threads).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "../PairedRuns.h"
#include "../ProcessMemory.h"
#include "support/TempDir.h"
#include "ui/shell/logic/AvatarCache.h"

namespace {

constexpr int kFaces = 2000;

// A face-like picture: a soft gradient with some grain, different for each.
QImage face(int seed)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    uint32_t state = uint32_t(seed) * 2654435761u;
    for (int y = 0; y < 100; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 100; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 28);
            line[x] = qRgb((x * 2 + seed) % 256, (y * 2 + grain) % 256, (x + y + seed / 7) % 256);
        }
    }
    return image;
}

const std::vector<std::string>& faces(const char* format)
{
    static lumo::testing::TempDir dir;
    static std::map<std::string, std::vector<std::string>> made;
    std::vector<std::string>& files = made[format];
    if (files.empty()) {
        for (int i = 0; i < kFaces; ++i) {
            const std::string path = dir.file("face" + std::to_string(i) + "." + format);
            face(i).save(QString::fromStdString(path), format, format[0] == 'j' ? 90 : -1);
            files.push_back(path);
        }
    }
    return files;
}

// Runs `work`; the peak resident memory it added, in MB.
template <typename Work>
double peakOf(Work&& work)
{
    const double before = processmemory::statusMb("VmRSS");
    processmemory::resetPeak();
    work();
    return processmemory::statusMb("VmHWM") - before;
}

// The calling thread's processor time, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::vector<double> askMs;
std::vector<double> windowCpuMs;

__attribute__((noinline)) int cacheFaces(const std::vector<std::string>& files)
{
    const double cpuBefore = threadCpuMs();
    AvatarCache cache;
    int arrived = 0;
    QObject::connect(&cache, &AvatarCache::avatarLoaded, [&arrived] { ++arrived; });
    // One event asks them all, as a list drawing its rows at sign-in.
    askMs.push_back(pairedruns::msOf([&] {
        for (size_t i = 0; i < files.size(); ++i)
            cache.getAvatar(int(i) + 1, files[i]);
    }));
    while (arrived < int(files.size()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    windowCpuMs.push_back(threadCpuMs() - cpuBefore);
    int loaded = 0;
    for (size_t i = 0; i < files.size(); ++i)
        loaded += cache.getAvatar(int(i) + 1, std::string()).isNull() ? 0 : 1;
    return loaded;
}

__attribute__((noinline)) int wholeFaces(const std::vector<std::string>& files)
{
    QMap<int, QImage> images;
    int loaded = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        QImage image(QString::fromStdString(files[i]));
        if (!image.isNull())
            image = image.scaled(36, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        loaded += image.isNull() ? 0 : 1;
        images.insert(int(i) + 1, image);
    }
    return loaded;
}

void BM_AvatarCacheFaces(benchmark::State& state)
{
    const std::vector<std::string>& files = faces(state.range(0) == 0 ? "png" : "jpg");
    bool all = true;
    double lumoPeak = 0;
    double barePeak = 0;
    double decoders = 0;
    askMs.clear();
    windowCpuMs.clear();
    pairedruns::run(
        state,
        [&] {
            double ms = 0;
            lumoPeak = std::max(
                lumoPeak, peakOf([&] { ms = pairedruns::msOf([&] { all = all && cacheFaces(files) == kFaces; }); }));
            decoders = std::max(decoders, processmemory::childrenMb());
            return ms;
        },
        [&] {
            double ms = 0;
            barePeak = std::max(
                barePeak, peakOf([&] { ms = pairedruns::msOf([&] { all = all && wholeFaces(files) == kFaces; }); }));
            return ms;
        });
    state.counters["lumo_peak_mb"] = lumoPeak;
    state.counters["bare_peak_mb"] = barePeak;
    state.counters["decoders_mb"] = decoders;
    state.counters["ask_ms"] = pairedruns::median(askMs);
    state.counters["window_cpu_ms"] = pairedruns::median(windowCpuMs);
    if (!all)
        state.SkipWithError("a face did not load");
}

}  // namespace

BENCHMARK(BM_AvatarCacheFaces)->ArgName("jpeg")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program ends once its idle decoders have, so that what it holds
    // last is what the faces left it (bench/ui/faces-against reads that).
    for (int i = 0; i < 200 && processmemory::childrenMb() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
