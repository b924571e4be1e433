#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QTextBlockUserData>

#include <string>
#include <vector>

class QPainter;

// The user data of every message body block of the chat view: the message
// id and what the object handler may do with it.
class TxBlockBaseData : public QTextBlockUserData {
public:
    enum Kind { KindPlain = 0, KindFile = 1, KindCard = 2 };
    TxBlockBaseData(std::string id, int k) : msgId(std::move(id)), kind(k) {}
    ~TxBlockBaseData() override = default;

    std::string msgId;
    int kind = KindPlain;
};

// A clickable text button drawn inside an embedded object. `id` is the
// command a click sends; 0 or less hides the button.
class TxObjectButton {
public:
    enum Flags { Hovered = 1, Pressed = 2 };
    virtual ~TxObjectButton() = default;
    virtual void draw(QPainter* painter);

    int id = 0;
    QString text;
    QRect rect;  // document coordinates, set at every paint
    int flags = 0;
};

// The play button of a voice object: a strip of three 24 x 24 frames.
class TxAudioButton : public TxObjectButton {
public:
    void draw(QPainter* painter) override;
    QPixmap strip;
};

// An object embedded in the chat view's text (one U+FFFC character of
// object type 4097); it is also its block's user data, so clearing the view
// deletes it.
class TxBlockData : public TxBlockBaseData {
public:
    static constexpr int objectType = 4097;  // QTextFormat::UserObject + 1

    TxBlockData(std::string id, int k) : TxBlockBaseData(std::move(id), k) {}
    ~TxBlockData() override;
    TxBlockData(const TxBlockData&) = delete;
    TxBlockData& operator=(const TxBlockData&) = delete;

    virtual QSizeF size() const = 0;
    // Paints the buttons; the objects paint themselves first.
    virtual void draw(QPainter* painter, const QRect& rect);
    TxObjectButton* buttonAt(const QPoint& point) const;
    void layoutButtons(const QRect& rect);

    std::vector<TxObjectButton*> buttons;  // owned
    int buttonCount = 0;

protected:
    void setButtons(int count);
};

Q_DECLARE_METATYPE(TxBlockData*)
