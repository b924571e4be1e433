#include "foundation/PictureDecoders.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/DecoderExchange.h"
#include "foundation/OrdinaryDecodeCost.h"
#include "foundation/PictureDecoderPool.h"

namespace {

using namespace picturedecoders;
using namespace picturewire;

// What an ordinary picture of each format costs its decoder, in nanoseconds
// a pixel, each written beside its format in LUMO_PICTURE_FORMATS.
#define LUMO_ORDINARY_COST(format, name, extensions, pickable, ordinaryNanosPerPixel) ordinaryNanosPerPixel,
constexpr double kOrdinaryNanosPerPixel[pictureformat::Count] = {LUMO_PICTURE_FORMATS(LUMO_ORDINARY_COST)};
#undef LUMO_ORDINARY_COST
// A progressive JPEG's scans or an interlaced PNG's passes, and a PNG of
// sixteen bits a sample, which is decoded wide and converted.
constexpr double kLayeredFactor = 1.5;
constexpr double kDeepFactor = 5;
// Scaling a whole decode to the size drawn, a pixel; reading the bytes, a byte.
constexpr double kScaleNanosPerPixel = 10;
constexpr double kNanosPerByte = 2;
// Compressed data inflates to about a thousand times its bytes at most,
// and inflating costs about a nanosecond a byte made.
constexpr double kMostInflatedNanosPerByte = 1000;
// How many times an ordinary picture's cost a decode may take: a computer
// this much busier than when its cost was measured (or, unmeasured, than
// our busy build machines) still shows every ordinary picture, and a
// picture crafted to cost all it may costs no more than this many ordinary
// ones.
constexpr double kCpuMargin = 8;

// Memory a decode needs: the bytes it holds, four bytes a pixel decoded (and six
// more for a picture decoded in passes whose decoder in Qt holds them whole),
// a progressive JPEG's coefficients, the picture drawn, and room for the
// decoder's own tables; never less than a face's. A PNG is read by our own
// row reader, which holds exactly its result, its sums and a few rows.
constexpr double kMemorySpare = 1.25;
constexpr long long kDecodeTablesBytes = 32LL << 20;
constexpr long long kPngTablesBytes = 4LL << 20;
constexpr long long kLeastDecodeBytes = 64LL << 20;
static_assert(kLeastDecodeBytes <= kFacesShareBytes, "a face's decode fits the faces' share of memory");

// What decoding an ordinary picture of `format` costs a pixel here, in
// nanoseconds of CPU.
double ordinaryNanosPerPixel(pictureformat::Format format)
{
    const double measured = OrdinaryDecodeCost::shared().nanosPerPixel();
    if (measured <= 0)
        return kOrdinaryNanosPerPixel[format];
    return measured * kOrdinaryNanosPerPixel[format] / kOrdinaryNanosPerPixel[pictureformat::Jpeg];
}

// What decoding an ordinary picture of the order's size, format and passes
// costs, in nanoseconds of CPU.
double ordinaryNanos(const PictureDecodeOrder& order)
{
    return ordinaryNanosPerPixel(order.format) * double(pixelsOf(order.announced)) *
           (order.layered ? kLayeredFactor : 1) * (order.deep ? kDeepFactor : 1);
}

Item itemOf(const PictureDecodeOrder& order, const Source& source)
{
    Item item;
    item.order = order;
    item.source = source;
    if (order.format >= pictureformat::Count || (!source.bytes && !source.file) || source.length > kMaxLength ||
        order.announced.isEmpty()) {
        // Not a picture a decoder takes: no format it decodes, no size, or more bytes than a request carries.
        item.finish(DecoderVerdict::Refused);
        return item;
    }
    Request& request = item.request;
    request.format = order.format;
    request.announcedWidth = order.announced.width();
    request.announcedHeight = order.announced.height();
    request.scaled = order.wanted.isValid() ? 1 : 0;
    request.width = order.wanted.isValid() ? order.wanted.width() : 0;
    request.height = order.wanted.isValid() ? order.wanted.height() : 0;
    request.scaleWhileDecoding = order.scaleWhileDecoding ? 1 : 0;
    request.cpuMillis = uint32_t(decodeCpuAllowanceMillis(order, source.length));
    request.memoryBytes = uint64_t(decodeMemoryAllowanceBytes(order, source.length));
    request.length = source.length;
    return item;
}

void decode(const std::vector<Item*>& items, bool small, const BatchAnswered& answered);

std::atomic<int> handedOn{0};  // told by batchesHandedOn

// What the lanes of one batch have settled, by their places in the batch,
// for the batch's thread to tell, and how many lanes still decode: one lock
// for them all, so that the batch's thread wakes for whichever settles next.
struct LaneNews {
    std::mutex lock;
    std::condition_variable came;
    std::vector<std::pair<size_t, DecoderResult>> settled;
    int running = 0;
};

// Pictures of a batch handed to another decoder while the batch's is long
// on one picture: decoded on a thread of their own, as a batch of their own.
class Lane {
public:
    // Copies of the pictures, at their places in the batch.
    Lane(std::vector<Item> copies, std::vector<size_t> placesInBatch, bool small, LaneNews& news)
        : items(std::move(copies)), places(std::move(placesInBatch))
    {
        {
            std::lock_guard<std::mutex> guard(news.lock);
            ++news.running;
        }
        thread = std::thread([this, small, &news] {
            std::vector<Item*> mine;
            for (Item& item : items)
                mine.push_back(&item);
            decode(mine, small, [this, &news](std::vector<std::pair<size_t, DecoderResult>> answered) {
                std::lock_guard<std::mutex> guard(news.lock);
                for (auto& [k, result] : answered)
                    news.settled.emplace_back(places[k], std::move(result));
                news.came.notify_all();
            });
            std::lock_guard<std::mutex> guard(news.lock);
            --news.running;
            news.came.notify_all();
        });
    }
    ~Lane() { thread.join(); }

private:
    std::vector<Item> items;
    const std::vector<size_t> places;
    std::thread thread;
};

// What became of a batch's items, told to `answered` each once as it settles.
class Settling {
public:
    Settling(const std::vector<Item*>& items, const BatchAnswered& answered)
        : items(items), answered(answered), told(items.size(), false), handed(items.size(), false)
    {}
    // What the lanes settle after the batch's own decoders are done is told
    // as it comes, not once the last lane ends.
    ~Settling()
    {
        for (bool running = true; running;) {
            {
                std::unique_lock<std::mutex> guard(news.lock);
                news.came.wait(guard, [this] { return (answered && !news.settled.empty()) || news.running == 0; });
                running = news.running > 0;
            }
            tell();
        }
    }

