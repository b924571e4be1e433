/*
 * Reads a window's description from XML and paints its background from it. WindowDesc::load hands
 * each child of the window element to a helper that fills the matching fields or builds a
 * TexturePiece; paint then draws the theme frame, if wanted, and the pieces over it. The title
 * icon and the ThemeFrame are shared by all descriptions in the process.
 */
#include "ui/shell/logic/WindowDesc.h"

#include <QFile>
#include <QPainter>
#include <QRect>

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/shell/logic/Singleton.h"

namespace {

QPixmap* titleIconPicture = nullptr;

// Any single character after a number counts as the separator. Missing numbers read 0: "5" gives
// 5, 0, 0, 0, "7,,7" gives 7, 0, 7, and null gives zeros throughout.
void readNumbers(const char* text, long* out, int count)
{
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        out[i] = std::strtol(p, &end, 10);
        p = end;
        if (*p)
            ++p;
    }
}

bool is(const rapidxml::xml_base<char>* item, const char* name)
{
    return std::strcmp(item->name(), name) == 0;
}

const char* attr(rapidxml::xml_node<char>* node, const char* name)
{
    rapidxml::xml_attribute<char>* a = node->first_attribute(name);
    return a ? a->value() : nullptr;
}

// Children may also be text nodes, which are passed over here.
rapidxml::xml_node<char>* firstElement(rapidxml::xml_node<char>* parent)
{
    for (auto* n = parent->first_node(); n; n = n->next_sibling()) {
        if (n->type() == rapidxml::node_element)
            return n;
    }
    return nullptr;
}

QString text(const char* value)
{
    return QString::fromUtf8(value);
}

void applyLayout(WindowDesc& desc, rapidxml::xml_node<char>* layout)
{
    if (const char* file = attr(layout, "file"))
        desc.layoutFile = text(file);
    if (const char* margins = attr(layout, "margins"))
        desc.layoutMargins = parseMargins(margins);
    // Only the first element at each level counts: the sysbutton must lead the layout, and the
    // inner layout must lead the sysbutton, or sysbuttonFile keeps its value.
    rapidxml::xml_node<char>* sysbutton = firstElement(layout);
    if (!sysbutton || !is(sysbutton, "sysbutton"))
        return;
    rapidxml::xml_node<char>* inner = firstElement(sysbutton);
    if (!inner || !is(inner, "layout"))
        return;
    if (const char* file = attr(inner, "file"))
        desc.sysbuttonFile = text(file);
}

void applyStyle(WindowDesc& desc, rapidxml::xml_node<char>* style)
{
    for (auto* a = style->first_attribute(); a; a = a->next_attribute()) {
        const char* v = a->value();
        // Any text but exactly "0" switches a flag on, "false" included; thickframe alone asks for
        // exactly "1". Attributes left out keep the field's present value.
        bool notZero = std::strcmp(v, "0") != 0;
        if (is(a, "border"))
            desc.border = parseMargins(v);
        else if (is(a, "shadow"))
            desc.shadow = parseMargins(v);
        else if (is(a, "radius"))
            desc.radius = parseSize(v);
        else if (is(a, "draggable"))
            desc.draggable = notZero;
        else if (is(a, "minbox"))
            desc.minbox = notZero;
        else if (is(a, "maxbox"))
            desc.maxbox = notZero;
        else if (is(a, "sysmenu"))
            desc.sysmenu = notZero;
        else if (is(a, "showtitle"))
            desc.showtitle = notZero;
        else if (is(a, "theme"))
            desc.theme = notZero;
        else if (is(a, "thickframe"))
            desc.thickframe = std::strcmp(v, "1") == 0;
    }
}

void applyIcon(rapidxml::xml_node<char>* icon)
{
    // The first icon with a src wins for the whole process; later descriptions do not replace it.
    const char* src = attr(icon, "src");
    if (!src || titleIconPicture)
        return;
    // Kept for the run, even when the picture fails to load.
    titleIconPicture = new QPixmap(text(src));
}

}  // namespace

