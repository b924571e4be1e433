// Each hostile picture, and ordinary pictures of each format and size the
// bounds admit, through the bounded decode as the windows read them (at the
// size drawn, and whole), each time in a decoder that has decoded before.
// Reported: the decode's time on the clock (the benchmark's own), whether it
// was refused, the decoder's CPU time for the decode (its start-up taken
// off), the CPU time the decode was allowed, the margin between the two
// (what an ordinary picture keeps for a computer busier than when its cost
// was measured), the decoder's largest resident memory, and what an
// ordinary JPEG was measured to cost a pixel here before the first case
// (the figure the allowances follow). Last come crafted pictures that spend
// their whole allowance, each with its CPU time against the costliest
// ordinary picture of its size read the same way in the same run (at most 8).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "foundation/JpegRows.h"
#include "foundation/OrdinaryDecodeCost.h"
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
    // Crafted to spend its whole allowance: compared with the ordinary ones.
    picturewire::Misbehaviour misbehaviour = picturewire::Behaves;
    bool crafted = false;
};

// Each ordinary picture read whole and drawn, as the windows read it.
void addOrdinary(std::vector<Case>& cases, const std::string& name, const std::string& bytes, const PictureBound& bound,
                 const QSize& drawn, Qt::AspectRatioMode mode)
{
    cases.push_back({"ordinary " + name + ", drawn", bytes, &bound, drawn, mode});
    cases.push_back({"ordinary " + name + ", whole", bytes, &bound, QSize(), mode});
}

std::vector<Case> makeCases()
{
    std::vector<Case> cases;
    for (pics::HostilePicture& picture : pics::hostilePictures()) {
        const PictureBound* bound = picture.face ? &kFacePictureBound : &kChatPictureBound;
        const auto mode = picture.face ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
        cases.push_back({std::string(picture.name) + ", drawn", picture.bytes, bound, picture.drawn, mode});
        cases.push_back({std::string(picture.name) + ", whole", std::move(picture.bytes), bound, QSize(), mode});
    }
    const QSize chat(400, 300);
    const QSize face(36, 36);
    const auto keep = Qt::KeepAspectRatio;
    addOrdinary(cases, "4000 x 3000 jpeg", pics::ordinaryJpeg(QSize(4000, 3000)), kChatPictureBound, chat, keep);
    addOrdinary(cases, "4000 x 3000 progressive jpeg", pics::ordinaryJpeg(QSize(4000, 3000), true), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "6000 x 4000 progressive jpeg", pics::ordinaryJpeg(QSize(6000, 4000), true), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "7071 x 7071 jpeg", pics::ordinaryJpeg(QSize(7071, 7071)), kChatPictureBound, chat, keep);
    addOrdinary(cases, "7071 x 7071 progressive jpeg", pics::ordinaryJpeg(QSize(7071, 7071), true), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "7071 x 7071 png", pics::ordinaryPng(QSize(7071, 7071)), kChatPictureBound, chat, keep);
    addOrdinary(cases, "4000 x 3000 webp", pics::webpOf(pics::ordinaryImage(QSize(4000, 3000)), 90), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "7071 x 7071 webp", pics::webpOf(pics::ordinaryImage(QSize(7071, 7071)), 90), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "7071 x 7071 interlaced png", pics::ordinaryInterlacedPng(QSize(7071, 7071)), kChatPictureBound,
                chat, keep);
    addOrdinary(cases, "2048 x 2048 png face", pics::ordinaryPng(QSize(2048, 2048)), kFacePictureBound, face,
                Qt::IgnoreAspectRatio);
    addOrdinary(cases, "2048 x 2048 jpeg face", pics::ordinaryJpeg(QSize(2048, 2048)), kFacePictureBound, face,
                Qt::IgnoreAspectRatio);
    addOrdinary(cases, "2048 x 2048 webp face", pics::webpOf(pics::ordinaryImage(QSize(2048, 2048)), 90),
                kFacePictureBound, face, Qt::IgnoreAspectRatio);
    const auto spends = [&](const std::string& name, const std::string& bytes, const PictureBound& bound,
                            const QSize& drawn, Qt::AspectRatioMode mode, picturewire::Misbehaviour how) {
        cases.push_back({"crafted " + name + ", drawn", bytes, &bound, drawn, mode, how, true});
        cases.push_back({"crafted " + name + ", whole", bytes, &bound, QSize(), mode, how, true});
    };
    // A decoder that spins stands for any picture crafted to cost all it may
    // (the header reader refuses a JPEG of more scans than ordinary ones have).
    spends("7071 x 7071 jpeg whose decoder spins", pics::ordinaryJpeg(QSize(7071, 7071)), kChatPictureBound, chat, keep,
           picturewire::Spins);
    spends("7071 x 7071 png whose decoder spins", pics::ordinaryPng(QSize(7071, 7071)), kChatPictureBound, chat, keep,
           picturewire::Spins);
    spends("2048 x 2048 png face whose decoder spins", pics::ordinaryPng(QSize(2048, 2048)), kFacePictureBound, face,
           Qt::IgnoreAspectRatio, picturewire::Spins);
    return cases;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> made = makeCases();
    return made;
}

