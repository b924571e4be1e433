#pragma once

#include <string>

namespace lumo::testing {

// Pictures made byte by byte, so no test depends on an encoder, and picture
// bombs: a few hundred kilobytes (PNG) or bytes (GIF, JPEG, BMP) whose
// header announces 30000 x 30000 pixels that a decoder really makes
// (3.6 GB as 32-bit colour).
constexpr int kBombSide = 30000;

// `count` bytes of `byte`, deflated: a zlib stream, or raw deflate when
// `windowBits` < 0. Each megabyte is flushed with the window reset, so one
// compressed megabyte repeated is the stream of all of them and a bomb is
// made in milliseconds.
std::string deflatedRun(char byte, unsigned long long count, int windowBits = 15);
// A PNG chunk of the type and data, with its length and checksum.
std::string pngChunk(const std::string& type, const std::string& data);
// A grey PNG of the given size, every pixel black, its rows compressed.
std::string pngPicture(int width, int height);
// A grey baseline JPEG of the given size. Its scan holds the first few
// blocks; a decoder makes the rest grey, as it does for any cut file.
std::string jpegPicture(int width, int height);
// A GIF whose logical screen is the given size, holding one 1 x 1 frame:
// Qt decodes onto the whole screen.
std::string gifPicture(int width, int height);
// A 24-bit BMP header of the given size with one row of pixels.
std::string bmpPicture(int width, int height);

// Pictures a decoder spends minutes on although they are small: a
// `width` x `height` JPEG led by `count` empty comment segments (four bytes
// each), and a GIF of that size whose one frame is followed by a comment of
// `count` one-byte sub-blocks (two bytes each).
std::string jpegOfEmptyComments(int width, int height, int count);
std::string gifOfOneByteSubBlocks(int width, int height, int count);

// The process's resident memory in bytes (Linux), 0 when unknown.
long long residentBytes();

}  // namespace lumo::testing