    bool handedOver(size_t i) const { return handed[i]; }

    // Those settled since last told, here and in the lanes; the first
    // result of an item its lane and its batch's decoder both answered counts.
    void tell()
    {
        if (!answered)
            return;
        std::vector<std::pair<size_t, DecoderResult>> now;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->done && !told[i]) {
                told[i] = true;
                now.emplace_back(i, std::move(items[i]->result));
            }
        std::vector<std::pair<size_t, DecoderResult>> fromLanes;
        {
            std::lock_guard<std::mutex> guard(news.lock);
            fromLanes = std::exchange(news.settled, {});
        }
        for (auto& [i, result] : fromLanes)
            if (!told[i]) {
                told[i] = true;
                now.emplace_back(i, std::move(result));
            }
        if (!now.empty())
            answered(std::move(now));
    }

    // The pictures after the one the exchange's decoder is on go to a lane,
    // and the decoder ends once it has answered that one: whatever of them
    // it was sent is never decoded twice.
    // `batchPlaces` are the places of the batch's items among all.
    void handOverBehind(Exchange& exchange, const std::vector<Item*>& batch, const std::vector<size_t>& batchPlaces,
                        bool small)
    {
        std::vector<Item> copies;
        std::vector<size_t> places;
        for (size_t k = exchange.answeredSoFar() + 1; k < batch.size(); ++k) {
            const size_t place = batchPlaces[k];
            if (handed[place])
                continue;
            Item copy = *batch[k];
            copy.result = DecoderResult();
            copy.lost = 0;
            copies.push_back(copy);
            places.push_back(place);
            handed[place] = true;
        }
        if (copies.empty())
            return;
        exchange.leaveAfterThisPicture();
        ++handedOn;
        lanes.push_back(std::make_unique<Lane>(std::move(copies), std::move(places), small, news));
    }

private:
    const std::vector<Item*>& items;
    const BatchAnswered& answered;
    std::vector<bool> told;
    std::vector<bool> handed;
    // Declared before the lanes: their threads are joined before it goes.
    LaneNews news;
    std::vector<std::unique_ptr<Lane>> lanes;
};

