#pragma once

#include <QImage>
#include <QSize>

#include "records/CardInfo.h"
#include "ui/chat/widgets/TxBlockData.h"

// A business card in the chat view, with the button "查看".
class TxBlockCardData : public TxBlockData {
public:
    // Drawn with the default person until setIcon gives the card's icon.
    TxBlockCardData(const std::string& msgId, const CardInfo& card);
    static constexpr QSize kIconSize{42, 42};
    // The icon read from `card.icon_path`; a null one changes nothing.
    void setIcon(const QImage& icon);

    QSizeF size() const override { return QSizeF(238, 95); }
    void draw(QPainter* painter, const QRect& rect) override;
    // The name shown: by card type, the local display name standing in for
    // an empty member name.
    QString shownName() const;

    CardInfo card;
    QPixmap picture;
};
