// Draws every picture of the client's resource files and the new-message
// sound. Run through scripts/gen-pictures; its output is committed under
// resources/Res and resources/Misc, so a build never needs to run it.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QVector>
#include <QtMath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

// The folder that save, saveGif and emoticons put in front of their relative paths. main sets it
// once from its first argument, before the first picture is drawn, and the helpers read it as
// shared state instead of taking it as a parameter. Calling one of them earlier would give paths
// that start at the file system's root.
QString outDir;

using Draw = std::function<void(QPainter&, int w, int h)>;

// Paints one still picture: the callback draws on a transparent canvas of w x h pixels, then the
// result is written under outDir, in the format the path's suffix names. The callback runs before
// save returns, so callers may capture locals and loop variables by reference. A failed write is
// printed and the run goes on with the next picture.
void save(const QString& path, int w, int h, const Draw& draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the callback leaves unpainted would be
    // noise without this fill.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, w, h);
    // The painter has to let go of the image before the image is saved and goes out of scope.
    p.end();
    QString full = outDir + "/" + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    if (!image.save(full))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(full));
}

// An animated GIF that loops for ever: frames of w x h, each `delay`
// hundredths of a second, in at most 16 colours. Pixels with alpha below
// half are transparent (index 0); the others take the nearest colour of
// `colours`, so frames are drawn without antialiasing in those colours.
void saveGif(const QString& path, int w, int h, int frames, int delay, const QVector<QColor>& colours,
             const std::function<void(QPainter&, int frame, int w, int h)>& draw)
{
    // The file is assembled by hand in memory because Qt's own GIF support reads the format but
    // does not write it. The order of the appends below is the order of the format's blocks:
    // header, colour table, loop extension, then control block, descriptor and pixel data for each
    // frame, and the trailer.
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: 300 (0x012c) is written as 2c 01.
    auto u16 = [&](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    u16(w);
    u16(h);
    out.append(char(0xf3));  // global table of 16 colours, 8 bits per primary
    // Background colour index 0, then no pixel aspect ratio.
    out.append(char(0));
    out.append(char(0));
    // The header has announced 16 entries, so 48 bytes must follow however few colours were
    // passed. Colour k of `colours` lands at index k + 1, since index 0 is kept for transparent
    // pixels; with twelve colours the entries 13 to 15 are white filler.
    for (int i = 0; i < 16; ++i) {
        const QColor c = i == 0 || i > colours.size() ? QColor(255, 255, 255) : colours[i - 1];
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    // The length is given because the block ends in zero bytes, at which a plain C string would be
    // cut off: 3 + 11 + 5 = 19. The two bytes after 03 01 are the loop count, where 0 means
    // without end.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < frames; ++f) {
        QImage image(w, h, QImage::Format_ARGB32);
        // Each frame is painted whole on an empty canvas, which matches the disposal mode written
        // below: a viewer clears the previous frame before it shows this one.
        image.fill(Qt::transparent);
        QPainter p(&image);
        draw(p, f, w, h);
        p.end();
        // One palette index per pixel, row by row from the top left, the order in which the
        // compressor must send them.
        std::vector<int> pixels;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb px = image.pixel(x, y);
                int best = 0;
                if (qAlpha(px) >= 128) {
                    // Larger than any real distance, which is at most 3 * 255 * 255 = 195075, so
                    // the first colour compared is taken at once.
                    int bestDistance = 1 << 30;
                    // At most 15 colours fit beside the transparent index; further ones are
                    // ignored. The strict comparison below keeps the earlier colour when two are
                    // equally near.
                    for (int i = 0; i < colours.size() && i < 15; ++i) {
                        const int dr = qRed(px) - colours[i].red(), dg = qGreen(px) - colours[i].green(),
                                  db = qBlue(px) - colours[i].blue();
                        const int distance = dr * dr + dg * dg + db * db;
                        if (distance < bestDistance) {
                            bestDistance = distance;
                            best = i + 1;
                        }
                    }
                }
                pixels.push_back(best);
            }
        }
        // Graphic control: restore to background, transparent index 0.
        out.append("\x21\xf9\x04\x09", 4);
        // Hundredths of a second: the waiting animation passes 8, so its twelve frames make one
        // turn in 0.96 seconds.
        u16(delay);
        out.append(char(0));
        out.append(char(0));
        // The image descriptor: this frame starts at 0, 0, covers the full size and, by the zero
        // byte after the size, has no colour table of its own and is not interlaced.
        out.append(char(0x2c));
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        out.append(char(0));
        // LZW with 4-bit pixels; a frame of at most 32 x 32 never fills the
        // 4096-entry table, so no clear code is needed after the first.
        const int clear = 16, end = 17;
        // Codes 0 to 15 stand for single pixels, 16 and 17 are taken by clear and end, so the
        // first run gets 18. Codes start one bit wider than the 4-bit pixels because 16 and 17
        // already need five bits.
        int codeSize = 5, nextCode = 18;
        // Maps a known run, given by its code, and the pixel that follows it to the code of the
        // longer run. Keeping pairs avoids storing the pixel strings themselves.
        std::map<std::pair<int, int>, int> table;
        QByteArray data;
        quint32 bits = 0;
        int bitCount = 0;
        // Packs codes from the lowest bit up and hands over full bytes. Clear (16) and then pixel
        // 3, five bits each, give 16 | 3 << 5 = 112, so the byte 0x70 goes out and two bits wait.
        // codeSize is captured by reference, so a code is written at the width valid at that
        // moment. At most 7 waiting bits and 12 new ones are held, well within 32.
        auto put = [&](int code) {
            bits |= quint32(code) << bitCount;
            bitCount += codeSize;
            while (bitCount >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        put(clear);
        // The first pixel starts the first run, so a frame needs at least one pixel.
        int prefix = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const auto key = std::make_pair(prefix, pixels[i]);
            const auto found = table.find(key);
            // The run with this pixel is already known: lengthen it and write nothing yet. This is
            // where the compression comes from.
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            put(prefix);
            table[key] = nextCode;
            // The width grows as code 32, 64, 128 and so on is assigned, not one code earlier,
            // because a decoder builds its table one entry behind the encoder. Widening sooner or
            // later would make it split the following bits wrongly. A 32 x 32 frame assigns at
            // most 1023 codes, up to 1040, so it stays within 11 bits.
            if (nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
            ++nextCode;
            // The pixel that ended the run was not part of the code just written; it opens the
            // next run.
            prefix = pixels[i];
        }
        // The loop writes a run only when a pixel breaks it, so the last one is still pending
        // here.
        put(prefix);
        put(end);
        // Fewer than eight bits may be left over; they go out as one last byte, padded with zeros.
        if (bitCount > 0)
            data.append(char(bits & 0xff));
        out.append(char(4));  // minimum code size
        // Image data is cut into blocks of at most 255 bytes, each behind its length byte: 600
        // bytes become 255, 255 and 90. The zero length after the loop ends the frame's data.
        for (int at = 0; at < data.size(); at += 255) {
            const int n = qMin(255, data.size() - at);
            out.append(char(n));
            out.append(data.mid(at, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    const QString full = outDir + "/" + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(full));
}

// The size is in pixels, not points, so the letters do not change with the screen resolution Qt
// assumes. If this font is not installed, Qt substitutes another, so the pictures with text depend
// on the fonts of the machine that draws them.
QFont font(int pixels, bool bold = false)
{
    QFont f("WenQuanYi Micro Hei");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Fills a rounded rectangle; the default pen stands for no outline at all. The pen and brush stay
// set on the painter afterwards, so code that draws next has to choose its own.
void roundedFill(QPainter& p, const QRectF& r, qreal radius, const QBrush& brush, const QColor& pen = Qt::transparent)
{
    p.setPen(pen == Qt::transparent ? QPen(Qt::NoPen) : QPen(pen, 1));
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
}

// The gradient is laid from y = 0 to y = h in the painter's coordinates, not in those of the shape
// filled with it. It therefore suits shapes that start at the top of the picture, or at the origin
// of a translated painter.
QLinearGradient vertical(int h, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The letter is 72 % of the height, cut to whole pixels: 23 for the 32-pixel icon and 11 for the
// 16-pixel one. A translucent body colour stays translucent, as lighter() keeps the alpha, which
// the title bar logos use.
void logo(QPainter& p, int w, int h, const QColor& body)
{
    roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), w / 5.0, vertical(h, body.lighter(130), body));
    p.setPen(Qt::white);
    p.setFont(font(int(h * 0.72), true));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, "L");
}

// The rectangle is moved in by half a pixel so that the centre of the one-pixel outline runs
// through the middle of the border pixels. On whole coordinates the antialiasing would smear it
// over two rows, one of them outside the picture.
void button(QPainter& p, int w, int h, const QColor& top, const QColor& bottom, const QColor& edge)
{
    roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 3, vertical(h, top, bottom), edge);
}

// Draws a cross in the middle, over a filled plate unless the background's alpha is 0. The arms
// are measured on the shorter side, so the cross stays square on a wide button: 29 x 18 gives a
// centre of 14.5, 9 and arms that reach 3.96 pixels each way.
void closeGlyph(QPainter& p, int w, int h, const QColor& background, const QColor& cross)
{
    if (background.alpha())
        roundedFill(p, QRectF(0, 0, w, h), 2, background);
    p.setPen(QPen(cross, 1.6, Qt::SolidLine, Qt::RoundCap));
    qreal cx = w / 2.0, cy = h / 2.0, d = qMin(w, h) * 0.22;
    p.drawLine(QPointF(cx - d, cy - d), QPointF(cx + d, cy + d));
    p.drawLine(QPointF(cx - d, cy + d), QPointF(cx + d, cy - d));
}

void person(QPainter& p, int w, int h, const QColor& background)
{
    roundedFill(p, QRectF(0, 0, w, h), w / 8.0, background);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QRectF(w * 0.34, h * 0.18, w * 0.32, h * 0.32));
    QPainterPath body;
    // The shoulders are an ellipse that would reach down to 1.16 of the height; cutting it at 0.92
    // gives them a flat lower edge with a margin of background below. In a 64-pixel picture the
    // cut is at about 59.
    body.addEllipse(QRectF(w * 0.18, h * 0.56, w * 0.64, h * 0.6));
    p.drawPath(body.intersected([&] {
        QPainterPath clip;
        clip.addRect(0, 0, w, h * 0.92);
        return clip;
    }()));
}

// The rays end at 1.7 r and their round caps add another 0.09 r, so a sun needs nearly 1.8 times
// its radius of free room. With a radius of 12 in the middle of a 48-pixel picture that is 21.5 of
// the 24 pixels available.
void sun(QPainter& p, QPointF c, qreal r)
{
    p.setPen(QPen(QColor(255, 170, 0), r * 0.18, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 1.3, c + QPointF(std::cos(a), std::sin(a)) * r * 1.7);
    }
    QRadialGradient g(c, r);
    g.setColorAt(0, QColor(255, 230, 90));
    g.setColorAt(1, QColor(255, 175, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

// The crescent is a disc with a slightly smaller one cut out of it. The second is shifted to the
// right and upwards (y grows downwards), so the moon is open to the upper right.
void moon(QPainter& p, QPointF c, qreal r)
{
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    QPainterPath bite;
    bite.addEllipse(c + QPointF(r * 0.55, -r * 0.35), r * 0.85, r * 0.85);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 215, 90));
    p.drawPath(disc.subtracted(bite));
}

// Three overlapping ellipses make the cloud, together filling the width of r. The winding fill
// counts their overlaps as inside, where the default rule would leave holes, and simplified()
// merges them so that the pen follows the outer edge alone.
void cloud(QPainter& p, QRectF r, const QColor& colour)
{
    QPainterPath path;
    path.addEllipse(QRectF(r.left(), r.top() + r.height() * 0.35, r.width() * 0.45, r.height() * 0.65));
    path.addEllipse(QRectF(r.left() + r.width() * 0.22, r.top(), r.width() * 0.5, r.height() * 0.8));
    path.addEllipse(
        QRectF(r.left() + r.width() * 0.5, r.top() + r.height() * 0.25, r.width() * 0.5, r.height() * 0.75));
    path.setFillRule(Qt::WindingFill);
    p.setPen(QPen(colour.darker(125), 1));
    p.setBrush(colour);
    p.drawPath(path.simplified());
}

// Spreads slanted strokes evenly from 30 % to 70 % of w: three in a width of 48 start at x 14.4,
// 24 and 33.6. With a count of 1 the divisor is held at 1 and the single stroke sits at 30 %. w
// need not be the picture's width; a caller can pass another one to shift the row.
void drops(QPainter& p, int w, int h, int count, const QColor& colour)
{
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i) {
        qreal x = w * (0.3 + 0.4 * i / qMax(1, count - 1));
        p.drawLine(QPointF(x, h * 0.74), QPointF(x - 3, h * 0.92));
    }
}

// Uses the same spacing as drops. Three 7-pixel lines through one centre, 60 degrees apart, form
// the six arms of a flake.
void flakes(QPainter& p, int w, int h, int count)
{
    p.setPen(QPen(QColor(120, 170, 230), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i) {
        QPointF c(w * (0.3 + 0.4 * i / qMax(1, count - 1)), h * 0.84);
        for (int k = 0; k < 3; ++k) {
            qreal a = k * M_PI / 3;
            QPointF d(std::cos(a) * 3.5, std::sin(a) * 3.5);
            p.drawLine(c - d, c + d);
        }
    }
}

// Writes one 48-pixel picture named by day or night and the code, such as d3.png or n3.png. Day
// and night differ where the sky body is drawn, for codes 0, 1, 3 and 13; for the other codes both
// files show the same drawing.
void weather(int code, bool day)
{
    QString name = QString("Res/Weather/%1%2.png").arg(day ? "d" : "n").arg(code);
    save(name, 48, 48, [&](QPainter& p, int w, int h) {
        auto skyBody = [&](QPointF c, qreal r) { day ? sun(p, c, r) : moon(p, c, r); };
        QColor grey(200, 205, 215), dark(150, 155, 170), sand(215, 180, 120);
        // Codes that share a look share a branch and vary it by tests on the code inside. The
        // order of drawing within a branch matters: the sun or moon comes first so that the cloud
        // covers part of it.
        switch (code) {
        case 0:
            skyBody(QPointF(w / 2.0, h / 2.0), 12);
            break;
        case 1:
            skyBody(QPointF(w * 0.36, h * 0.34), 10);
            cloud(p, QRectF(w * 0.22, h * 0.4, w * 0.7, h * 0.42), QColor(240, 243, 248));
            break;
        case 2:
            cloud(p, QRectF(w * 0.1, h * 0.25, w * 0.8, h * 0.5), dark);
            break;
        case 3:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 19:
            if (code == 3)
                skyBody(QPointF(w * 0.3, h * 0.25), 8);
            cloud(p, QRectF(w * 0.1, h * 0.15, w * 0.8, h * 0.5), code >= 9 ? dark : grey);
            // Four drops for codes 9 to 12, two for 7, and three for the rest of this branch (3,
            // 8, 19 and 21 to 25).
            drops(p, w, h, code >= 9 && code <= 12 ? 4 : (code == 7 ? 2 : 3), QColor(60, 130, 220));
            break;
        case 4:
        case 5: {
            cloud(p, QRectF(w * 0.1, h * 0.12, w * 0.8, h * 0.5), dark);
            QPainterPath bolt;
            bolt.moveTo(w * 0.52, h * 0.55);
            bolt.lineTo(w * 0.38, h * 0.78);
            bolt.lineTo(w * 0.5, h * 0.78);
            bolt.lineTo(w * 0.42, h * 0.98);
            bolt.lineTo(w * 0.64, h * 0.7);
            bolt.lineTo(w * 0.52, h * 0.7);
            bolt.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 200, 0));
            p.drawPath(bolt);
            break;
        }
        case 6:
            cloud(p, QRectF(w * 0.1, h * 0.15, w * 0.8, h * 0.5), grey);
            // The narrower width passed here moves the drops to the left: 48 / 2 + 8 = 32 puts
            // them at x 9.6 and 22.4.
            drops(p, w / 2 + 8, h, 2, QColor(60, 130, 220));
            flakes(p, w + 16, h, 1);
            break;
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 26:
        case 27:
        case 28:
            if (code == 13)
                skyBody(QPointF(w * 0.3, h * 0.25), 8);
            cloud(p, QRectF(w * 0.1, h * 0.15, w * 0.8, h * 0.5), grey);
            // Codes 13 to 15 get two flakes, 16, 17 and 26 to 28 get three.
            flakes(p, w, h, code >= 16 ? 3 : 2);
            break;
        case 18:
        case 53:
            // Both codes draw four level bars and differ in colour alone. Odd bars are drawn in by
            // 4 pixels at each end, which gives the stack its uneven edge.
            p.setPen(QPen(code == 18 ? grey.darker(110) : QColor(170, 150, 120), 3, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 4; ++i)
                p.drawLine(QPointF(w * 0.15 + (i % 2) * 4, h * (0.3 + 0.14 * i)),
                           QPointF(w * 0.85 - (i % 2) * 4, h * (0.3 + 0.14 * i)));
            break;
        default:  // 20, 29, 30, 31: dust and sand
            p.setPen(QPen(sand, 3, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 3; ++i) {
                QPainterPath wave;
                qreal y = h * (0.3 + 0.2 * i);
                // The first control point lies 7 pixels above the line and the second 7 below,
                // which bends the stroke into a flat S.
                wave.moveTo(w * 0.12, y);
                wave.cubicTo(w * 0.35, y - 7, w * 0.55, y + 7, w * 0.88, y);
                p.setBrush(Qt::NoBrush);
                p.drawPath(wave);
            }
            break;
        }
    });
}

// The logo in the given body colour, with a small white-rimmed dot in the lower right corner
// unless the badge's alpha is 0. At 16 pixels the dot spans 8.5 to 15.5 both ways, so its rim
// still fits inside the picture.
void trayIcon(const QString& name, const QColor& body, const QColor& badge)
{
    save("Res/TrayIcon/" + name, 16, 16, [&](QPainter& p, int w, int h) {
        logo(p, w, h, body);
        if (badge.alpha()) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(badge);
            p.drawEllipse(QRectF(w - 7.5, h - 7.5, 7, 7));
        }
    });
}

// The bar tells apart states that share a colour: busy.png and dnd.png are the same red, and the
// white bar marks the second.
void statusFlag(const QString& name, const QColor& colour, bool bar)
{
    save("Res/StatusFlag/" + name, 12, 12, [&](QPainter& p, int w, int h) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(colour);
        p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
        if (bar) {
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(3, h / 2.0), QPointF(w - 3, h / 2.0));
        }
    });
}

