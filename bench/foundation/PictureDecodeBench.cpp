// Each hostile picture, and ordinary large pictures, through the bounded
// decode as the windows read them (at the size drawn, and whole), each time
// in a decoder that has decoded before. Reported: the decode's time on the
// clock (the benchmark's own), whether it was refused, the decoder's CPU time
// (its start-up included) and its largest resident memory.
#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "foundation/PictureBounds.h"
#include "foundation/PictureDecoders.h"
#include "support/HostilePictures.h"

namespace {

namespace pics = lumo::testing;

struct Case {
    std::string name;
    std::string bytes;
    const PictureBound* bound;
    QSize drawn;
    Qt::AspectRatioMode mode;
};

std::vector<Case> makeCases()
{
    std::vector<Case> cases;
    for (pics::HostilePicture& picture : pics::hostilePictures()) {
        const PictureBound* bound = picture.face ? &kFacePictureBound : &kChatPictureBound;
        const auto mode = picture.face ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
        cases.push_back({std::string(picture.name) + ", drawn", picture.bytes, bound, picture.drawn, mode});
        cases.push_back({std::string(picture.name) + ", whole", std::move(picture.bytes), bound, QSize(), mode});
    }
    const std::string large = pics::ordinaryJpeg(QSize(7071, 7071));
    cases.push_back(
        {"ordinary 7071 x 7071 jpeg, drawn", large, &kChatPictureBound, QSize(400, 300), Qt::KeepAspectRatio});
    cases.push_back({"ordinary 7071 x 7071 jpeg, whole", large, &kChatPictureBound, QSize(), Qt::KeepAspectRatio});
    const std::string largePng = pics::ordinaryPng(QSize(7071, 7071));
    cases.push_back(
        {"ordinary 7071 x 7071 png, drawn", largePng, &kChatPictureBound, QSize(400, 300), Qt::KeepAspectRatio});
    cases.push_back({"ordinary 7071 x 7071 png, whole", largePng, &kChatPictureBound, QSize(), Qt::KeepAspectRatio});
    cases.push_back({"ordinary 4000 x 3000 jpeg, whole", pics::ordinaryJpeg(QSize(4000, 3000)), &kChatPictureBound,
                     QSize(), Qt::KeepAspectRatio});
    cases.push_back({"ordinary 2048 x 2048 png face, drawn", pics::ordinaryPng(QSize(2048, 2048)), &kFacePictureBound,
                     QSize(36, 36), Qt::IgnoreAspectRatio});
    cases.push_back({"ordinary 120 x 120 png face, drawn", pics::ordinaryPng(QSize(120, 120)), &kFacePictureBound,
                     QSize(36, 36), Qt::IgnoreAspectRatio});
    return cases;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> made = makeCases();
    return made;
}

double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The decoders ended (their CPU time counted and the last one's memory
// known), and one started and warmed on a small picture.
void freshDecoder()
{
    setPictureDecodeLimits(pictureDecodeLimits());
    static const std::string small = pics::ordinaryPng(QSize(64, 64));
    benchmark::DoNotOptimize(readBoundedPictureBytes(small.data(), small.size(), kFacePictureBound));
}

void BM_BoundedDecode(benchmark::State& state)
{
    if (size_t(state.range(0)) >= cases().size()) {
        state.SkipWithError("no such case");
        return;
    }
    const Case& c = cases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    freshDecoder();
    double refused = 0;
    double cpuMs = 0;
    long long peak = 0;
    for (auto _ : state) {
        const double before = childCpuMs();
        const BoundedPicture read =
            decodeBoundedPictureBytes(c.bytes.data(), c.bytes.size(), *c.bound, c.drawn, c.mode);
        benchmark::DoNotOptimize(read.image);
        state.PauseTiming();
        refused += read.image.isNull() ? 1 : 0;
        setPictureDecodeLimits(pictureDecodeLimits());
        cpuMs += childCpuMs() - before;
        peak = std::max(peak, lastEndedDecoderPeakBytes());
        freshDecoder();
        state.ResumeTiming();
    }
    state.counters["refused"] = benchmark::Counter(refused, benchmark::Counter::kAvgIterations);
    state.counters["decoder_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["decoder_peak_MB"] = double(peak) / (1 << 20);
    state.counters["bytes"] = double(c.bytes.size());
}

}  // namespace

BENCHMARK(BM_BoundedDecode)->DenseRange(0, 20)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
