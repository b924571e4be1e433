#include "foundation/PngRows.h"

#include <png.h>

#include <QSize>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// The ancillary chunks libpng would read and keep: none changes a pixel
// as Qt draws one (it applies no gamma and no colour profile by default),
// and a text or profile chunk may inflate to megabytes.
const png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "sTER\0tEXt\0tIME\0zTXt\0";
constexpr int kIgnoredChunkCount = int(sizeof kIgnoredChunks / 5);

// A pass of the picture's rows: all of them, or one of Adam7's seven.
struct Pass {
    int number = -1;  // -1: not interlaced
    int rows = 0;
    int columns = 0;
    int y(int row) const { return number < 0 ? row : int(PNG_ROW_FROM_PASS_ROW(row, number)); }
    int x(int column) const { return number < 0 ? column : int(PNG_COL_FROM_PASS_COL(column, number)); }
};

// How the rows are taken: each into its place in the picture; added into
// the sums of the whole result, as each pass of an interlaced picture
// covers all of it; or, as the rows come in order, added into the sums of
// the result's row they fall in, which is written out once its last row
// came, so that no more than one row of sums is held.
enum class Taking { Whole, AllSums, RowByRow };

struct PngState {
    const picturewire::Request* request = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // What became of the header, and how many rows of all passes are still to come.
    bool headerRead = false;
    bool outOfMemory = false;
    uint64_t rowsLeft = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool grey = false;  // one byte a pixel; else four, blue green red alpha
    bool alpha = false;
    int channels = 4;
    // Added up: colour comes red first and without a fourth byte where
    // there is no alpha, as libpng makes it with no transform.
    bool summed = false;
    std::vector<Pass> passes;
    Taking taking = Taking::Whole;
    // Whole: the picture itself. Added up: the bin of each column and row,
    // each bin's pixel count, one row's sums, and the result (row by row)
    // or the sums of all of it (in passes).
    QImage image;
    QSize sized;
    std::vector<int> columnBin;
    std::vector<int> rowBin;
    std::vector<int> columnCount;
    std::vector<int> rowCount;
    // Of one row: whole numbers, as a pixel's samples (times its alpha) are.
    std::vector<uint64_t> rowSums;
    std::vector<float> sums;
    int sumsRow = -1;  // row by row: the result's row whose sums rowSums holds
};

static_assert(picturewire::kPngSumBytesPerPixel == 4 * sizeof(float), "four sums a pixel");

void failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void warned(png_structp, png_const_charp)
{}

// The transforms to one byte a pixel (grey without transparency) or four,
// once the header is read; false when the rows would not be as we read them.
bool setUp(PngState& state)
{
    png_structp png = state.png;
    png_infop info = state.info;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    state.width = int(width);
    state.height = int(height);
    state.interlaced = interlace != PNG_INTERLACE_NONE;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    state.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    state.grey = colourType == PNG_COLOR_TYPE_GRAY && !transparency;
    state.channels = state.grey ? 1 : 4;
    const picturewire::Request& request = *state.request;
    state.summed =
        request.scaled && request.scaleWhileDecoding && request.width <= state.width && request.height <= state.height;
    if (depth == 16)
        png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0 && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (!state.grey) {
        if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(png);
        if (state.summed) {
            state.channels = state.alpha ? 4 : 3;
        } else {
            png_set_bgr(png);
            if (!state.alpha)
                png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        }
    }
    // No png_set_interlace_handling: an interlaced picture's rows come pass
    // by pass, each row of a pass its columns only.
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == size_t(state.width) * size_t(state.channels);
}

void listPasses(PngState& state)
{
    if (!state.interlaced) {
        state.passes.push_back(Pass{-1, state.height, state.width});
        state.rowsLeft = uint64_t(state.height);
        return;
    }
    // libpng skips a pass without rows or columns, as we do.
    for (int number = 0; number < 7; ++number) {
        Pass pass{number, int(PNG_PASS_ROWS(png_uint_32(state.height), number)),
                  int(PNG_PASS_COLS(png_uint_32(state.width), number))};
        if (pass.rows > 0 && pass.columns > 0) {
            state.passes.push_back(pass);
            state.rowsLeft += uint64_t(pass.rows);
        }
    }
}

// Each pixel of the row into the picture at its place.
void placeRow(PngState& state, const Pass& pass, int passRow, const png_byte* from)
{
    uchar* line = state.image.scanLine(pass.y(passRow));
    if (pass.columns == state.width) {
        std::copy(from, from + size_t(state.width) * size_t(state.channels), line);
        return;
    }
    if (state.grey) {
        for (int column = 0; column < pass.columns; ++column)
            line[pass.x(column)] = from[column];
        return;
    }
    for (int column = 0; column < pass.columns; ++column)
        std::copy(from + 4 * column, from + 4 * column + 4, line + 4 * pass.x(column));
}

