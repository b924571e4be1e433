/*
 * Builds QImages over anonymous memory mappings and settles who gives the memory back. A large
 * picture owns its mapping and unmaps it in its cleanup function. Small pictures are laid one
 * after another in a batch's mapping, whose count of users holds one for the batch and one for
 * each picture. Whoever brings that count to zero passes the pages to a mutex-guarded store, from
 * which a later batch's first take is served before the system is asked.
 */
#include "foundation/FacePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <unistd.h>

namespace picturedecoders {

namespace {

size_t roundedUp(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

constexpr size_t kAlign = 16;
const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

size_t bytesPerLineOf(int width, QImage::Format format)
{
    // Rows end on a 4-byte boundary: a grey row 5 pixels wide takes 8 bytes.
    return (size_t(width) * (format == QImage::Format_Grayscale8 ? 1 : 4) + 3) & ~size_t(3);
}

// What a picture takes in a batch's pages, each starting where its rows may.
size_t placeOf(int width, int height, QImage::Format format)
{
    return roundedUp(bytesPerLineOf(width, format) * size_t(height), kAlign);
}

}  // namespace

QImage pixelsFor(int width, int height, QImage::Format format)
{
    struct Mapping {
        void* at;
        size_t size;
    };
    const size_t bytesPerLine = bytesPerLineOf(width, format);
    const size_t size = bytesPerLine * size_t(height);
    if (size < kMappedFromBytes)
        return QImage(width, height, format);
    // A picture larger than a piece is made ready a piece at a time as it comes.
    const int made = size > kReadyPieceBytes ? 0 : MAP_POPULATE;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | made, -1, 0);
    if (at == MAP_FAILED)
        return QImage();
    auto* mapping = new Mapping{at, size};
    return QImage(
        static_cast<uchar*>(at), width, height, qsizetype(bytesPerLine), format,
        [](void* info) {
            auto* mapping = static_cast<Mapping*>(info);
            ::munmap(mapping->at, mapping->size);
            delete mapping;
        },
        mapping);
}

void makeReady(void* at, size_t bytes)
{
    // madvise needs a page-aligned start, so it moves down: with 4096-byte pages, 0x100 bytes at
    // 0x1234 become 0x334 bytes from 0x1000.
    const uintptr_t start = uintptr_t(at) & ~uintptr_t(kPage - 1);
    const uintptr_t end = uintptr_t(at) + bytes;
    // Where the system cannot, each page is made as the socket fills it.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

KeptFacePages& KeptFacePages::shared()
{
    // Never destroyed: a face may go after the program's statics.
    static auto* kept = new KeptFacePages();
    return *kept;
}

void* KeptFacePages::take(size_t size, size_t* taken)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto best = pages.end();
        // The smallest entry that fits is taken whole: for 100 KB out of 64, 256 and 128, the 128
        // goes, and the caller learns its true size.
        for (auto it = pages.begin(); it != pages.end(); ++it)
            if (it->second >= size && (best == pages.end() || it->second < best->second))
                best = it;
        if (best != pages.end()) {
            void* at = best->first;
            *taken = best->second;
            bytes -= best->second;
            pages.erase(best);
            return at;
        }
    }
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    *taken = size;
    return at;
}

void KeptFacePages::giveBack(void* at, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (bytes + size <= kMostBytes) {
            pages.emplace_back(at, size);
            bytes += size;
            return;
        }
    }
    ::munmap(at, size);
}

void KeptFacePages::giveAllBack()
{
    std::vector<std::pair<void*, size_t>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.swap(pages);
        bytes = 0;
    }
    for (const auto& [at, size] : all)
        ::munmap(at, size);
}

FacePages::~FacePages()
{
    if (!mapping)
        return;
    // Whole pages past the last face go back now: with 10000 bytes used and 4096-byte pages, 12288
    // stay. This comes before release because the batch's own count still keeps the faces'
    // releases from reading size or deleting the mapping.
    const size_t kept = roundedUp(used, kPage);
    if (kept < mapping->size) {
        KeptFacePages::shared().giveBack(static_cast<char*>(mapping->at) + kept, mapping->size - kept);
        mapping->size = kept;
    }
    release(mapping);
}

QImage FacePages::take(int width, int height, QImage::Format format)
{
    const size_t bytesPerLine = bytesPerLineOf(width, format);
    const size_t size = placeOf(width, height, format);
    if (size >= kMappedFromBytes || wanted == 0)
        return QImage();
    if (!mapping) {
        size_t mapped = 0;
        void* at = KeptFacePages::shared().take(roundedUp(wanted, kPage), &mapped);
        if (!at) {
            // Later takes of this batch then return null at once instead of asking again.
            wanted = 0;
            return QImage();
        }
        mapping = new Mapping{at, mapped, 1};
    }
    // used never passes the mapping's size, so the subtraction cannot wrap.
    if (size > mapping->size - used)
        return QImage();
    uchar* at = static_cast<uchar*>(mapping->at) + used;
    used += size;
    ++mapping->users;
    return QImage(at, width, height, qsizetype(bytesPerLine), format, release, mapping);
}

size_t FacePages::bytesOf(const QSize& drawn)
{
    // Four bytes a pixel covers grey too: 100 by 100 gives 40000, while 256 by 256 reaches
    // kMappedFromBytes and gives 0.
    const size_t size = placeOf(drawn.width(), drawn.height(), QImage::Format_ARGB32);
    return size < kMappedFromBytes ? size : 0;
}

void FacePages::release(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (--mapping->users > 0)
        return;
    // Zero when the batch ended without placing a face: the destructor has already given every
    // page back.
    if (mapping->size > 0)
        KeptFacePages::shared().giveBack(mapping->at, mapping->size);
    delete mapping;
}

}  // namespace picturedecoders
