#pragma once

#include <QObject>
#include <QTextObjectInterface>

// The document layout's handler of object type 4097: sizes and paints the
// TxBlockData stored under property 1 of the object's character format.
class TxUserObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};
