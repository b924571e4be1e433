#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>
#include <vector>

namespace lumo::testing {

// Small pictures that pass every header rule and still cost a decoder far
// more than their size: each as a peer would send it, with the bound it is
// read under (a face or a chat picture) and the size a window draws it at.
struct HostilePicture {
    const char* name;
    std::string bytes;
    bool face;    // read under the face bound, else the chat bound
    QSize drawn;  // where a window draws it
};

// A GIF of a few dozen bytes whose screen is 4096 x 0 and whose first frame,
// as a walk of its blocks reads it, is 4096 x 2; a graphic control block of
// length 0 makes Qt's reader skip that frame and find a 4096 x 33,281 one.
std::string gifWithHiddenTallFrame();
// A `side` x `side` PNG of 16-bit RGBA samples, interlaced or not: 8 bytes a
// pixel once decoded, its image data all zeros.
std::string png16Bit(int side, bool interlaced);
// A grey `side` x `side` PNG with `count` compressed text chunks that
// inflate to `inflatedEach` bytes each.
std::string pngOfInflatingTexts(int side, int count, size_t inflatedEach);
// A `side` x `side` RGBA PNG whose image data is led by about `padding`
// bytes of empty dynamic deflate blocks, eight in 90 bytes.
std::string pngPaddedWithEmptyDeflateBlocks(int side, size_t padding);
// A grey progressive JPEG of `side` x `side` whose scans are repeated in
// turn until there are `scans` of them.
std::string jpegOfRepeatedScans(int side, int scans);
// A grey progressive JPEG of `side` x `side` whose first two scans (each
// block's first coefficient but its last bit, and its next five
// coefficients but their last two) are repeated in turn until there are
// `scans`: no coefficient is ever complete, so a decoder reads every scan.
std::string jpegOfUnfinishedScans(int side, int scans);
// A `side` x `side` RGBA PNG whose image data inflates to its rows and then
// `pastRows` bytes more, all zeros (a thousand of them a byte on the wire).
std::string pngOfImageDataPastItsRows(int side, unsigned long long pastRows);
// The hostile pictures above at the sizes a peer sends them, and JPEGs of
// scans that carry again what earlier ones carried or pass over every block
// a dozen times (support/JpegPictures.h): each made when asked, by its index.
size_t hostilePictureCount();
const char* hostilePictureName(size_t index);
HostilePicture hostilePicture(size_t index);
// Every one of them.
std::vector<HostilePicture> hostilePictures();

// Ordinary pictures as cameras and editors write them: a photo-like
// gradient, its pixel at (x, y) being ordinaryPixel(x, y, size).
std::string ordinaryJpeg(QSize size, bool progressive = false);
std::string ordinaryPng(QSize size);
// A WebP as libwebp writes it through Qt's WebP plugin: lossy at `quality`
// below 100, lossless at 100; empty when the plugin is not installed.
std::string webpOf(const QImage& image, int quality);
// The same as an 8-bit RGB PNG interlaced in seven passes (Qt writes none).
std::string ordinaryInterlacedPng(QSize size);
unsigned ordinaryPixel(int x, int y);
QImage ordinaryImage(QSize size);
// The ordinary picture's shades with a photo's grain over them (up to 16
// levels): every coefficient of a block carries something.
QImage grainyImage(QSize size);
// Noise over every pixel, as a photo's fine grain is to an encoder: its
// coded data holds 0xFF bytes and its file is about as large as its pixels.
QImage noisePicture(int width, int height);

}  // namespace lumo::testing
