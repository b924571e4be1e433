#pragma once

#include <string>

namespace lumo::testing {

// Pictures made byte by byte, so no test depends on an encoder, and picture
// bombs: a few hundred kilobytes (PNG) or bytes (GIF, JPEG, BMP) whose
// header announces 30000 x 30000 pixels that a decoder really makes
// (3.6 GB as 32-bit colour).
constexpr int kBombSide = 30000;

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

// The process's resident memory in bytes (Linux), 0 when unknown.
long long residentBytes();

}  // namespace lumo::testing
