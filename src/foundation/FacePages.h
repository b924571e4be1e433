#pragma once

// Where the pixels a decoder answers with are put in the client: a large
// picture's in pages mapped whole, made ready a piece at a time just before
// its pixels come (one call a piece, not a fault for each page as the
// socket fills it: most of what taking a photo costs the client; and not
// all at once, so that the picture is held once between the client and
// its decoder, which lets its copy go as it writes), given back when its
// last copy goes; a batch's faces side by side in pages of the batch's own
// (FacePages); else on the heap.

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace picturedecoders {

constexpr size_t kMappedFromBytes = 256 * 1024;
// What a large picture's pages are made ready by as its pixels come.
constexpr size_t kReadyPieceBytes = 4u << 20;

// A picture of kMappedFromBytes or more in pages of its own, a smaller one
// on the heap; null when the memory cannot be had.
QImage pixelsFor(int width, int height, QImage::Format format);
// The pages under the next `bytes` from `at` made ready for writing, in one call.
void makeReady(void* at, size_t bytes);

// Pages of batches whose faces all went, kept for the next batches while
// pictures keep coming (a page taken afresh costs far more than one used
// again, where we measured), up to kMostBytes, and given back once the
// last decoder has ended idle.
class KeptFacePages {
public:
    static KeptFacePages& shared();

    // Pages of at least `size` bytes, and their size; null when none can be had.
    void* take(size_t size, size_t* taken);
    void giveBack(void* at, size_t size);
    void giveAllBack();

private:
    static constexpr size_t kMostBytes = 8u << 20;
    std::mutex mutex;
    std::vector<std::pair<void*, size_t>> pages;
    size_t bytes = 0;
};

// The faces of a batch side by side in pages taken whole at its first
// answer, as large as its faces drawn at their size need: one call for the
// batch, where a heap block for each face costs a fault for each page, and
// again for the next batch once the loader's heap has given the last
// one's back. The pages go back when the last face in them goes (the
// avatar cache keeps them as they came); those the batch did not fill go
// back at its end (KeptFacePages).
class FacePages {
public:
    explicit FacePages(size_t wanted) : wanted(wanted) {}
    FacePages(const FacePages&) = delete;
    FacePages& operator=(const FacePages&) = delete;
    ~FacePages();

    // A picture of the batch in its pages; null when it is not a face's
    // size or no longer fits (the caller then takes it from the heap).
    QImage take(int width, int height, QImage::Format format);

    // What a face drawn at `drawn` takes in the pages at most.
    static size_t bytesOf(const QSize& drawn);

private:
    struct Mapping {
        void* at;
        size_t size;
        std::atomic<int> users;  // the faces in it, and the batch while it lasts
    };
    static void release(void* info);

    size_t wanted;
    size_t used = 0;
    Mapping* mapping = nullptr;
};

}  // namespace picturedecoders
