#include "support/JpegPictures.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace lumo::testing {

namespace {

// The first coefficient of every component whole, then each component's
// others in two bands: a picture drawn at an eighth needs only the first
// scan (its colour, at most the scans of its two colour components).
void orderScans(jpeg_compress_struct& info, std::vector<jpeg_scan_info>* scans)
{
    jpeg_scan_info first{};
    first.comps_in_scan = info.num_components;
    for (int c = 0; c < info.num_components; ++c)
        first.component_index[c] = c;
    scans->push_back(first);
    // Colour before brightness: the colour components are the ones a picture
    // drawn smaller decodes with its first few coefficients.
    for (int c = info.num_components - 1; c >= 0; --c) {
        jpeg_scan_info low{};
        low.comps_in_scan = 1;
        low.component_index[0] = c;
        low.Ss = 1;
        low.Se = 9;
        jpeg_scan_info high = low;
        high.Ss = 10;
        high.Se = 63;
        scans->push_back(low);
        scans->push_back(high);
    }
}

jpeg_scan_info scanOf(int component, int first, int last, int high, int low)
{
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.component_index[0] = component;
    scan.Ss = first;
    scan.Se = last;
    scan.Ah = high;
    scan.Al = low;
    return scan;
}

// The first coefficients of every component together, from bit `low` up.
jpeg_scan_info firstCoefficientsOf(const jpeg_compress_struct& info, int high, int low)
{
    jpeg_scan_info scan = scanOf(0, 0, 0, high, low);
    scan.comps_in_scan = info.num_components;
    for (int c = 0; c < info.num_components; ++c)
        scan.component_index[c] = c;
    return scan;
}

using ScanScript = void (*)(jpeg_compress_struct& info, std::vector<jpeg_scan_info>* scans);

// `image` in colour (or grey) written by libjpeg with the scans `script` sets.
std::string written(const QImage& image, const JpegWriting& how, ScanScript script);

// Every coefficient but its last bit, then that bit: the first
// coefficients' last of all.
void lastBitApart(jpeg_compress_struct& info, std::vector<jpeg_scan_info>* scans)
{
    scans->push_back(firstCoefficientsOf(info, 0, 1));
    for (int c = 0; c < info.num_components; ++c)
        scans->push_back(scanOf(c, 1, 63, 0, 1));
    for (int c = 0; c < info.num_components; ++c)
        scans->push_back(scanOf(c, 1, 63, 1, 0));
    scans->push_back(firstCoefficientsOf(info, 1, 0));
}

// Each coefficient from its eleventh bit down, a scan a bit.
constexpr int kBitByBitFrom = 10;
void bitByBit(jpeg_compress_struct& info, std::vector<jpeg_scan_info>* scans)
{
    scans->push_back(firstCoefficientsOf(info, 0, kBitByBitFrom));
    for (int c = 0; c < info.num_components; ++c)
        scans->push_back(scanOf(c, 1, 63, 0, kBitByBitFrom));
    for (int bit = kBitByBitFrom; bit > 0; --bit) {
        scans->push_back(firstCoefficientsOf(info, bit, bit - 1));
        for (int c = 0; c < info.num_components; ++c)
            scans->push_back(scanOf(c, 1, 63, bit, bit - 1));
    }
}

// The JPEG's part before its first scan, and each scan with what precedes
// it since the last (its tables) and its entropy-coded data.
void jpegParts(const std::string& jpeg, std::string* head, std::vector<std::string>* scans)
{
    size_t last = std::string::npos;
    forEachJpegSegment(jpeg, [&](uint8_t marker, size_t at, size_t end) {
        if (marker != 0xDA)
            return;
        if (last == std::string::npos) {
            *head = jpeg.substr(0, at);
            last = at;
        }
        scans->push_back(jpeg.substr(last, end - last));
        last = end;
    });
}

}  // namespace

std::string libjpegOf(const QImage& image, const JpegWriting& how)
{
    return written(image, how, how.progressive ? orderScans : nullptr);
}

std::string jpegOfRepeatedRefinements(const QImage& image, int scans, bool arithmetic)
{
    JpegWriting how;
    how.arithmetic = arithmetic;
    std::string head;
    std::vector<std::string> own;
    jpegParts(written(image, how, lastBitApart), &head, &own);
    const int components = (int(own.size()) - 2) / 2;
    if (components < 1)
        return std::string();
    // The first coefficients and the others but their last bit, then the
    // last bit of each component's in turn, then the first coefficients'.
    std::string out = head;
    for (int i = 0; i <= components; ++i)
        out += own[size_t(i)];
    for (int i = 0; i < scans - components - 2; ++i)
        out += own[size_t(1 + components + i % components)];
    return out + own.back() + std::string("\xFF\xD9", 2);
}

std::string jpegOfBitByBitScans(const QImage& image, bool arithmetic)
{
    JpegWriting how;
    how.arithmetic = arithmetic;
    return written(image, how, bitByBit);
}

namespace {

std::string written(const QImage& image, const JpegWriting& how, ScanScript script)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage rgb = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = grey ? 1 : how.cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : how.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (how.cmyk)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, how.quality, TRUE);
    info.restart_in_rows = how.restartRows;
    info.arith_code = how.arithmetic ? TRUE : FALSE;
    std::vector<jpeg_scan_info> scans;
    if (script) {
        script(info, &scans);
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        const uchar* from = rgb.constScanLine(y);
        JSAMPROW line = const_cast<JSAMPROW>(from);
        if (how.cmyk) {
            // Inverted inks: each stored as what it leaves of white, times a black that varies.
            for (int x = 0; x < image.width(); ++x) {
                const int k = 160 + (x + y) % 96;
                for (int c = 0; c < 3; ++c)
                    row[size_t(4 * x + c)] = JSAMPLE(std::min(255, from[3 * x + c] * 255 / k));
                row[size_t(4 * x + 3)] = JSAMPLE(k);
            }
            line = row.data();
        }
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
    return out;
}

}  // namespace

void forEachJpegSegment(const std::string& jpeg,
                        const std::function<void(uint8_t marker, size_t at, size_t end)>& segment)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xD9)
            break;
        size_t end = at + 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
        if (marker == 0xDA)
            // The entropy-coded data runs to the next marker that is not a stuffed byte or a restart.
            while (end + 1 < jpeg.size() && !(uint8_t(jpeg[end]) == 0xFF && uint8_t(jpeg[end + 1]) != 0x00 &&
                                              !(uint8_t(jpeg[end + 1]) >= 0xD0 && uint8_t(jpeg[end + 1]) <= 0xD7)))
                ++end;
        segment(marker, at, end);
        at = end;
    }
}

int jpegScanCount(const std::string& jpeg)
{
    int scans = 0;
    forEachJpegSegment(jpeg, [&scans](uint8_t marker, size_t, size_t) { scans += marker == 0xDA ? 1 : 0; });
    return scans;
}

}  // namespace lumo::testing
