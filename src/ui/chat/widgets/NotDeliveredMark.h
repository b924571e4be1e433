#pragma once

#include <QObject>
#include <QTextCharFormat>
#include <QTextObjectInterface>

// The document layout's handler of the "未送达" mark: its icon and its words
// are one object of the text, so a line never breaks inside the mark, and
// the icon keeps its own size whatever the view's width.
class NotDeliveredMark : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 2;
    using QObject::QObject;
    // The mark's words, as it draws them.
    static QString words();
    // The character format of one mark.
    static QTextCharFormat format();
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};
