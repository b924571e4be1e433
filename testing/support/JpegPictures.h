#pragma once

#include <QImage>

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
};

// `image` (grey when it is Format_Grayscale8) as libjpeg writes it; its CMYK
// is one Qt's reader reads back as `image`, with a black ink that varies.
std::string libjpegOf(const QImage& image, const JpegWriting& how);
// How many scans a JPEG holds.
int jpegScanCount(const std::string& jpeg);

}  // namespace lumo::testing