// CPU time in milliseconds of `who` (RUSAGE_SELF, RUSAGE_CHILDREN).
double cpuMsOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double childCpuMs()
{
    return cpuMsOf(RUSAGE_CHILDREN);
}

// The decoders ended (their CPU time counted and the last one's memory
// known), and one started and warmed on a small picture.
void freshDecoder()
{
    setPictureDecodeLimits(pictureDecodeLimits());
    static const std::string small = pics::ordinaryPng(QSize(64, 64));
    benchmark::DoNotOptimize(readBoundedPictureBytes(small.data(), small.size(), kFacePictureBound));
}

// What an ordinary picture costs here, as the decoders started ahead
// measure it: three measurements, each by a decoder of its own.
double measuredOrdinaryCost()
{
    static const double measured = [] {
        picturedecoders::OrdinaryDecodeCost& cost = picturedecoders::OrdinaryDecodeCost::shared();
        for (int i = 0; i < 3; ++i) {
            setPictureDecodeLimits(pictureDecodeLimits());
            const int before = cost.measurements();
            startPictureDecoderAhead();
            cost.awaitMeasurements(before + 1);
        }
        setPictureDecodeLimits(pictureDecodeLimits());
        return cost.nanosPerPixel();
    }();
    return measured;
}

// The costliest ordinary picture of each size read each way, in CPU
// milliseconds, as the cases before measured it.
std::map<std::pair<uint64_t, bool>, double>& costliestOrdinary()
{
    static std::map<std::pair<uint64_t, bool>, double> costliest;
    return costliest;
}

// The CPU time of a decoder's life that only starts and warms it: taken off
// each decode's.
double startUpCpuMs()
{
    static const double measured = [] {
        constexpr int kLives = 5;
        freshDecoder();
        const double before = childCpuMs();
        for (int i = 1; i < kLives; ++i)
            freshDecoder();
        setPictureDecodeLimits(pictureDecodeLimits());
        return (childCpuMs() - before) / kLives;
    }();
    return measured;
}

void BM_BoundedDecode(benchmark::State& state)
{
    if (size_t(state.range(0)) >= cases().size()) {
        state.SkipWithError("no such case");
        return;
    }
    const Case& c = cases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    const double ordinaryCost = measuredOrdinaryCost();
    const double startUp = startUpCpuMs();
    const PictureHeader header = readPictureHeader(c.bytes.data(), c.bytes.size());
    const int allowance = decodeCpuAllowanceMillis(pictureDecodeOrder(header, c.drawn, c.mode), c.bytes.size());
    freshDecoder();
    double refused = 0;
    double cpuMs = 0;
    long long peak = 0;
    for (auto _ : state) {
        if (c.misbehaviour != picturewire::Behaves)
            misbehaveAtNextDecode(c.misbehaviour);
        const double before = childCpuMs();
        const BoundedPicture read =
            decodeBoundedPictureBytes(c.bytes.data(), c.bytes.size(), *c.bound, c.drawn, c.mode);
        benchmark::DoNotOptimize(read.image);
        state.PauseTiming();
        refused += read.image.isNull() ? 1 : 0;
        setPictureDecodeLimits(pictureDecodeLimits());
        cpuMs += std::max(childCpuMs() - before - startUp, 1.0);
        peak = std::max(peak, lastEndedDecoderPeakBytes());
        freshDecoder();
        state.ResumeTiming();
    }
    state.counters["refused"] = benchmark::Counter(refused, benchmark::Counter::kAvgIterations);
    state.counters["decoder_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["allowed_cpu_ms"] = allowance;
    state.counters["margin"] = allowance * double(state.iterations()) / cpuMs;
    state.counters["decoder_peak_MB"] = double(peak) / (1 << 20);
    state.counters["bytes"] = double(c.bytes.size());
    state.counters["ordinary_ns_px"] = ordinaryCost;
    const std::pair<uint64_t, bool> kind(pixelsOf(header.size), c.drawn.isValid());
    double& costliest = costliestOrdinary()[kind];
    if (!c.crafted && c.name.rfind("ordinary ", 0) == 0)
        costliest = std::max(costliest, cpuMs / double(state.iterations()));
    else if (c.crafted && costliest > 0)
        state.counters["x_costliest_ordinary"] = cpuMs / double(state.iterations()) / costliest;
}

// Progressive JPEGs drawn at the chat view's size, in this process: the
// ordinary 7071 x 7071 one (smooth shades, whose last scans carry little)
// and a phone's 4000 x 3000 photo with its grain (whose last scan of
// brightness is its largest), by Qt's reader asked for the size (which
// libjpeg decodes at an eighth, all its scans), as the decoder read them
// before, against our own reader (which stops at the scans an eighth
// needs), alternated in one run. CPU time of this process.
const std::string& progressiveJpeg7071()
{
    static const std::string made = pics::ordinaryJpeg(QSize(7071, 7071), true);
    return made;
}

const std::string& grainyProgressiveJpeg()
{
    static const std::string made = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(true);
        writer.write(pics::grainyImage(QSize(4000, 3000)));
        return buffer.data().toStdString();
    }();
    return made;
}

