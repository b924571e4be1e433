#include "foundation/OrdinaryDecodeCost.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "foundation/DecoderExchange.h"
#include "foundation/PictureDecoderPool.h"

namespace picturedecoders {

using namespace picturewire;

namespace {

// A photo's size from a phone's chat, a few hundred thousand pixels: long
// enough a decode that its start-up counts little, short enough that a
// picture asked meanwhile hardly waits for it.
constexpr int kReferenceWidth = 640;
constexpr int kReferenceHeight = 480;
// Decodes a measurement takes the median of: the first in a fresh decoder
// takes its pages afresh and costs more.
constexpr int kReferenceDecodes = 5;
// The reference's share of memory in its decoder: its bytes, its pixels and
// the decoder's tables, with room to spare.
constexpr uint64_t kReferenceMemoryBytes = 32ull << 20;
constexpr uint32_t kReferenceCpuMillis = 2000;
constexpr auto kMeasureEvery = std::chrono::minutes(10);
// What an ordinary JPEG read whole costs a pixel over the reference, as
// bench/foundation/PictureDecodeBench measures them side by side (a 7071 x
// 7071 one four and a half to five and a half times, a 2048 x 2048 face
// three and a half to five): a large picture's decode takes its pages
// afresh, misses the caches and hands back its pixels, where the
// reference's stay in the caches.
constexpr double kOrdinaryOverReference = 4.5;

// Soft gradients, edges and a fine grain, as in a photo: its coded data is
// as varied as a camera's, not the few bits a flat gradient takes. Row `y`
// in RGB, three bytes a pixel; `grain` goes on from row to row.
void referenceRow(int y, uint32_t& grain, std::vector<unsigned char>& row)
{
    for (int x = 0; x < kReferenceWidth; ++x) {
        grain = grain * 1103515245u + 12345u;
        const int noise = int((grain >> 16) & 15) - 8;
        const bool edge = ((x / 80) + (y / 60)) % 2 == 0;
        const int red = x * 255 / kReferenceWidth + noise;
        const int green = y * 255 / kReferenceHeight + (edge ? 40 : -40) + noise;
        const int blue = ((x + y) * 255 / (kReferenceWidth + kReferenceHeight) + noise) ^ (edge ? 0x30 : 0);
        row[size_t(x) * 3] = (unsigned char)std::clamp(red, 0, 255);
        row[size_t(x) * 3 + 1] = (unsigned char)std::clamp(green, 0, 255);
        row[size_t(x) * 3 + 2] = (unsigned char)std::clamp(blue, 0, 255);
    }
}

struct EncodeErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
};

void encodeFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<EncodeErrors*>(info->err)->jump, 1);
}

// The compressor's part between its start and its end: libjpeg's failures
// jump back here, so nothing here owns anything.
bool compressReference(jpeg_compress_struct& info, EncodeErrors& errors, unsigned char** bytes, unsigned long* length,
                       std::vector<unsigned char>& row)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, bytes, length);
    info.image_width = kReferenceWidth;
    info.image_height = kReferenceHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    uint32_t grain = 12345;
    for (int y = 0; y < kReferenceHeight; ++y) {
        referenceRow(y, grain, row);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// Encoded by libjpeg itself, not Qt's writer: the reference is made on a
// thread of the pool's, where Qt's plugins may be in the middle of being
// loaded or let go (as the program ends) by another thread.
std::string encodedReference()
{
    jpeg_compress_struct info{};
    EncodeErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = encodeFailed;
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    std::vector<unsigned char> row(size_t(kReferenceWidth) * 3);
    const bool made = compressReference(info, errors, &bytes, &length, row);
    jpeg_destroy_compress(&info);
    if (!made || !bytes)
        // libjpeg may have let go of what `bytes` says: nothing is freed.
        return std::string();
    std::string encoded(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
    return encoded;
}

Item referenceItem(const std::string& bytes)
{
    Item item;
    item.order.format = pictureformat::Jpeg;
    item.order.announced = referencePictureSize();
    item.source.bytes = bytes.data();
    item.source.length = bytes.size();
    Request& request = item.request;
    request.format = pictureformat::Jpeg;
    request.announcedWidth = kReferenceWidth;
    request.announcedHeight = kReferenceHeight;
    request.cpuMillis = kReferenceCpuMillis;
    request.memoryBytes = kReferenceMemoryBytes;
    request.length = bytes.size();
    return item;
}

}  // namespace

OrdinaryDecodeCost& OrdinaryDecodeCost::shared()
{
    // Never destroyed: a decoder may be measured while the program ends.
    static OrdinaryDecodeCost* cost = new OrdinaryDecodeCost();
    return *cost;
}

void OrdinaryDecodeCost::record(double nanosPerPixel)
{
    std::lock_guard<std::mutex> guard(mutex);
    recent.push_back(nanosPerPixel);
    if (recent.size() > kRecent)
        recent.pop_front();
    ++count;
    last = std::chrono::steady_clock::now();
    recorded.notify_all();
}

double OrdinaryDecodeCost::nanosPerPixel() const
{
    std::lock_guard<std::mutex> guard(mutex);
    if (recent.empty())
        return 0;
    return std::max(*std::max_element(recent.begin(), recent.end()), kLeastNanosPerPixel);
}

int OrdinaryDecodeCost::measurements() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return count;
}

bool OrdinaryDecodeCost::awaitMeasurements(int wanted) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return recorded.wait_for(lock, std::chrono::minutes(1), [&] { return count >= wanted; });
}

bool OrdinaryDecodeCost::due() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return recent.empty() || std::chrono::steady_clock::now() - last >= kMeasureEvery;
}

void OrdinaryDecodeCost::forget()
{
    std::lock_guard<std::mutex> guard(mutex);
    recent.clear();
}

const std::string& referencePicture()
{
    // Never destroyed: a decoder may be measured while the program ends.
    static const std::string* bytes = new std::string(encodedReference());
    return *bytes;
}

QSize referencePictureSize()
{
    return QSize(kReferenceWidth, kReferenceHeight);
}

bool measureOrdinaryCost(Decoder& decoder, int stallMillis, const std::function<bool(int decoded)>& givesWay)
{
    const std::string& bytes = referencePicture();
    if (bytes.empty())
        return true;
    std::vector<double> nanos;
    while (int(nanos.size()) < kReferenceDecodes) {
        if (givesWay(int(nanos.size())))
            return true;
        Item item = referenceItem(bytes);
        const std::vector<Item*> batch{&item};
        const ExchangeEnd end = Exchange(decoder, batch, stallMillis).run();
        if (end.outcome != Outcome::Answered || end.answered != 1)
            return false;
        // A reference not decoded whole (no JPEG decoder there) measures nothing.
        if (item.result.verdict != DecoderVerdict::Decoded || item.result.image.size() != referencePictureSize())
            return true;
        nanos.push_back(double(item.result.cpuNanos));
    }
    std::nth_element(nanos.begin(), nanos.begin() + kReferenceDecodes / 2, nanos.end());
    const double referenceNanosPerPixel = nanos[kReferenceDecodes / 2] / double(kReferenceWidth * kReferenceHeight);
    OrdinaryDecodeCost::shared().record(kOrdinaryOverReference * referenceNanosPerPixel);
    return true;
}

}  // namespace picturedecoders