// An emoticon face of `w` pixels: a yellow disc with eyes and a mouth by
// `mood` (0 smile, 1 grin, 2 sad, 3 angry, 4 surprised, 5 wink, 6 shy,
// 7 cool, 8 cry, 9 sleepy, 10 tongue, 11 kiss).
void face(QPainter& p, int w, int mood)
{
    // The face is laid out on a grid of 24 units and each coordinate and pen width is multiplied
    // by s, so at 24 pixels a unit is one pixel and other sizes keep the proportions.
    const qreal s = w / 24.0;
    const QColor skin = mood == 3 ? QColor(245, 120, 80) : QColor(255, 206, 60);
    QRadialGradient g(QPointF(9 * s, 8 * s), 14 * s);
    g.setColorAt(0, skin.lighter(120));
    g.setColorAt(1, skin.darker(108));
    p.setPen(QPen(QColor(200, 130, 20), 1 * s));
    p.setBrush(g);
    p.drawEllipse(QRectF(1 * s, 1 * s, 22 * s, 22 * s));
    const QColor ink(90, 50, 10);
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    auto eye = [&](qreal x) { p.drawEllipse(QRectF(x * s, 8 * s, 2.6 * s, 3.4 * s)); };
    // A closed eye is a stroke, so it needs a pen; it removes that pen again because the shapes
    // that follow are meant to be filled without an outline. The open eye relies on this and on
    // the ink brush being set.
    auto lineEye = [&](qreal x) {
        p.setPen(QPen(ink, 1.4 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x * s, 9.5 * s), QPointF((x + 3) * s, 9.5 * s));
        p.setPen(Qt::NoPen);
    };
    if (mood == 5) {
        eye(7.5);
        lineEye(13.5);
    } else if (mood == 9) {
        lineEye(6.5);
        lineEye(13.5);
    } else if (mood == 7) {
        p.setBrush(QColor(30, 30, 40));
        p.drawRoundedRect(QRectF(4.5 * s, 7.5 * s, 6.5 * s, 4 * s), 1.5 * s, 1.5 * s);
        p.drawRoundedRect(QRectF(13 * s, 7.5 * s, 6.5 * s, 4 * s), 1.5 * s, 1.5 * s);
        p.drawRect(QRectF(10.5 * s, 8 * s, 3 * s, 1 * s));
        // The dark glasses changed the brush; put the ink back for what follows.
        p.setBrush(ink);
    } else {
        eye(7.5);
        eye(13.9);
    }
    // The brows drop towards the middle, from y 6 to 7.5, which makes the face look angry.
    if (mood == 3) {
        p.setPen(QPen(ink, 1.4 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6 * s, 6 * s), QPointF(10 * s, 7.5 * s));
        p.drawLine(QPointF(18 * s, 6 * s), QPointF(14 * s, 7.5 * s));
    }
    if (mood == 6) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 120, 120, 170));
        p.drawEllipse(QRectF(3.5 * s, 12 * s, 4.5 * s, 3 * s));
        p.drawEllipse(QRectF(16 * s, 12 * s, 4.5 * s, 3 * s));
    }
    if (mood == 8) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 170, 250));
        p.drawEllipse(QRectF(7 * s, 12 * s, 2.4 * s, 4 * s));
        p.drawEllipse(QRectF(15 * s, 12 * s, 2.4 * s, 4 * s));
    }
    // Cheeks and tears leave no pen and a coloured brush behind, so the mouth starts from a fresh
    // pen and no fill; the open mouths then choose their own brush.
    p.setPen(QPen(ink, 1.5 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (mood) {
    case 1:
        p.setBrush(QColor(150, 40, 30));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so 0 and
        // -180 * 16 take the lower half of the ellipse, and the chord closes it with a straight
        // upper lip.
        p.drawChord(QRectF(6.5 * s, 10 * s, 11 * s, 9 * s), 0, -180 * 16);
        break;
    case 2:
    case 3:
    case 8:
        // From 20 degrees on through another 140: the upper part of an ellipse, a mouth turned
        // down.
        p.drawArc(QRectF(7.5 * s, 15 * s, 9 * s, 6 * s), 20 * 16, 140 * 16);
        break;
    case 4:
        p.setBrush(QColor(150, 40, 30));
        p.drawEllipse(QRectF(10 * s, 14 * s, 4 * s, 5 * s));
        break;
    case 9:
        p.drawLine(QPointF(10 * s, 17 * s), QPointF(14 * s, 17 * s));
        break;
    case 10:
        p.drawArc(QRectF(7 * s, 11 * s, 10 * s, 7 * s), -20 * 16, -140 * 16);
        // The tongue is painted after the mouth line so that it lies over it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 90, 100));
        p.drawEllipse(QRectF(10.5 * s, 16 * s, 4 * s, 4.5 * s));
        break;
    case 11:
        // Two right-hand halves, one above the other, form pursed lips shaped like a 3.
        p.drawArc(QRectF(10.5 * s, 14 * s, 3 * s, 2.5 * s), 90 * 16, -180 * 16);
        p.drawArc(QRectF(10.5 * s, 16.5 * s, 3 * s, 2.5 * s), 90 * 16, -180 * 16);
        break;
    default:
        // The same angles as the sad mouth but negative, which picks the lower part of the ellipse
        // and so a smile. Moods 0, 5, 6 and 7 end here and differ by their eyes or cheeks.
        p.drawArc(QRectF(7 * s, 11 * s, 10 * s, 7 * s), -20 * 16, -140 * 16);
        break;
    }
}

// The pictures of the second emoticon group, `w` pixels square.
void objectEmoticon(QPainter& p, int w, int kind)
{
    // Here the grid is 40 units wide, the size at which emoticons() draws this group.
    const qreal s = w / 40.0;
    p.setPen(Qt::NoPen);
    // kind is the index into the `other` names in emoticons(), so the cases must stay in the order
    // of that list. The last name, index 7, is drawn by the default branch.
    switch (kind) {
    case 0: {  // rose
        p.setBrush(QColor(60, 150, 60));
        p.drawRect(QRectF(19 * s, 18 * s, 2.5 * s, 20 * s));
        p.drawEllipse(QRectF(21 * s, 26 * s, 9 * s, 4 * s));
        p.setBrush(QColor(220, 30, 60));
        // Five overlapping petals in rows of three: i % 3 picks the column, 5 units apart, and i /
        // 3 the row, 6 units apart, so three are on top and two below.
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QRectF((11 + (i % 3) * 5) * s, (4 + (i / 3) * 6) * s, 10 * s, 10 * s));
        break;
    }
    case 1: {  // cake
        p.setBrush(QColor(250, 220, 170));
        p.drawRoundedRect(QRectF(6 * s, 20 * s, 28 * s, 14 * s), 3 * s, 3 * s);
        p.setBrush(QColor(240, 120, 150));
        p.drawRect(QRectF(6 * s, 20 * s, 28 * s, 4 * s));
        p.setBrush(QColor(80, 160, 230));
        p.drawRect(QRectF(18.5 * s, 10 * s, 3 * s, 10 * s));
        p.setBrush(QColor(255, 170, 30));
        p.drawEllipse(QRectF(18 * s, 4 * s, 4 * s, 6 * s));
        break;
    }
    case 2: {  // gift
        p.setBrush(QColor(220, 50, 50));
        p.drawRect(QRectF(7 * s, 16 * s, 26 * s, 20 * s));
        p.setBrush(QColor(250, 200, 40));
        p.drawRect(QRectF(18 * s, 16 * s, 4 * s, 20 * s));
        p.drawRect(QRectF(5 * s, 12 * s, 30 * s, 5 * s));
        p.drawEllipse(QRectF(11 * s, 5 * s, 9 * s, 8 * s));
        p.drawEllipse(QRectF(20 * s, 5 * s, 9 * s, 8 * s));
        break;
    }
    case 3: {  // coffee
        p.setBrush(QColor(255, 255, 255));
        p.setPen(QPen(QColor(120, 80, 50), 2 * s));
        p.drawRoundedRect(QRectF(7 * s, 14 * s, 20 * s, 20 * s), 4 * s, 4 * s);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(25 * s, 18 * s, 8 * s, 9 * s));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 70, 40));
        p.drawRect(QRectF(9 * s, 16 * s, 16 * s, 4 * s));
        p.setPen(QPen(QColor(170, 170, 170), 1.5 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(12 * s, 4 * s, 4 * s, 8 * s), 90 * 16, 180 * 16);
        p.drawArc(QRectF(18 * s, 4 * s, 4 * s, 8 * s), 90 * 16, 180 * 16);
        break;
    }
    case 4:
        sun(p, QPointF(20 * s, 20 * s), 9 * s);
        break;
    case 5:
        moon(p, QPointF(20 * s, 20 * s), 13 * s);
        break;
    case 6: {  // heart
        QPainterPath heart;
        // Starts at the lower tip, climbs the left side to the notch at 20, 12 and returns down
        // the right; the control points mirror each other about x = 20.
        heart.moveTo(20 * s, 35 * s);
        heart.cubicTo(2 * s, 22 * s, 4 * s, 5 * s, 20 * s, 12 * s);
        heart.cubicTo(36 * s, 5 * s, 38 * s, 22 * s, 20 * s, 35 * s);
        p.setBrush(QColor(230, 40, 70));
        p.drawPath(heart);
        break;
    }
    default: {  // thumbs up
        p.setBrush(QColor(255, 200, 70));
        p.setPen(QPen(QColor(190, 120, 20), 1.5 * s));
        p.drawRoundedRect(QRectF(14 * s, 16 * s, 18 * s, 18 * s), 4 * s, 4 * s);
        p.drawRoundedRect(QRectF(16 * s, 4 * s, 7 * s, 16 * s), 3.5 * s, 3.5 * s);
        p.setBrush(QColor(70, 130, 200));
        p.drawRect(QRectF(6 * s, 17 * s, 7 * s, 17 * s));
        break;
    }
    }
}