// Decodes the items not done, by one decoder after another: a picture a
// decoder failed on gets its own verdict (refused, over its allowance, or
// taken again by a fresh decoder), and those after it go to the next.
// The cheapest first: a face that ends its decoder for its cost is then
// behind the faces that cannot, and those after it are no cheaper than it.
// Once a picture has ended its decoder, the next takes the rest from the
// other end: pictures made alike to end their decoders lie side by side in
// this order, and the faces beyond them do not wait for each in turn.
// `answered` is told of each item once, as it settles: a decoder's first
// answer at once, the later ones with the first answer a look's while after
// the last told, and those
// answered before a face its decoder is long on, or before a decoder ended
// on one, at once, not behind the rest. Small pictures behind one their decoder has
// spent more on than an ordinary picture of its kind costs go to another
// decoder meanwhile (a Lane): a cheap face waits for no costly one under way.
void decode(const std::vector<Item*>& items, bool small, const BatchAnswered& answered)
{
    DecoderPool& pool = decoderPool();
    const PictureDecodeLimits limits = pool.currentLimits();
    // Each item's place in `items`, by its work.
    std::vector<std::pair<double, size_t>> byWork;
    for (size_t place = 0; place < items.size(); ++place)
        byWork.emplace_back(decodeWorkAtMost(items[place]->order, items[place]->source.length), place);
    std::stable_sort(byWork.begin(), byWork.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    bool costliestFirst = false;
    Settling settling(items, answered);
    // Those settled before the batch began (not pictures a decoder takes).
    settling.tell();
    for (;;) {
        std::vector<Item*> batch;
        std::vector<size_t> places;
        long long memory = 0;
        for (size_t i = 0; i < byWork.size(); ++i) {
            const size_t place = byWork[costliestFirst ? byWork.size() - 1 - i : i].second;
            Item& item = *items[place];
            if (item.done || settling.handedOver(place))
                continue;
            batch.push_back(&item);
            places.push_back(place);
            item.request.misbehave = Behaves;
            // The decoder holds one at a time: the batch reserves its largest share.
            memory = std::max(memory, (long long)item.request.memoryBytes);
        }
        if (batch.empty())
            return;
        Decoder decoder;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limits.deadlineMillis);
        const DecoderPool::Taken taken = pool.take(&decoder, memory, deadline, small);
        if (taken != DecoderPool::Taken::Yes) {
            for (Item* item : batch)
                item->finish(taken == DecoderPool::Taken::NoDecoder ? DecoderVerdict::NoDecoder
                                                                    : DecoderVerdict::NotNow);
            settling.tell();
            return;
        }
        batch.front()->request.misbehave = pool.takeMisbehaviour();
        Exchange exchange(decoder, batch, limits.deadlineMillis);
        if (answered) {
            exchange.whenAnswered([&] {
                for (size_t i = 0; i < exchange.answeredSoFar(); ++i)
                    batch[i]->done = true;
                settling.tell();
            });
            exchange.whileLong([&] {
                for (size_t i = 0; i < exchange.answeredSoFar(); ++i)
                    batch[i]->done = true;
                settling.tell();
                // Long on one by what it spent, not by the clock: past what an ordinary one may cost.
                const Item& under = *batch[std::min(exchange.answeredSoFar(), batch.size() - 1)];
                if (small && exchange.spentOnPicture() * kCpuMargin > (long long)under.request.cpuMillis)
                    settling.handOverBehind(exchange, batch, places, small);
            });
        }
        const ExchangeEnd end = exchange.run();
        pool.give(decoder, end.outcome, end.endedWith);
        for (size_t i = 0; i < end.answered; ++i)
            batch[i]->done = true;
        if (end.answered < batch.size()) {
            Item& failed = *batch[end.answered];
            if (end.outcome == Outcome::OutOfTurn || end.outcome == Outcome::Unsent || end.outcome == Outcome::Overran)
                costliestFirst = !costliestFirst;
            switch (end.outcome) {
            case Outcome::Answered:
            case Outcome::Retiring:
            case Outcome::Left:
                break;
            case Outcome::OutOfTurn:
                // Its decoder answered what was not asked.
                failed.finish(DecoderVerdict::Refused);
                break;
            case Outcome::Unsent:
                // Its file could not be read whole.
                failed.finish(DecoderVerdict::Refused);
                break;
            case Outcome::Overran:
                failed.finish(DecoderVerdict::Overran);
                break;
            case Outcome::Lost:
                if (++failed.lost >= kAttempts)
                    failed.finish(DecoderVerdict::NotNow);
                break;
            }
        }
        settling.tell();
    }
}

