#include "foundation/GifEncoder.h"

#include "foundation/PathUtil.h"

#include <gif_lib.h>

#include <QImage>
#include <QVector>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace {

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// giflib hands the encoded bytes here; they reach the file only once the
// whole picture is encoded, so a failure leaves no half-written file.
int appendBytes(GifFileType* gif, const GifByteType* data, int length)
{
    try {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

}  // namespace

bool writeGifFile(const QImage& image, const std::string& path)
{
    if (image.isNull() || image.width() > 0xFFFF || image.height() > 0xFFFF)
        return false;
    bool alpha = image.hasAlphaChannel();
    // Qt picks the palette (exact when the picture has few colours, else a
    // dithered fixed one); giflib's median cut drops the low bits of every
    // colour, so even a picture of three colours would come back changed.
    QImage rgb = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Quantised from the opaque colours: Qt never builds an exact palette for
    // a picture with an alpha channel.
    QImage opaque = rgb.convertToFormat(QImage::Format_RGB32);
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    QVector<QRgb> palette = indexed.colorTable();
    int transparent = NO_TRANSPARENT_COLOR;
    if (alpha) {
        if (palette.size() >= 256) {
            // No room for a transparent entry: quantise again into 255 colours.
            QVector<QRgb> smaller = palette.mid(0, 255);
            indexed = opaque.convertToFormat(QImage::Format_Indexed8, smaller, Qt::DiffuseDither);
            palette = indexed.colorTable();
        }
        transparent = palette.size();
        palette.push_back(qRgba(0, 0, 0, 0));
    }

    // A GIF colour table holds a power of two entries.
    std::unique_ptr<ColorMapObject, MapFree> map(
        GifMakeMapObject(1 << GifBitSize(std::max(palette.size(), 2)), nullptr));
    if (!map)
        return false;
    for (int i = 0; i < palette.size(); ++i)
        map->Colors[i] = {static_cast<GifByteType>(qRed(palette[i])), static_cast<GifByteType>(qGreen(palette[i])),
                          static_cast<GifByteType>(qBlue(palette[i]))};

    std::string out;
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(&out, appendBytes, &error));
    if (!gif)
        return false;
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), image.width(), image.height(), 8, 0, map.get()) != GIF_OK)
        return false;
    if (transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
            return false;
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, image.width(), image.height(), false, nullptr) != GIF_OK)
        return false;

    std::vector<GifPixelType> line(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* indices = indexed.constScanLine(y);
        const QRgb* pixels = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            bool clear = transparent != NO_TRANSPARENT_COLOR && qAlpha(pixels[x]) < 128;
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(clear ? transparent : indices[x]);
        }
        if (EGifPutLine(gif.get(), line.data(), image.width()) != GIF_OK)
            return false;
    }
    // Closing writes the trailer and frees the handle whatever the outcome.
    if (EGifCloseFile(gif.release(), &error) != GIF_OK || out.size() > INT_MAX)
        return false;
    return writeFileBytes(path, out.data(), static_cast<int>(out.size()));
}
