#pragma once

// The decode the picture decoder program runs for each request, kept apart
// from its process handling so that a fuzz target runs it too.

#include <QIODevice>
#include <QImage>

#include <cstddef>
#include <cstdint>

#include "foundation/PictureDecodeWire.h"

struct PictureDecoding {
    picturewire::Status status = picturewire::Unreadable;
    QImage image;           // with Decoded: in one of the answer's formats
    uint64_t cpuNanos = 0;  // what the decode cost the decoder program, its threads together
};

// The picture the request asks for: decoded only by the decoder of the
// request's format, refused when its decoder says it is larger than its
// header announced, and at exactly the size asked when scaled.
PictureDecoding decodeRequestedPicture(const picturewire::Request& request, const char* bytes, size_t length);
// The same of the bytes read from `device` as the decoder asks for them, in
// order: only a format whose decoder reads so (picturewire::readsInOrder).
PictureDecoding decodeRequestedPicture(const picturewire::Request& request, QIODevice& device);

// A picture for a decoder to write its rows into: a large one in pages of
// its own, made ready in one call (in huge pages where the system gives
// them), so that writing its rows costs no page fault each, which costs a
// decode a sixth more here; null when the memory cannot be had.
QImage decodedImage(int width, int height, QImage::Format format);

// Whether a picture of `format` goes over the socket as it is.
bool answerFormat(QImage::Format format);