QMargins parseMargins(const char* value)
{
    long n[4];
    readNumbers(value, n, 4);
    return QMargins(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
}

QSize parseSize(const char* value)
{
    long n[2];
    readNumbers(value, n, 2);
    return QSize(int(n[0]), int(n[1]));
}

void parseScaleGrid(const char* value, ScaleGrid& out)
{
    long n[4];
    readNumbers(value, n, 4);
    out.left = std::uint16_t(n[0]);
    out.top = std::uint16_t(n[1]);
    out.right = std::uint16_t(n[2]);
    out.bottom = std::uint16_t(n[3]);
}

// Corners keep their size, edges stretch along one direction and the centre along both. A grid of
// zeros leaves only the centre, so the whole picture is stretched.
void drawNineGrid(QPainter* painter, const QPixmap& picture, const QRect& target, const ScaleGrid& grid)
{
    const int W = picture.width();
    const int H = picture.height();
    const int l = grid.left, t = grid.top, r = grid.right, b = grid.bottom;
    // Counted from right() and bottom(), as the far pieces are, so that the pieces meet. For
    // columns 0 to 99 and borders of 20, cw is 59: the centre covers 20 to 78 and the right piece
    // starts at 79.
    const int cw = target.right() - target.left() - l - r;
    const int ch = target.bottom() - target.top() - t - b;
    const int sw = W - l - r;
    const int sh = H - t - b;
    const int L = target.left(), T = target.top(), R = target.right(), B = target.bottom();

    painter->drawPixmap(QRect(L + l, T + t, cw, ch), picture, QRect(l, t, sw, sh));
    if (l > 0 && t > 0)
        painter->drawPixmap(QRect(L, T, l, t), picture, QRect(0, 0, l, t));
    if (t > 0)
        painter->drawPixmap(QRect(L + l, T, cw, t), picture, QRect(l, 0, sw, t));
    if (r > 0 && t > 0)
        painter->drawPixmap(QRect(R - r, T, r, t), picture, QRect(W - r, 0, r, t));
    if (r > 0)
        painter->drawPixmap(QRect(R - r, T + t, r, ch), picture, QRect(W - r, t, r, sh));
    if (r > 0 && b > 0)
        painter->drawPixmap(QRect(R - r, B - b, r, b), picture, QRect(W - r, H - b, r, b));
    if (b > 0)
        painter->drawPixmap(QRect(L + l, B - b, cw, b), picture, QRect(l, H - b, sw, b));
    if (l > 0 && b > 0)
        painter->drawPixmap(QRect(L, B - b, l, b), picture, QRect(0, H - b, l, b));
    if (l > 0)
        painter->drawPixmap(QRect(L, T + t, l, ch), picture, QRect(0, t, l, sh));
}

void TexturePiece::load(rapidxml::xml_node<char>* piece)
{
    // Attributes act in file order, so when a piece has both color and img the later one decides
    // what is drawn.
    for (auto* a = piece->first_attribute(); a; a = a->next_attribute()) {
        const char* v = a->value();
        if (is(a, "left"))
            left = std::int32_t(std::strtol(v, nullptr, 10));
        else if (is(a, "top"))
            top = std::int32_t(std::strtol(v, nullptr, 10));
        else if (is(a, "right"))
            right = std::int32_t(std::strtol(v, nullptr, 10));
        else if (is(a, "bottom"))
            bottom = std::int32_t(std::strtol(v, nullptr, 10));
        else if (is(a, "color")) {
            fillKind = 1;
            // The digits are alpha, red, green, blue: "#FF336699" is opaque, while six digits
            // leave alpha at 0 and paint nothing. Without the '#' the colour stays as it was.
            if (v[0] == '#')
                color.setRgba(QRgb(std::strtoul(v + 1, nullptr, 16)));
        } else if (is(a, "img")) {
            fillKind = 2;
            // A picture that fails to load stays null, and draw then skips the piece.
            image = QPixmap();
            image.load(text(v));
        } else if (is(a, "scalegrid")) {
            parseScaleGrid(v, scalegrid);
        }
    }
}

QRect TexturePiece::placement(const QRect& R) const
{
    // Negative numbers count back from the far edge, and for right and bottom 0 does too, so four
    // zeros cover all of R. On columns 0 to 99, left 10 with right 0 gives 10 to 99, and left -30
    // with right -10 gives 69 to 89.
    int x1 = (left < 0 ? R.right() : R.left()) + left;
    int y1 = (top < 0 ? R.bottom() : R.top()) + top;
    int x2 = (right <= 0 ? R.right() : R.left()) + right;
    int y2 = (bottom <= 0 ? R.bottom() : R.top()) + bottom;
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void TexturePiece::draw(QPainter* painter, const QRect& rect) const
{
    QRect area = placement(rect);
    if (fillKind == 1)
        painter->fillRect(area, color);
    else if (fillKind == 2 && !image.isNull())
        drawNineGrid(painter, image, area, scalegrid);
}

bool WindowDesc::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The parser writes into its input and needs a terminating zero, hence the copy. Names and
    // values point into this buffer, so whatever outlives the call has to be copied out, as text()
    // does.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');

    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        // Not well-formed: treated like a missing file.
        return false;
    }
    // Nothing has been applied up to here, so a load that returns false leaves the description as
    // it was.
    rapidxml::xml_node<char>* window = doc.first_node("window");
    if (!window)
        return false;

    for (auto* child = firstElement(window); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        if (is(child, "layout")) {
            applyLayout(*this, child);
        } else if (is(child, "style")) {
            applyStyle(*this, child);
        } else if (is(child, "icon")) {
            applyIcon(child);
        } else if (is(child, "texture")) {
            for (auto* p = child->first_node("piece"); p; p = p->next_sibling("piece")) {
                // File order is paint order, later pieces over earlier ones. Loading again into
                // the same object adds to the pieces already there.
                auto piece = QSharedPointer<TexturePiece>::create();
                piece->load(p);
                pieces.append(piece);
            }
        }
    }
    return true;
}

void WindowDesc::paint(QPainter* painter, const QRect& rect) const
{
    // The frame goes first because it fills the whole rect and would cover the pieces.
    if (theme)
        Singleton<ThemeFrame>::getInstance(true)->drawFrame(painter, rect);
    for (const auto& piece : pieces)
        piece->draw(painter, rect);
}

const QPixmap* titleIcon()
{
    return titleIconPicture;
}

bool ThemeFrame::setSkinColor(const QColor& color)
{
    // False tells the caller that nothing changed; a new colour shows at the next drawFrame.
    if (color == skin)
        return false;
    skin = color;
    return true;
}

void ThemeFrame::drawFrame(QPainter* painter, const QRect& rect) const
{
    QPixmap border(":/images/Frame/border.png");
    ScaleGrid grid;
    grid.left = grid.top = grid.right = grid.bottom = 20;
    // The border reaches 7 pixels beyond rect on each side, so the caller must leave that much
    // room on the painted surface. The skin fill comes after it and covers the part inside rect.
    drawNineGrid(painter, border, rect.adjusted(-7, -7, 7, 7), grid);
    painter->fillRect(rect, skin);
}
