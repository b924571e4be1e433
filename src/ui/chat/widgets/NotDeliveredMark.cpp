#include "ui/chat/widgets/NotDeliveredMark.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kIconSide = 14;
constexpr int kIconGap = 4;

QFont wordsFont(const QTextFormat& format)
{
    QFont font = format.toCharFormat().font();
    font.setPointSize(9);
    return font;
}

}  // namespace

QString NotDeliveredMark::words()
{
    return tr("未送达");
}

QTextCharFormat NotDeliveredMark::format()
{
    QTextCharFormat mark;
    mark.setObjectType(objectType);
    return mark;
}

QSizeF NotDeliveredMark::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QFontMetricsF metrics(wordsFont(format));
    // Laid out on the line's baseline, as an image is: the words' descent
    // goes below the object.
    return QSizeF(kIconSide + kIconGap + metrics.horizontalAdvance(words()),
                  std::max<qreal>(kIconSide, metrics.ascent()));
}

void NotDeliveredMark::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    const QFont font = wordsFont(format);
    // The icon and the words on the line's baseline, the object's bottom.
    const qreal baseline = rect.bottom();
    painter->save();
    painter->drawPixmap(QRectF(rect.left(), baseline - kIconSide, kIconSide, kIconSide),
                        QPixmap(QStringLiteral(":/images/MessageBox/warning.png")), QRectF());
    painter->setFont(font);
    painter->setPen(QColor(0xd0, 0x40, 0x30));
    painter->drawText(QPointF(rect.left() + kIconSide + kIconGap, baseline), words());
    painter->restore();
}
