#include "foundation/JpegRows.h"

#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

using namespace picturewire;

constexpr size_t kPieceBytes = 16 * 1024;

// The place in a block (row by row) of each coefficient in the order a
// scan carries them, which is the order libjpeg keeps their progress in.
constexpr int kBlockPlaceOfScanOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The bytes handed to libjpeg a piece at a time as they are read.
struct Source {
    jpeg_source_mgr manager{};
    QIODevice* device = nullptr;
    bool ended = false;
    JOCTET piece[kPieceBytes];
};

const JOCTET kEndOfPicture[2] = {0xFF, JPEG_EOI};

void sourceStarts(j_decompress_ptr)
{}

void sourceEnds(j_decompress_ptr)
{}

boolean fill(j_decompress_ptr info)
{
    auto& source = *reinterpret_cast<Source*>(info->src);
    const qint64 got =
        source.ended ? 0 : source.device->read(reinterpret_cast<char*>(source.piece), qint64(sizeof source.piece));
    if (got <= 0) {
        // Cut short: what is missing reads as the picture's end, and its
        // blocks as empty, as libjpeg's own readers (and Qt's) make it.
        source.ended = true;
        WARNMS(info, JWRN_JPEG_EOF);
        source.manager.next_input_byte = kEndOfPicture;
        source.manager.bytes_in_buffer = sizeof kEndOfPicture;
        return TRUE;
    }
    source.manager.next_input_byte = source.piece;
    source.manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skip(j_decompress_ptr info, long count)
{
    auto& source = *reinterpret_cast<Source*>(info->src);
    while (count > 0) {
        if (source.manager.bytes_in_buffer == 0) {
            if (source.ended)
                return;
            fill(info);
            if (source.ended)
                return;
        }
        const size_t part = std::min(size_t(count), source.manager.bytes_in_buffer);
        source.manager.next_input_byte += part;
        source.manager.bytes_in_buffer -= part;
        count -= long(part);
    }
}

struct Errors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
};

void failed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void noMessage(j_common_ptr, int)
{}

void noOutput(j_common_ptr)
{}

// What the scans begun so far carry of each coefficient of each component:
// the bit each was last carried down to (-1: none of it yet), and how many
// coefficients they pass over in all.
struct ScanLedger {
    signed char carriedTo[MAX_COMPONENTS][DCTSIZE2];
    unsigned long long passedOver = 0;
    ScanLedger() { std::fill(&carriedTo[0][0], &carriedTo[0][0] + sizeof carriedTo, -1); }
};

struct JpegState {
    const Request* request = nullptr;
    ScanLedger ledger;
    jpeg_decompress_struct info{};
    Errors errors;
    Source source;
    QImage image;
    bool cmyk = false;
    Status status = Unreadable;
    JpegReading reading;
};

// The eighths of its size the picture is decoded at: the fewest that are
// no smaller than the size asked.
unsigned eighthsFor(const JpegState& state)
{
    const Request& request = *state.request;
    if (!request.scaled || !request.scaleWhileDecoding)
        return 8;
    return unsigned(
        jpegEighthsFor(int(state.info.image_width), int(state.info.image_height), request.width, request.height));
}

// Whether the inverse transform of a block `size` wide uses the
// coefficients of row (or column) `index`: the first `size` ones, but for
// libjpeg's older half and quarter transforms, which take more of them.
bool transformUses(int size, int index)
{
    switch (size) {
    case 1:
        return index == 0;
    case 2:
        return index == 0 || index % 2 == 1;
    case 4:
        return index != 4;
    default:
        return size >= 8 || index < size;
    }
}

// Whether every coefficient that the size decoded uses is complete, in
// every component: the scans after can change nothing drawn.
bool needsNoMoreScans(const jpeg_decompress_struct& info)
{
    if (!info.coef_bits)
        return false;
    for (int component = 0; component < info.num_components; ++component) {
        const int size = info.comp_info[component].DCT_scaled_size;
        for (int k = 0; k < DCTSIZE2; ++k) {
            const int place = kBlockPlaceOfScanOrder[k];
            if (transformUses(size, place / DCTSIZE) && transformUses(size, place % DCTSIZE) &&
                info.coef_bits[component][k] != 0)
                return false;
        }
    }
    return true;
}