// A file-type icon: a page with a coloured band and the type's letters.
void fileIcon(const QString& name, const QColor& colour, const QString& label)
{
    // The shapes use fixed pixel positions made for 42 x 42, which is why the callback ignores its
    // width and height. Another picture size would need new coordinates.
    save("Res/FileTransfer/FileIcon/" + name, 42, 42, [&](QPainter& p, int, int) {
        QPainterPath page;
        page.moveTo(7, 2);
        page.lineTo(27, 2);
        page.lineTo(36, 11);
        page.lineTo(36, 40);
        page.lineTo(7, 40);
        page.closeSubpath();
        p.setPen(QPen(QColor(170, 180, 195), 1));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setBrush(QColor(225, 230, 238));
        // The folded corner fills the triangle that the page's slanted edge, from 27, 2 to 36, 11,
        // has cut off.
        p.drawPolygon(QPolygonF({QPointF(27, 2), QPointF(27, 11), QPointF(36, 11)}));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(3, 21, 30, 13), 2, 2);
        p.setPen(Qt::white);
        // The band is 30 pixels wide; four letters such as FILE get a smaller font so that they
        // fit in it.
        p.setFont(font(label.size() > 3 ? 8 : 10, true));
        p.drawText(QRectF(3, 21, 30, 13), Qt::AlignCenter, label);
    });
}