// Each pixel of the row into the row's sums of its bin (colour weighed by
// its alpha, so that a transparent pixel's colour counts for nothing):
// the pixels of one bin, side by side in the row, are added up apart and
// their sums added to the bin's once.
template <int Channels, bool Alpha>
void addPixels(PngState& state, const Pass& pass, const png_byte* from)
{
    uint64_t* sums = state.rowSums.data();
    uint64_t held[Channels] = {};
    int bin = -1;
    for (int column = 0; column < pass.columns; ++column, from += Channels) {
        const int at = state.columnBin[size_t(pass.x(column))];
        if (at != bin) {
            if (bin >= 0)
                for (int c = 0; c < Channels; ++c)
                    sums[size_t(bin) * Channels + size_t(c)] += held[c];
            std::fill(held, held + Channels, 0);
            bin = at;
        }
        if (Alpha) {
            const uint32_t a = from[3];
            held[0] += from[0] * a;
            held[1] += from[1] * a;
            held[2] += from[2] * a;
            held[3] += a;
        } else {
            for (int c = 0; c < Channels; ++c)
                held[c] += from[c];
        }
    }
    if (bin >= 0)
        for (int c = 0; c < Channels; ++c)
            sums[size_t(bin) * Channels + size_t(c)] += held[c];
}

void addToRowSums(PngState& state, const Pass& pass, const png_byte* from)
{
    if (state.grey)
        addPixels<1, false>(state, pass, from);
    else if (state.alpha)
        addPixels<4, true>(state, pass, from);
    else
        addPixels<3, false>(state, pass, from);
}

// The row added into the sums of the whole result.
void addRow(PngState& state, const Pass& pass, int passRow, const png_byte* from)
{
    std::fill(state.rowSums.begin(), state.rowSums.end(), 0);
    addToRowSums(state, pass, from);
    const size_t rowStart = size_t(state.rowBin[size_t(pass.y(passRow))]) * state.rowSums.size();
    for (size_t i = 0; i < state.rowSums.size(); ++i)
        state.sums[rowStart + i] += float(state.rowSums[i]);
}

// The pass a row of `number` belongs to (libpng names none for a picture
// that is not interlaced).
const Pass* passOf(const PngState& state, int number)
{
    if (!state.interlaced)
        return state.passes.empty() ? nullptr : &state.passes.front();
    for (const Pass& pass : state.passes)
        if (pass.number == number)
            return &pass;
    return nullptr;
}

bool prepare(PngState& state, const picturewire::Request& request);
void addRowInOrder(PngState& state, int y, const png_byte* from);

void headerCame(png_structp png, png_infop)
{
    auto& state = *static_cast<PngState*>(png_get_progressive_ptr(png));
    state.headerRead = true;
    if (!setUp(state))
        png_error(png, "rows unlike ours");
    bool prepared = false;
    try {
        prepared = prepare(state, *state.request);
    } catch (const std::bad_alloc&) {
    }
    if (!prepared) {
        state.outOfMemory = true;
        png_error(png, "no memory for the rows");
    }
}

void rowCame(png_structp png, png_bytep row, png_uint_32 number, int passNumber)
{
    auto& state = *static_cast<PngState*>(png_get_progressive_ptr(png));
    const Pass* pass = passOf(state, passNumber);
    if (!row || !pass || int(number) >= pass->rows || state.rowsLeft == 0)
        png_error(png, "row out of place");
    switch (state.taking) {
    case Taking::Whole:
        placeRow(state, *pass, int(number), row);
        break;
    case Taking::AllSums:
        addRow(state, *pass, int(number), row);
        break;
    case Taking::RowByRow:
        addRowInOrder(state, int(number), row);
        break;
    }
    // After the last row libpng inflates no more (it inflates a row's
    // worth past it, finds it extra and skips the rest); nor is it handed more.
    --state.rowsLeft;
}

// The bytes given to libpng a piece at a time until the last row came;
// false when libpng refused the picture or the bytes ended first.
bool readRows(PngState& state, QIODevice& device, png_bytep piece, size_t pieceBytes)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    while (!state.headerRead || state.rowsLeft > 0) {
        const qint64 got = device.read(reinterpret_cast<char*>(piece), qint64(pieceBytes));
        if (got <= 0)
            return false;
        png_process_data(state.png, state.info, piece, size_t(got));
    }
    return true;
}

// Which bin of `to` each of `from` places falls in, and how many fall in each.
void binsOf(int from, int to, std::vector<int>* bin, std::vector<int>* count)
{
    bin->resize(size_t(from));
    count->assign(size_t(to), 0);
    for (int i = 0; i < from; ++i) {
        const int at = int(int64_t(i) * to / from);
        (*bin)[size_t(i)] = at;
        ++(*count)[size_t(at)];
    }
}

