#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumo::testing {

// How libjpeg writes a JPEG the tests read, in kinds Qt's writer does not
// write: grey or CMYK as Adobe writes it (its inks inverted), restart
// markers, and progressive scans whose first carries every block's whole
// first coefficient, as careful encoders order them (the rest in bands).
struct JpegWriting {
    bool progressive = false;
    bool cmyk = false;
    int restartRows = 0;  // a restart marker every so many rows of blocks; 0: none
    int quality = 90;
    bool arithmetic = false;  // arithmetic-coded instead of Huffman-coded
};

// `image` (grey when it is Format_Grayscale8) as libjpeg writes it; its CMYK
// is one Qt's reader reads back as `image`, with a black ink that varies.
std::string libjpegOf(const QImage& image, const JpegWriting& how);
// Each marker segment of a JPEG in turn, up to its end marker: its marker,
// and where it starts and ends (a scan's with its entropy-coded data).
void forEachJpegSegment(const std::string& jpeg,
                        const std::function<void(uint8_t marker, size_t at, size_t end)>& segment);
// How many scans a JPEG holds.
int jpegScanCount(const std::string& jpeg);

// `image` as a progressive JPEG (arithmetic-coded when asked) that sends
// every coefficient but its last bit, then refines that last bit over every
// block of each component, again and again until it has `scans` scans, and
// the first coefficients' last bit at its end, so that a decoder at any
// size reads every scan. libjpeg writes its scans once each; the repeats
// are copies of them.
std::string jpegOfRepeatedRefinements(const QImage& image, int scans, bool arithmetic);
// `image` as a progressive JPEG whose scans carry each coefficient a bit at
// a time from its eleventh down, as no encoder writes it: every scan adds
// its own bit, and together they pass over every block eleven times.
std::string jpegOfBitByBitScans(const QImage& image, bool arithmetic);

}  // namespace lumo::testing