// The emoticon table and its pictures: classic faces first, then the
// second group, numbered 1, 2, ... in that order.
void emoticons()
{
    // Draws the pictures and builds face.xml in one pass, so a number in the table and the
    // picture's file name cannot drift apart. One counter runs through both groups: the faces take
    // 1 to 12 and the objects 13 to 20. A face added to the first list moves every number of the
    // second.
    struct Entry {
        int mood;
        const char* name;
    };
    const Entry classic[] = {
        {0, "微笑"}, {1, "大笑"}, {2, "难过"}, {3, "发怒"}, {4, "惊讶"},  {5, "眨眼"},
        {6, "害羞"}, {7, "酷"},   {8, "流泪"}, {9, "困"},   {10, "调皮"}, {11, "亲亲"},
    };
    const char* other[] = {"玫瑰", "蛋糕", "礼物", "咖啡", "太阳", "月亮", "爱心", "赞"};
    const int classicCount = int(sizeof classic / sizeof classic[0]);
    const int otherCount = int(sizeof other / sizeof other[0]);
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<face>\n";
    // This spelling of the element stands in both the opening and the closing tag, and whatever
    // reads face.xml has to look for the same one.
    xml += QString("  <clasic size=\"%1\">\n").arg(classicCount);
    int number = 1;
    for (const Entry& e : classic) {
        const int mood = e.mood;
        save(QString("Res/FaceMgr/em/%1.png").arg(number), 24, 24,
             [mood](QPainter& p, int w, int) { face(p, w, mood); });
        // The names go into the XML without escaping, so they must not contain characters such as
        // & or <.
        xml += QString("    <em id=\"%1\">%2</em>\n").arg(number).arg(QString::fromUtf8(e.name));
        ++number;
    }
    xml += "  </clasic>\n";
    xml += QString("  <other size=\"%1\">\n").arg(otherCount);
    for (int i = 0; i < otherCount; ++i) {
        save(QString("Res/FaceMgr/em/%1.png").arg(number), 40, 40,
             [i](QPainter& p, int w, int) { objectEmoticon(p, w, i); });
        xml += QString("    <em id=\"%1\">%2</em>\n").arg(number).arg(QString::fromUtf8(other[i]));
        ++number;
    }
    xml += "  </other>\n</face>\n";
    // QFile creates no folders. This one exists because the pictures saved above went into a
    // subfolder of it, so the table has to be written after them.
    QFile file(outDir + "/Res/FaceMgr/face.xml");
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0)
        std::fprintf(stderr, "cannot write face.xml\n");
}