uchar mean(double sum, double count)
{
    return uchar(std::min(255.0, sum / count + 0.5));
}

// The result's format: grey, opaque colour, or colour premultiplied by its alpha.
QImage::Format resultFormat(const PngState& state)
{
    return state.grey    ? QImage::Format_Grayscale8
           : state.alpha ? QImage::Format_ARGB32_Premultiplied
                         : QImage::Format_RGB32;
}

// Row `y` of the result, of its sums.
template <typename Sum>
void writeMeans(const PngState& state, int y, const Sum* sum, uchar* line)
{
    const size_t channels = size_t(state.channels);
    for (int x = 0; x < state.sized.width(); ++x, sum += channels) {
        const double count = double(state.columnCount[size_t(x)]) * double(state.rowCount[size_t(y)]);
        if (state.grey) {
            line[x] = mean(double(sum[0]), count);
        } else if (state.alpha) {
            const uchar a = mean(double(sum[3]), count);
            for (int c = 0; c < 3; ++c)
                line[4 * x + 2 - c] = std::min(a, mean(double(sum[c]), count * 255));
            line[4 * x + 3] = a;
        } else {
            for (int c = 0; c < 3; ++c)
                line[4 * x + 2 - c] = mean(double(sum[c]), count);
            line[4 * x + 3] = 0xff;
        }
    }
}

// The result of the sums of all of it.
QImage resultOfSums(const PngState& state)
{
    const QSize size = state.sized;
    QImage out(size, resultFormat(state));
    if (out.isNull())
        return out;
    for (int y = 0; y < size.height(); ++y)
        writeMeans(state, y, &state.sums[size_t(y) * size_t(size.width()) * size_t(state.channels)], out.scanLine(y));
    return out;
}

// Row by row: the row added into the sums of the result's row it falls in,
// the one before written out when it is the first of its row, and its own
// when it is the picture's last.
void addRowInOrder(PngState& state, int y, const png_byte* from)
{
    const int row = state.rowBin[size_t(y)];
    if (row != state.sumsRow) {
        if (state.sumsRow >= 0)
            writeMeans(state, state.sumsRow, state.rowSums.data(), state.image.scanLine(state.sumsRow));
        std::fill(state.rowSums.begin(), state.rowSums.end(), 0);
        state.sumsRow = row;
    }
    addToRowSums(state, state.passes.front(), from);
    if (y == state.height - 1)
        writeMeans(state, row, state.rowSums.data(), state.image.scanLine(row));
}

// What the rows go into: the whole picture, or the sums at the size asked.
bool prepare(PngState& state, const picturewire::Request& request)
{
    listPasses(state);
    const QSize wanted(request.width, request.height);
    if (state.summed) {
        state.sized = wanted;
        binsOf(state.width, wanted.width(), &state.columnBin, &state.columnCount);
        binsOf(state.height, wanted.height(), &state.rowBin, &state.rowCount);
        state.rowSums.assign(size_t(wanted.width()) * size_t(state.channels), 0);
        if (!state.interlaced) {
            state.taking = Taking::RowByRow;
            state.image = decodedImage(wanted.width(), wanted.height(), resultFormat(state));
            return !state.image.isNull();
        }
        state.taking = Taking::AllSums;
        state.sums.assign(size_t(wanted.width()) * size_t(wanted.height()) * size_t(state.channels), 0.0f);
        return true;
    }
    state.image = decodedImage(state.width, state.height,
                               state.grey    ? QImage::Format_Grayscale8
                               : state.alpha ? QImage::Format_ARGB32
                                             : QImage::Format_RGB32);
    return !state.image.isNull();
}

}  // namespace

PictureDecoding decodePngRows(const picturewire::Request& request, QIODevice& device)
{
    using namespace picturewire;
    PictureDecoding out;
    PngState state;
    state.request = &request;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, warned);
    if (state.png)
        state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        out.status = OverMemory;
        return out;
    }
    // libpng refuses a picture wider or taller than announced before it takes a row's memory.
    png_set_user_limits(state.png, png_uint_32(request.announcedWidth), png_uint_32(request.announcedHeight));
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
    png_set_progressive_read_fn(state.png, &state, headerCame, rowCame, nullptr);
    png_byte piece[16 * 1024];
    const bool read = readRows(state, device, piece, sizeof piece);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (state.outOfMemory) {
        out.status = OverMemory;
        return out;
    }
    if (!read)
        return out;
    out.image = state.taking == Taking::AllSums ? resultOfSums(state) : state.image;
    if (out.image.isNull()) {
        out.status = OverMemory;
        return out;
    }
    out.status = Decoded;
    return out;
}