DecoderResult decodeOne(const PictureDecodeOrder& order, const Source& source)
{
    Item item = itemOf(order, source);
    decode({&item}, false, BatchAnswered());
    return item.result;
}

}  // namespace

int decodeCpuAllowanceMillis(const PictureDecodeOrder& order, size_t length)
{
    if (order.format >= pictureformat::Count)
        return 0;
    const PictureDecodeLimits limits = decoderPool().currentLimits();
    const double pixels = double(pixelsOf(order.announced));
    const double scaling = order.wanted.isValid() && !order.scaleWhileDecoding ? kScaleNanosPerPixel * pixels : 0;
    const double nanos = ordinaryNanos(order) + scaling + kNanosPerByte * double(length);
    const double millis = limits.cpuScale * kCpuMargin * nanos / 1e6;
    return int(std::min<double>(std::max<double>(millis, limits.cpuMillis), kMostDecodeCpuMillis));
}

DecodeMemory decodeMemoryOf(const PictureDecodeOrder& order, size_t length)
{
    DecodeMemory memory;
    const uint64_t whole = pixelsOf(order.announced);
    const uint64_t drawn = order.wanted.isValid() ? pixelsOf(order.wanted) : 0;
    memory.bytes = double(readsInOrder(order.format) ? std::min<uint64_t>(length, kReadWindowBytes) : length);
    const bool shrinks = order.scaleWhileDecoding && order.wanted.isValid() && !order.announced.isEmpty() &&
                         order.wanted.width() <= order.announced.width() &&
                         order.wanted.height() <= order.announced.height();
    if (order.format == pictureformat::Png) {
        // libpng's rows (up to eight bytes a pixel, two of them) and ours.
        memory.rows = 20.0 * double(std::max(order.announced.width(), 0));
        memory.spared = false;
        memory.tables = double(kPngTablesBytes);
        if (shrinks) {
            memory.decoded = 4 * double(drawn);
            memory.sums = order.layered ? double(kPngSumBytesPerPixel) * double(drawn)
                                        : 2.0 * double(kPngSumBytesPerPixel) * order.wanted.width();
        } else {
            memory.decoded = 4 * double(whole);
            memory.scaled = 4 * double(drawn);
        }
        return memory;
    }
    QSize decodedSize = order.announced;
    if (shrinks && order.format == pictureformat::Jpeg) {
        const int eighths = jpegEighthsFor(order.announced.width(), order.announced.height(), order.wanted.width(),
                                           order.wanted.height());
        decodedSize =
            QSize(jpegSideAt(order.announced.width(), eighths), jpegSideAt(order.announced.height(), eighths));
    }
    const double decoded = double(pixelsOf(decodedSize));
    memory.coefficients = order.format == pictureformat::Jpeg && order.layered ? double(order.coefficientBytes) : 0;
    memory.decoded = 4 * decoded;
    memory.passes = order.layered && memory.coefficients == 0 ? 6 * decoded : 0;
    memory.scaled = order.wanted.isValid() && decodedSize != order.wanted ? 4 * double(drawn) : 0;
    memory.tables = double(kDecodeTablesBytes);
    return memory;
}