// The wizard's road: three numbered stages, the first `current` of them lit.
void wizardStages(const QString& name, const QStringList& titles, int current)
{
    save("Res/Register/" + name, 360, 44, [&](QPainter& p, int w, int) {
        const int n = titles.size();
        // Each stage gets an equal share of the width: three titles in 360 pixels give 120 each,
        // with discs centred at x 60, 180 and 300. The list must not be empty, as its size is the
        // divisor.
        const qreal span = qreal(w) / n;
        p.setPen(QPen(QColor(200, 210, 220), 2));
        // The road runs from the first disc's centre to the last one's and is drawn first, so that
        // the discs cover it.
        p.drawLine(QPointF(span / 2, 12), QPointF(w - span / 2, 12));
        for (int i = 0; i < n; ++i) {
            // Stages already passed stay lit: with current = 2 the first two are blue and the
            // third grey.
            const bool lit = i < current;
            const QColor colour = lit ? QColor(8, 107, 188) : QColor(180, 190, 200);
            const QPointF c(span * i + span / 2, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(c, 10, 10);
            p.setPen(Qt::white);
            p.setFont(font(12, true));
            p.drawText(QRectF(c.x() - 10, c.y() - 10, 20, 20), Qt::AlignCenter, QString::number(i + 1));
            p.setPen(lit ? QColor(8, 107, 188) : QColor(130, 140, 150));
            p.setFont(font(12));
            p.drawText(QRectF(span * i, 24, span, 18), Qt::AlignCenter, titles[i]);
        }
    });
}

// Collects the samples first, because the header in front of them has to state their length. The
// path is used as given, without outDir in front.
void writeSound(const QString& path)
{
    // Two short sine tones, 16-bit mono PCM at 22050 Hz.
    const int rate = 22050;
    QByteArray samples;
    auto tone = [&](double hz, double seconds) {
        // The two calls below yield 2646 and 3969 samples, together 6615 samples or 13230 bytes.
        int n = int(rate * seconds);
        for (int i = 0; i < n; ++i) {
            // The volume falls evenly from full to nearly nothing, so a tone does not break off
            // with a click. The peak of 9000 stays far below the 16-bit limit of 32767.
            double fade = 1.0 - double(i) / n;
            qint16 v = qint16(std::sin(2 * M_PI * hz * i / rate) * 9000 * fade);
            // Samples are stored low byte first, whatever the byte order of the machine; the mask
            // takes the right bits of negative values too.
            samples.append(char(v & 0xff));
            samples.append(char((v >> 8) & 0xff));
        }
    };
    tone(880, 0.12);
    tone(1320, 0.18);
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](QByteArray& b, quint16 v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray wav("RIFF");
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for
    // the data chunk's header, then the samples. That is 36 + 13230 = 13266 here.
    le32(wav, quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    // The format chunk has 16 bytes, in a fixed order: PCM, one channel, samples per second, bytes
    // per second, bytes per sample frame, bits per sample. With mono 16-bit samples a frame is 2
    // bytes, hence rate * 2 = 44100 bytes per second. These values must change together with the
    // way tone stores its samples.
    le32(wav, 16);
    le16(wav, 1);
    le16(wav, 1);
    le32(wav, rate);
    le32(wav, rate * 2);
    le16(wav, 2);
    le16(wav, 16);
    wav.append("data");
    le32(wav, quint32(samples.size()));
    wav.append(samples);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(wav);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // The offscreen plugin lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text needs the application object, because it sets up Qt's fonts. It also removes
    // Qt's own options from argc and argv, so the count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources/Res folder>\n", argv[0]);
        return 2;
    }
    // From here on the drawing helpers can be used. Pictures go to images/ and Res/ below this
    // folder, while the sound goes to Misc beside it.
    outDir = QString::fromLocal8Bit(argv[1]);
    const QColor blue(8, 107, 188);

    // Theme, window frame and shared buttons (":/images/...").
    auto images = [](const QString& name, int w, int h, const Draw& d) { save("images/" + name, w, h, d); };
    images("ICON.png", 32, 32, [&](QPainter& p, int w, int h) { logo(p, w, h, blue); });
    images("title_icon.png", 16, 16, [&](QPainter& p, int w, int h) { logo(p, w, h, QColor(255, 255, 255, 60)); });
    images("Frame/border.png", 48, 48, [&](QPainter& p, int w, int h) {
        // A soft shadow in the outer 7 pixels; the inside is covered by the skin.
        for (int i = 0; i < 7; ++i) {
            // Seven nested outlines, each one pixel further in and darker: the alpha climbs from
            // 10 at the edge to 82, while the corner radius falls from 7 to 1 so that the corners
            // stay concentric.
            p.setPen(QPen(QColor(0, 0, 0, 10 + i * 12), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(i + 0.5, i + 0.5, w - 2 * i - 1, h - 2 * i - 1), 7 - i, 7 - i);
        }
        p.fillRect(QRect(7, 7, w - 14, h - 14), QColor(0, 0, 0, 110));
    });
    images("Button.png", 75, 27, [](QPainter& p, int w, int h) {
        button(p, w, h, QColor(252, 252, 252), QColor(225, 230, 236), QColor(150, 160, 175));
    });
    images("Button_Hover.png", 75, 27, [](QPainter& p, int w, int h) {
        button(p, w, h, QColor(235, 246, 255), QColor(200, 228, 250), QColor(60, 140, 210));
    });
    images("Button_Click.png", 75, 27, [](QPainter& p, int w, int h) {
        // The darker colour is on top here, the reverse of the two states before, so the button
        // looks pressed in.
        button(p, w, h, QColor(190, 220, 245), QColor(225, 240, 252), QColor(40, 110, 180));
    });
    images("GuanBi.png", 29, 18, [](QPainter& p, int w, int h) { closeGlyph(p, w, h, Qt::transparent, Qt::white); });
    images("GuanBi_Hover.png", 29, 18,
           [](QPainter& p, int w, int h) { closeGlyph(p, w, h, QColor(232, 17, 35), Qt::white); });
    images("GuanBi_Click.png", 29, 18,
           [](QPainter& p, int w, int h) { closeGlyph(p, w, h, QColor(170, 10, 25), Qt::white); });
    images("DengLu_BG.png", 420, 299, [&](QPainter& p, int w, int h) {
        roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 3, QColor(250, 251, 253), blue.darker(120));
        // The band keeps one pixel away from the left, top and right edges so that the outline
        // drawn before it stays visible.
        p.fillRect(QRect(1, 1, w - 2, 27), blue);
    });
    images("DengLuZuCe_B.png", 190, 32,
           [&](QPainter& p, int w, int h) { button(p, w, h, blue.lighter(115), blue, blue.darker(130)); });
    images("DengLuZuCe_B_Hover.png", 190, 32,
           [&](QPainter& p, int w, int h) { button(p, w, h, blue.lighter(135), blue.lighter(110), blue.darker(130)); });
    images("DengLuZuCe_B_Click.png", 190, 32,
           [&](QPainter& p, int w, int h) { button(p, w, h, blue.darker(115), blue.darker(105), blue.darker(140)); });
    images("TuiChu_BG.png", 200, 120, [&](QPainter& p, int w, int h) {
        roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 3, QColor(250, 251, 253), blue.darker(120));
        p.fillRect(QRect(1, 1, w - 2, 24), blue);
    });
    images("SheZhiXingMing_BG.png", 270, 156, [&](QPainter& p, int w, int h) {
        roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 3, QColor(250, 251, 253), blue.darker(120));
        p.fillRect(QRect(1, 1, w - 2, 24), blue);
    });
    images("ShengJiTS_BG.png", 280, 174, [&](QPainter& p, int w, int h) {
        // The band holds the logo, the title and the close button; the
        // version line below it is drawn on the light body.
        roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 3, QColor(250, 251, 253), blue.darker(120));
        p.fillRect(QRect(1, 1, w - 2, 27), blue);
        p.save();
        // logo draws from the origin, so the painter is moved to where it belongs. The restore
        // afterwards is needed because the dividing line below is given in the picture's own
        // coordinates.
        p.translate(9, 5);
        logo(p, 19, 19, QColor(255, 255, 255, 60));
        p.restore();
        p.fillRect(QRect(1, 139, w - 2, 1), QColor(215, 222, 232));
    });
    images("MessageBox/warning.png", 40, 40, [](QPainter& p, int w, int h) {
        QPainterPath tri;
        tri.moveTo(w / 2.0, 3);
        tri.lineTo(w - 2, h - 4);
        tri.lineTo(2, h - 4);
        tri.closeSubpath();
        p.setPen(QPen(QColor(200, 140, 0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(vertical(h, QColor(255, 220, 80), QColor(250, 180, 20)));
        p.drawPath(tri);
        p.setPen(QColor(80, 50, 0));
        p.setFont(font(24, true));
        p.drawText(QRect(0, 8, w, h - 10), Qt::AlignCenter, "!");
    });
    images("TreeCtrl/icon.png", 48, 12, [](QPainter& p, int, int) {
        // Closed, closed under the mouse, open, open under the mouse.
        const QColor normal(120, 125, 135), hover(8, 107, 188);
        // Four cells of 12 pixels in one strip. The first two arrows point right and the last two
        // down, and the odd cells have the hover colour, so the open arrow under the mouse is the
        // cell at x = 36.
        for (int i = 0; i < 4; ++i) {
            QPainterPath arrow;
            qreal x = i * 12;
            if (i < 2) {
                arrow.moveTo(x + 4, 2);
                arrow.lineTo(x + 9, 6);
                arrow.lineTo(x + 4, 10);
            } else {
                arrow.moveTo(x + 2, 4);
                arrow.lineTo(x + 10, 4);
                arrow.lineTo(x + 6, 9);
            }
            arrow.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(i % 2 ? hover : normal);
            p.drawPath(arrow);
        }
    });
    // Writes a normal and a _hover picture for one title bar button; kind 0 draws a line, 1 a box
    // and 2 a cross. The drawing lambda refers to the loop variable, which is fine because
    // images() runs it before the next turn.
    auto sysButton = [&](const QString& name, int kind) {
        for (int hover = 0; hover < 2; ++hover) {
            images(QString("SysBtn/%1%2.png").arg(name, hover ? "_hover" : ""), 28, 22, [&](QPainter& p, int w, int h) {
                if (hover)
                    roundedFill(p, QRectF(0, 0, w, h), 2, kind == 2 ? QColor(232, 17, 35) : QColor(255, 255, 255, 60));
                if (kind == 2) {
                    closeGlyph(p, w, h, Qt::transparent, Qt::white);
                    return;
                }
                p.setPen(QPen(Qt::white, 1.4));
                p.setBrush(Qt::NoBrush);
                if (kind == 0)
                    p.drawLine(QPointF(9, 12.5), QPointF(19, 12.5));
                else
                    p.drawRect(QRectF(9.5, 6.5, 9, 9));
            });
        }
    };
    sysButton("min", 0);
    sysButton("max", 1);
    sysButton("close", 2);

    // Pictures of the lists, cards and chat items (":/Res/...").
    save("Res/ToolTip/tip.png", 16, 16, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 140, 20));
        p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
        p.setPen(Qt::white);
        p.setFont(font(12, true));
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, "!");
    });
    save("Res/Avatar/118.png", 64, 64, [&](QPainter& p, int w, int h) { person(p, w, h, QColor(90, 160, 220)); });
    save("Res/Avatar/default.png", 64, 64, [&](QPainter& p, int w, int h) { person(p, w, h, QColor(150, 160, 175)); });
    save("Res/Avatar/group.png", 64, 64, [&](QPainter& p, int w, int h) {
        roundedFill(p, QRectF(0, 0, w, h), w / 8.0, QColor(70, 180, 140));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(QRectF(w * 0.14, h * 0.28, w * 0.26, h * 0.26));
        p.drawEllipse(QRectF(w * 0.6, h * 0.28, w * 0.26, h * 0.26));
        p.drawEllipse(QRectF(w * 0.06, h * 0.58, w * 0.42, h * 0.5));
        p.drawEllipse(QRectF(w * 0.52, h * 0.58, w * 0.42, h * 0.5));
        // The front figure comes last and in solid white, so it stands out from the two
        // translucent ones behind it. The bodies reach below the picture's lower edge, which cuts
        // them off.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(w * 0.35, h * 0.16, w * 0.3, h * 0.3));
        p.drawEllipse(QRectF(w * 0.22, h * 0.5, w * 0.56, h * 0.6));
    });
    save("Res/Avatar/bulletin.png", 64, 64, [&](QPainter& p, int w, int h) {
        roundedFill(p, QRectF(0, 0, w, h), w / 8.0, QColor(240, 150, 40));
        QPainterPath horn;
        horn.moveTo(w * 0.2, h * 0.4);
        horn.lineTo(w * 0.35, h * 0.4);
        horn.lineTo(w * 0.7, h * 0.2);
        horn.lineTo(w * 0.7, h * 0.8);
        horn.lineTo(w * 0.35, h * 0.6);
        horn.lineTo(w * 0.2, h * 0.6);
        horn.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(horn);
        p.drawRect(QRectF(w * 0.74, h * 0.44, w * 0.1, h * 0.12));
    });
    save("Res/Avatar/default.png", 64, 64, [&](QPainter& p, int w, int h) { person(p, w, h, QColor(160, 170, 182)); });
    // The add-friend window before a member is chosen: a dashed frame round a faint person.
    save("Res/AddFriend/unselect.png", 80, 80, [&](QPainter& p, int w, int h) {
        p.setPen(QPen(QColor(170, 182, 196), 1.5, Qt::DashLine));
        p.setBrush(QColor(244, 247, 251));
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(205, 214, 225));
        p.drawEllipse(QRectF(w * 0.36, h * 0.2, w * 0.28, h * 0.28));
        // Half an ellipse closed by a straight line gives shoulders with a flat base, at 0.8 of
        // the height or y = 64.
        p.drawChord(QRectF(w * 0.22, h * 0.54, w * 0.56, h * 0.52), 0, 180 * 16);
    });
    // The search bar's magnifier and clear buttons.
    save("Res/MainPanel/Search/search.png", 28, 28, [](QPainter& p, int, int) {
        p.setPen(QPen(QColor(120, 150, 180), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(7, 7, 10, 10));
        p.drawLine(QPointF(15.5, 15.5), QPointF(21, 21));
    });
    save("Res/MainPanel/Search/clear.png", 28, 28, [](QPainter& p, int, int) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 182, 196));
        p.drawEllipse(QRectF(7, 7, 14, 14));
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(11, 11), QPointF(17, 17));
        p.drawLine(QPointF(17, 11), QPointF(11, 17));
    });
    save("Res/InfoFrame/shadow.png", 240, 6, [](QPainter& p, int w, int h) {
        // Soft under the picture and gone well before the strip's end: a
        // shadow, not a bar across the card.
        p.fillRect(QRect(0, 0, w, h), vertical(h, QColor(0, 0, 0, 0), QColor(0, 0, 0, 40)));
        QLinearGradient fade(0, 0, w, 0);
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(0.25, QColor(0, 0, 0, 160));
        fade.setColorAt(0.6, QColor(0, 0, 0, 0));
        // This mode keeps what is already painted and scales it by the alpha of the new fill; the
        // fill's own colour does not show. The shadow's strongest alpha of about 40 thus falls to
        // about 25 at a quarter of the width and to nothing from x = 144 on.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRect(0, 0, w, h), fade);
    });
    save("Res/MainPanel/Session/unread.png", 18, 18,
         [](QPainter& p, int w, int h) { roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 8.5, QColor(235, 60, 50)); });
    save("Res/FileTransfer/success_icon.png", 16, 16, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 170, 80));
        p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11), QPointF(12, 5)}));
    });
    save("Res/FileTransfer/blue.png", 8, 6,
         [](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, QColor(40, 140, 230)); });
    save("Res/FileTransfer/grey.png", 8, 6,
         [](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, QColor(215, 218, 224)); });
    // Drawn at the size of the chat view's objects, which stretch them.
    auto card = [&](const QString& name, const QColor& fill, int cw, int ch) {
        save(name, cw, ch, [&](QPainter& p, int w, int h) {
            roundedFill(p, QRectF(0.5, 0.5, w - 1, h - 1), 6, fill, fill.darker(115));
        });
    };
    card("Res/ChatFrame/file_bg.png", QColor(255, 255, 255), 294, 95);
    card("Res/ChatFrame/card_bg.png", QColor(246, 250, 255), 238, 95);
    card("Res/Audio/bg.png", QColor(225, 240, 255), 100, 30);
    save("Res/ChatFrame/block_dot.png", 6, 6, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 107, 188));
        p.drawEllipse(QRectF(0, 0, w, h));
    });
    save("Res/ChatFrame/info_bg.png", 30, 30,
         [](QPainter& p, int w, int h) { roundedFill(p, QRectF(0, 0, w, h), 8, QColor(0, 0, 0, 40)); });
    save("Res/Audio/play_icons.png", 48, 16, [](QPainter& p, int, int) {
        // Three 16-pixel frames side by side, with one, two and three arcs. Within a frame the
        // arcs share the centre at x = i * 16 + 4, y = 8 and have radii of 2, 5 and 8; each covers
        // 45 degrees above and below the right-hand direction.
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(8, 107, 188), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            for (int arc = 0; arc <= i; ++arc)
                p.drawArc(QRectF(i * 16 + 2 - arc * 3, 8 - 2 - arc * 3, 4 + arc * 6, 4 + arc * 6), -45 * 16, 90 * 16);
        }
    });

    trayIcon("ICON_16.png", blue, Qt::transparent);
    trayIcon("ICON_16_BUSY.png", blue, QColor(230, 40, 40));
    trayIcon("ICON_16_DND.png", blue, QColor(140, 60, 200));
    trayIcon("ICON_16_Hui.png", QColor(150, 150, 150), Qt::transparent);
    trayIcon("ICON_16_MSG.png", QColor(240, 140, 20), Qt::transparent);
    // Nothing has to be drawn: save has already made the canvas transparent.
    save("Res/TrayIcon/ICON_16_Transparent.png", 16, 16, [](QPainter&, int, int) {});
    statusFlag("online.png", QColor(60, 190, 80), false);
    statusFlag("busy.png", QColor(230, 40, 40), false);
    statusFlag("dnd.png", QColor(230, 40, 40), true);
    statusFlag("offline.png", QColor(160, 160, 160), false);

    // weather draws each code twice, by day and by night. Code 53 lies outside the unbroken range
    // and is added after the loop.
    for (int code = 0; code <= 31; ++code) {
        weather(code, true);
        weather(code, false);
    }
    weather(53, true);
    weather(53, false);

    emoticons();
    // The screenshot window's cursor: a cross, its hot spot in the middle.
    save("Res/ScreenShot/arrow.png", 21, 21, [](QPainter& p, int w, int h) {
        // Without antialiasing the lines cover whole pixels and stay crisp. The wide white cross
        // goes first and the thin blue one over it, which leaves a white edge that keeps the
        // cursor visible on dark and light ground. In 21 pixels the middle is exactly pixel 10.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(w / 2, 1, w / 2, h - 2);
        p.drawLine(1, h / 2, w - 2, h / 2);
        p.setPen(QPen(QColor(0, 174, 255), 1));
        p.drawLine(w / 2, 1, w / 2, h - 2);
        p.drawLine(1, h / 2, w - 2, h / 2);
    });
    fileIcon("txt.png", QColor(120, 130, 145), "TXT");
    fileIcon("doc.png", QColor(40, 100, 200), "DOC");
    fileIcon("xls.png", QColor(30, 140, 70), "XLS");
    fileIcon("ppt.png", QColor(220, 90, 40), "PPT");
    fileIcon("zip.png", QColor(150, 110, 40), "ZIP");
    fileIcon("img.png", QColor(40, 160, 180), "IMG");
    fileIcon("pdf.png", QColor(200, 40, 40), "PDF");
    fileIcon("media.png", QColor(130, 70, 190), "AV");
    fileIcon("other.png", QColor(150, 155, 165), "FILE");
    const QStringList signUp = {QStringLiteral("填写信息"), QStringLiteral("验证手机"), QStringLiteral("设置密码")};
    const QStringList reset = {QStringLiteral("输入手机号"), QStringLiteral("短信验证"), QStringLiteral("设置新密码")};
    // The stage is both the number in the file name and the count of lit discs, so the loop's
    // limit has to match the three titles of each list.
    for (int stage = 1; stage <= 3; ++stage) {
        wizardStages(QString("rstep%1.png").arg(stage), signUp, stage);
        wizardStages(QString("pstep%1.png").arg(stage), reset, stage);
    }

    // The sign-in panel's waiting animation: twelve dots round a circle, the
    // brightest one turning clockwise.
    {
        QVector<QColor> shades;
        for (int i = 0; i < 12; ++i) {
            // Runs from 0 to 1, so the first shade is the full blue and the twelfth the palest.
            // Twelve shades are within the 15 that saveGif can hold, so each dot keeps its exact
            // colour.
            const qreal t = i / 11.0;
            shades << QColor(int(8 + (200 - 8) * t), int(107 + (215 - 107) * t), int(188 + (235 - 188) * t));
        }
        saveGif("images/LoginPanel/wait.gif", 32, 32, 12, 8, shades, [&](QPainter& p, int frame, int w, int h) {
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 12; ++i) {
                // Twelve dots 30 degrees apart. Taking off 90 degrees puts dot 0 at the top, and
                // as y grows downwards, rising angles run clockwise.
                const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
                const QPointF centre(w / 2.0 + 11.5 * std::cos(angle), h / 2.0 + 11.5 * std::sin(angle));
                // How many frames ago this dot was the brightest. In frame 3, dot 3 has age 0, dot
                // 2 has age 1 and dot 4, which is next, has age 11. Adding 12 keeps the value from
                // going negative before the remainder is taken.
                const int age = (frame - i + 12) % 12;
                p.setBrush(shades[age]);
                // Older dots shrink as well as fade, from a radius of 3.2 to 1.88. The largest
                // reaches 11.5 + 3.2 = 14.7 from the middle and so stays inside the 16 available.
                p.drawEllipse(centre, 3.2 - age * 0.12, 3.2 - age * 0.12);
            }
        });
    }

    writeSound(outDir + "/../Misc/Sound/msg.wav");
    return 0;
}