bool makeImage(JpegState& state)
{
    const QSize size(int(state.info.output_width), int(state.info.output_height));
    state.image =
        decodedImage(size.width(), size.height(),
                     state.info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    return !state.image.isNull();
}

// CMYK as Adobe writes it (each ink inverted) to RGB, in place.
void cmykToRgb(uchar* line, int width)
{
    for (int x = 0; x < width; ++x, line += 4) {
        const int c = line[0];
        const int m = line[1];
        const int y = line[2];
        const int k = line[3];
        line[0] = uchar(k * y / 255);
        line[1] = uchar(k * m / 255);
        line[2] = uchar(k * c / 255);
        line[3] = 0xff;
    }
}

// Whether the scan begun carries only what no scan before it carried (a
// coefficient's first bits, or its next bit down), within the coefficients
// a JPEG's scans may pass over in all: an encoder sends each bit once,
// while a scan that repeats one decodes as long as its first and draws
// nothing new.
bool scanAddsItsOwn(JpegState& state)
{
    const jpeg_decompress_struct& info = state.info;
    ScanLedger& ledger = state.ledger;
    // A sequential picture's scans each carry whole components.
    const bool progressive = info.progressive_mode;
    const int first = progressive ? info.Ss : 0;
    const int last = progressive ? info.Se : DCTSIZE2 - 1;
    const int high = progressive ? info.Ah : 0;
    const int low = progressive ? info.Al : 0;
    for (int i = 0; i < info.comps_in_scan; ++i) {
        const jpeg_component_info& component = *info.cur_comp_info[i];
        signed char* carried = ledger.carriedTo[component.component_index];
        for (int k = first; k <= last; ++k) {
            if (high == 0 ? carried[k] != -1 : carried[k] != high)
                return false;
            carried[k] = (signed char)low;
        }
        ledger.passedOver += (unsigned long long)component.width_in_blocks * component.height_in_blocks *
                             (unsigned long long)(last - first + 1);
    }
    unsigned long long coefficients = 0;
    for (int c = 0; c < info.num_components; ++c)
        coefficients +=
            (unsigned long long)info.comp_info[c].width_in_blocks * info.comp_info[c].height_in_blocks * DCTSIZE2;
    return ledger.passedOver <= kMostJpegCoefficientPasses * coefficients;
}

// The scans read one at a time until the picture ends or the size decoded
// needs no more of them; false when there are too many.
bool readScans(JpegState& state)
{
    jpeg_decompress_struct& info = state.info;
    for (;;) {
        const int read = jpeg_consume_input(&info);
        state.reading.scans = info.input_scan_number;
        if (read == JPEG_REACHED_EOI)
            return true;
        if (read == JPEG_SUSPENDED)
            return false;
        if (read == JPEG_REACHED_SOS && (info.input_scan_number > kMostJpegScans || !scanAddsItsOwn(state))) {
            state.status = OverCost;
            return false;
        }
        if (read == JPEG_SCAN_COMPLETED && needsNoMoreScans(info)) {
            // What the coefficients hold is the picture: smoothing would
            // guess at those still missing, which nothing drawn uses.
            info.do_block_smoothing = FALSE;
            return true;
        }
    }
}

// The decode between libjpeg's start and its end: libjpeg's failures jump
// back here, so no object in this function or below it that libjpeg calls
// through owns anything.
bool readPicture(JpegState& state)
{
    jpeg_decompress_struct& info = state.info;
    if (setjmp(state.errors.jump)) {
        if (state.errors.manager.msg_code == JERR_OUT_OF_MEMORY)
            state.status = OverMemory;
        return false;
    }
    jpeg_create_decompress(&info);
    info.src = &state.source.manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width > JDIMENSION(state.request->announcedWidth) ||
        info.image_height > JDIMENSION(state.request->announcedHeight)) {
        state.status = LargerThanAnnounced;
        return false;
    }
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        state.cmyk = true;
        break;
    default:
        // Alpha, not the undefined fourth byte: a picture of RGB32 holds 0xff there.
        info.out_color_space = JCS_EXT_BGRA;
        break;
    }
    info.scale_num = eighthsFor(state);
    info.scale_denom = 8;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    const bool layered = jpeg_has_multiple_scans(&info);
    info.buffered_image = layered ? TRUE : FALSE;
    jpeg_calc_output_dimensions(&info);
    if (!makeImage(state)) {
        state.status = OverMemory;
        return false;
    }
    jpeg_start_decompress(&info);
    if (layered) {
        // The first scan has begun: the others begin as readScans reads.
        if (!scanAddsItsOwn(state)) {
            state.status = OverCost;
            return false;
        }
        if (!readScans(state))
            return false;
        jpeg_start_output(&info, info.input_scan_number);
    }
    const int width = state.image.width();
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = state.image.scanLine(int(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
        if (state.cmyk)
            cmykToRgb(row, width);
    }
    // What is left of the bytes is never decoded: jpeg_destroy ends the decode.
    state.status = Decoded;
    return true;
}

}  // namespace

PictureDecoding decodeJpegRows(const Request& request, QIODevice& device, JpegReading* reading)
{
    PictureDecoding out;
    JpegState state;
    state.request = &request;
    state.info.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = failed;
    state.errors.manager.emit_message = noMessage;
    state.errors.manager.output_message = noOutput;
    state.source.device = &device;
    state.source.manager.init_source = sourceStarts;
    state.source.manager.fill_input_buffer = fill;
    state.source.manager.skip_input_data = skip;
    state.source.manager.resync_to_restart = jpeg_resync_to_restart;
    state.source.manager.term_source = sourceEnds;
    const bool read = readPicture(state);
    jpeg_destroy_decompress(&state.info);
    if (reading)
        *reading = state.reading;
    out.status = read ? Decoded : state.status;
    if (read)
        out.image = std::move(state.image);
    return out;
}