long long DecodeMemory::peakBytes(double spare) const
{
    const double over = spared ? spare : 1;
    const double decoding = coefficients + over * (bytes + rows + decoded + passes + sums);
    const double scaling = over * (bytes + rows + decoded + scaled);
    return (long long)(std::max(decoding, scaling) + tables);
}

long long decodeMemoryNeedBytes(const PictureDecodeOrder& order, size_t length)
{
    return decodeMemoryOf(order, length).peakBytes(kMemorySpare);
}

bool decodeFitsMemory(const PictureDecodeOrder& order, size_t length)
{
    // The spare is room to be safe, not what the decode needs: a picture whose
    // pixels, coefficients and tables fit is decoded whole, with all the
    // memory there is as its allowance, as an ordinary 7071 x 7071 JPEG is.
    return decodeMemoryOf(order, length).peakBytes(1) <= decodeMemoryMostBytes();
}

long long decodeMemoryMostBytes()
{
    return decoderPool().currentLimits().memoryBytes;
}

long long decodeMemoryAllowanceBytes(const PictureDecodeOrder& order, size_t length)
{
    return std::min<long long>(std::max<long long>(decodeMemoryNeedBytes(order, length), kLeastDecodeBytes),
                               decodeMemoryMostBytes());
}

double decodeWorkAtMost(const PictureDecodeOrder& order, size_t length)
{
    if (order.format >= pictureformat::Count)
        return 0;
    return ordinaryNanos(order) + kMostInflatedNanosPerByte * double(length);
}

DecoderResult decodeInDecoder(const PictureDecodeOrder& order, const char* bytes, size_t length)
{
    Source source;
    source.bytes = bytes;
    source.length = length;
    return decodeOne(order, source);
}

DecoderResult decodeFileInDecoder(const PictureDecodeOrder& order, QIODevice& file)
{
    Source source;
    source.file = &file;
    source.length = size_t(std::max<qint64>(file.size(), 0));
    return decodeOne(order, source);
}

void decodeSmallFilesInDecoder(const std::vector<PictureDecodeOrder>& orders, const std::vector<QIODevice*>& files,
                               const BatchAnswered& answered)
{
    std::vector<Item> items;
    items.reserve(orders.size());
    for (size_t i = 0; i < orders.size() && i < files.size(); ++i) {
        Source source;
        source.file = files[i];
        source.length = files[i] ? size_t(std::max<qint64>(files[i]->size(), 0)) : 0;
        items.push_back(itemOf(orders[i], source));
    }
    std::vector<Item*> all;
    for (Item& item : items)
        all.push_back(&item);
    decode(all, true, answered);
}

std::vector<DecoderResult> decodeSmallFilesInDecoder(const std::vector<PictureDecodeOrder>& orders,
                                                     const std::vector<QIODevice*>& files)
{
    std::vector<DecoderResult> results(std::min(orders.size(), files.size()));
    decodeSmallFilesInDecoder(orders, files, [&results](std::vector<std::pair<size_t, DecoderResult>> answered) {
        for (auto& [i, result] : answered)
            results[i] = std::move(result);
    });
    return results;
}

void startPictureDecoderAhead()
{
    decoderPool().startAhead();
}

PictureDecodeLimits pictureDecodeLimits()
{
    return decoderPool().currentLimits();
}

void setPictureDecodeLimits(const PictureDecodeLimits& limits)
{
    decoderPool().setLimits(limits);
}

void holdMeasuringUntilAPictureIsAsked(std::function<void()> held)
{
    decoderPool().holdMeasuringUntilAPictureIsAsked(std::move(held));
}

void misbehaveAtNextDecode(Misbehaviour how, int decodes)
{
    decoderPool().misbehaveNext(how, decodes);
}

long long lastEndedDecoderPeakBytes()
{
    return decoderPool().lastPeak;
}

long long nextDecoderResidentBytes()
{
    return decoderPool().nextResident();
}

int decodersStarted()
{
    return decoderPool().started;
}

int decodersEnded()
{
    return decoderPool().ended;
}

int decodersLost()
{
    return decoderPool().lost;
}

int batchesHandedOn()
{
    return handedOn;
}
