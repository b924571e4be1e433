#include "foundation/GifEncoder.h"

#include "foundation/PathUtil.h"

#include <QImage>
#include <QVector>

namespace {

class BitWriter {
public:
    explicit BitWriter(std::string* out) : m_out(out) {}
    void put(unsigned code, int width)
    {
        m_bits |= static_cast<unsigned long>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(static_cast<unsigned char>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish()
    {
        if (m_count > 0)
            byte(static_cast<unsigned char>(m_bits & 0xFF));
        flushBlock();
        m_out->push_back('\0');  // block terminator
    }

private:
    // Image data goes out in sub-blocks of at most 255 bytes.
    void byte(unsigned char b)
    {
        m_block.push_back(static_cast<char>(b));
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (m_block.empty())
            return;
        m_out->push_back(static_cast<char>(m_block.size()));
        m_out->append(m_block);
        m_block.clear();
    }

    std::string* m_out;
    std::string m_block;
    unsigned long m_bits = 0;
    int m_count = 0;
};

void put16(std::string& out, int value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

bool writeGifFile(const QImage& image, const std::string& path)
{
    if (image.isNull() || image.width() > 0xFFFF || image.height() > 0xFFFF)
        return false;
    bool alpha = image.hasAlphaChannel();
    // Qt picks the palette (exact when the picture has few colours, else a
    // dithered fixed one); one entry is kept for transparency.
    QImage rgb = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Quantised from the opaque colours: Qt never builds an exact palette for
    // a picture with an alpha channel.
    QImage opaque = rgb.convertToFormat(QImage::Format_RGB32);
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    QVector<QRgb> palette = indexed.colorTable();
    int transparent = -1;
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
    palette.resize(256);

    std::string out = "GIF89a";
    put16(out, image.width());
    put16(out, image.height());
    out.push_back(static_cast<char>(0xF7));  // global table of 256 entries, 8 bits
    out.push_back('\0');                    // background colour
    out.push_back('\0');                    // aspect ratio
    for (QRgb colour : palette) {
        out.push_back(static_cast<char>(qRed(colour)));
        out.push_back(static_cast<char>(qGreen(colour)));
        out.push_back(static_cast<char>(qBlue(colour)));
    }
    if (transparent >= 0) {
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.push_back(static_cast<char>(transparent));
        out.push_back('\0');
    }
    out.push_back(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, image.width());
    put16(out, image.height());
    out.push_back('\0');  // no local table, not interlaced

    // LZW with literal codes only: a clear code every 250 pixels keeps the
    // code width at 9 bits, which every decoder reads.
    const unsigned kClear = 256, kEnd = 257;
    out.push_back(8);  // minimum code size
    BitWriter bits(&out);
    int sinceClear = 250;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = indexed.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (sinceClear == 250) {
                bits.put(kClear, 9);
                sinceClear = 0;
            }
            unsigned index = line[x];
            if (transparent >= 0 && qAlpha(rgb.pixel(x, y)) < 128)
                index = static_cast<unsigned>(transparent);
            bits.put(index, 9);
            ++sinceClear;
        }
    }
    bits.put(kEnd, 9);
    bits.finish();
    out.push_back(';');
    return writeFileBytes(path, out.data(), static_cast<int>(out.size()));
}
