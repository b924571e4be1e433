/*
 * Implements the buttons shared by the embedded objects: their creation, placement, painting, hit
 * testing and deletion. A derived object lays out its rectangles during its own draw and then
 * calls the base draw, so buttonAt answers for the last paint.
 */
#include "ui/chat/widgets/TxBlockData.h"

#include <QPainter>

#include "ui/chat/logic/ChatGeometry.h"

namespace {
QFont objectFont(int points, bool underline = false)
{
    QFont f;
    f.setPointSize(points);
    f.setUnderline(underline);
    return f;
}
}  // namespace

void TxObjectButton::draw(QPainter* painter)
{
    if (id <= 0)
        return;
    painter->setFont(objectFont(9, flags & (Hovered | Pressed)));
    painter->drawText(rect, Qt::AlignCenter, text);
}

void TxAudioButton::draw(QPainter* painter)
{
    // Picks the frame's x offset in the strip; a button both hovered and pressed uses 48, since
    // Pressed is tested first.
    const int frame = (flags & Pressed) ? 48 : (flags & Hovered) ? 24 : 0;
    painter->drawPixmap(QRect(rect.topLeft(), QSize(24, 24)), strip, QRect(frame, 0, 24, 24));
}

TxBlockData::~TxBlockData()
{
    for (TxObjectButton* b : buttons)
        delete b;
}

void TxBlockData::setButtons(int count)
{
    for (int i = 0; i < count; ++i)
        buttons.push_back(new TxObjectButton());
    buttonCount = count;
}

void TxBlockData::draw(QPainter* painter, const QRect&)
{
    painter->setPen(QColor(0x27, 0x86, 0xe4));
    for (TxObjectButton* b : buttons)
        b->draw(painter);
}

TxObjectButton* TxBlockData::buttonAt(const QPoint& point) const
{
    for (TxObjectButton* b : buttons) {
        // A hidden button may keep an old rectangle, so its id is tested as well.
        if (b->id > 0 && b->rect.contains(point))
            return b;
    }
    return nullptr;
}

void TxBlockData::layoutButtons(const QRect& rect)
{
    QStringList texts;
    for (TxObjectButton* b : buttons)
        texts << b->text;
    // Measures with the 9-point size that the buttons are drawn in. Hidden buttons' texts are
    // passed too, which keeps each rectangle's index equal to its button's.
    const QVector<QRect> rects = layoutButtonRects(rect, texts, QFontMetrics(objectFont(9)));
    for (int i = 0; i < rects.size(); ++i)
        buttons[std::size_t(i)]->rect = rects[i];
}
