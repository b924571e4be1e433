/*
 * Lets the document layout size and paint embedded objects by forwarding to the TxBlockData
 * pointer in the character format.
 */
#include "ui/chat/widgets/TxUserObject.h"

#include "ui/chat/widgets/TxBlockData.h"

namespace {
TxBlockData* objectOf(const QTextFormat& format)
{
    return format.property(1).value<TxBlockData*>();
}
}  // namespace

QSizeF TxUserObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    TxBlockData* data = objectOf(format);
    // A format without the pointer yields null, which takes no space and paints nothing.
    return data ? data->size() : QSizeF();
}

void TxUserObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    if (TxBlockData* data = objectOf(format))
        data->draw(painter, rect.toRect());
}
