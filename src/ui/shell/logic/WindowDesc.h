#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>

class QPainter;
class QRect;

namespace rapidxml {
template <class Ch>
class xml_node;
}

// Nine-grid margins of a picture: the columns and rows drawn unscaled.
struct ScaleGrid {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
};

// Value readers of the description format: decimal numbers, each followed by
// one separator of any kind. A value with fewer numbers gives 0 for the rest
// and nothing is read past its end.
QMargins parseMargins(const char* text);
QSize parseSize(const char* text);
void parseScaleGrid(const char* text, ScaleGrid& out);

// Draws `picture` into `target` with unscaled corners, edges stretched along
// one axis and the centre along both. The last column and row of `target`
// stay unpainted (right() and bottom() are inclusive).
void drawNineGrid(QPainter* painter, const QPixmap& picture, const QRect& target, const ScaleGrid& grid);

// One texture piece painted behind a window's content.
class TexturePiece {
public:
    void load(rapidxml::xml_node<char>* piece);
    void draw(QPainter* painter, const QRect& rect) const;
    // The piece's rect in the window's painted area `rect`.
    QRect placement(const QRect& rect) const;

    int fillKind = 0;  // 0 nothing, 1 colour, 2 picture
    QPixmap image;
    QColor color;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    ScaleGrid scalegrid;
};

// A window description: the forms, margins, style flags and texture of a
// frameless window. A window starts from a copy of the default description
// and reads its own file over it.
class WindowDesc {
public:
    // Reads the file over the record. False, with the record unchanged, when
    // the file cannot be read, is not well-formed or has no "window" root.
    bool load(const QString& path);
    // The theme frame (when `theme`) and then every piece, into `rect`.
    void paint(QPainter* painter, const QRect& rect) const;
    const QMargins& margins() const { return layoutMargins; }

    QMargins shadow;
    QMargins border;
    QMargins layoutMargins;
    QSize radius;
    QString layoutFile;
    QString sysbuttonFile;
    bool thickframe = false;
    bool sysmenu = true;
    bool minbox = true;
    bool maxbox = true;
    bool showtitle = true;
    bool draggable = true;
    bool theme = true;
    // Shared with the copies: a window's copy keeps the default pieces and
    // appends its own after them.
    QVector<QSharedPointer<const TexturePiece>> pieces;
};

// The title icon of every window: the first "icon" read from any description,
// then kept for the run. Null until then.
const QPixmap* titleIcon();

// The skin colour and the theme frame drawn behind every themed window.
class ThemeFrame {
public:
    const QColor& skinColor() const { return skin; }
    // False when `color` is the current colour (nothing changes).
    bool setSkinColor(const QColor& color);
    // The border picture in the 7-pixel band around `rect`, `rect` filled
    // with the skin colour.
    void drawFrame(QPainter* painter, const QRect& rect) const;

private:
    QColor skin{"#086bbc"};
};