void BM_ProgressiveJpegAtChatSize(benchmark::State& state)
{
    const bool grainy = state.range(0) == 1;
    const bool ours = state.range(1) == 1;
    state.SetLabel(std::string(grainy ? "4000 x 3000 photo with grain" : "7071 x 7071 ordinary") +
                   (ours ? ", our reader" : ", Qt's reader"));
    const std::string& bytes = grainy ? grainyProgressiveJpeg() : progressiveJpeg7071();
    const PictureHeader header = readPictureHeader(bytes.data(), bytes.size());
    const PictureDecodeOrder order = pictureDecodeOrder(header, QSize(400, 300), Qt::KeepAspectRatio, bytes.size());
    double cpuMs = 0;
    for (auto _ : state) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), int(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const double before = cpuMsOf(RUSAGE_SELF);
        QImage image;
        if (ours) {
            picturewire::Request request;
            request.format = pictureformat::Jpeg;
            request.announcedWidth = header.size.width();
            request.announcedHeight = header.size.height();
            request.scaled = 1;
            request.scaleWhileDecoding = 1;
            request.width = order.wanted.width();
            request.height = order.wanted.height();
            request.length = bytes.size();
            image = decodeJpegRows(request, buffer).image;
        } else {
            QImageReader reader(&buffer, "jpeg");
            reader.setScaledSize(order.wanted);
            image = reader.read();
        }
        cpuMs += cpuMsOf(RUSAGE_SELF) - before;
        benchmark::DoNotOptimize(image);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

// Below the header reader (which refuses a JPEG of more than 64 scans
// before any decode), in the decoder: a 7071 x 7071 JPEG of 2,000 scans
// none of which completes a coefficient, read whole (refused at the scan
// bound) and drawn, against the ordinary progressive 7071 x 7071 JPEG, the
// costliest ordinary JPEG. The decoder's CPU time, its start-up taken off.
void BM_ScansInTheDecoder(benchmark::State& state)
{
    static const std::string crafted = pics::jpegOfUnfinishedScans(7071, 2000);
    const bool hostile = state.range(0) / 2 == 1;
    const bool drawn = state.range(0) % 2 == 1;
    const std::string& bytes = hostile ? crafted : progressiveJpeg7071();
    state.SetLabel(std::string(hostile ? "2,000 unfinished scans" : "ordinary progressive") +
                   (drawn ? ", drawn" : ", whole"));
    const PictureHeader header = readPictureHeader(bytes.data(), bytes.size());
    const QSize size = drawn ? QSize(400, 300) : QSize();
    const PictureDecodeOrder order = pictureDecodeOrder(header, size, Qt::KeepAspectRatio, bytes.size());
    const double startUp = startUpCpuMs();
    freshDecoder();
    double cpuMs = 0;
    double refused = 0;
    for (auto _ : state) {
        const double before = childCpuMs();
        const DecoderResult read = decodeInDecoder(order, bytes.data(), bytes.size());
        state.PauseTiming();
        refused += read.image.isNull() ? 1 : 0;
        setPictureDecodeLimits(pictureDecodeLimits());
        cpuMs += std::max(childCpuMs() - before - startUp, 1.0);
        freshDecoder();
        state.ResumeTiming();
    }
    state.counters["refused"] = benchmark::Counter(refused, benchmark::Counter::kAvgIterations);
    state.counters["decoder_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = double(bytes.size());
}

}  // namespace

BENCHMARK(BM_BoundedDecode)->DenseRange(0, 45)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
// The crafted ones spend seconds each: fewer rounds.
BENCHMARK(BM_BoundedDecode)->DenseRange(46, 51)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
// Alternated: Qt's reader, ours, Qt's, ours, ...
BENCHMARK(BM_ProgressiveJpegAtChatSize)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScansInTheDecoder)->DenseRange(0, 3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
