#pragma once

#include "records/CardInfo.h"
#include "ui/chat/widgets/TxBlockData.h"

// A business card in the chat view, with the button "查看".
class TxBlockCardData : public TxBlockData {
public:
    TxBlockCardData(const std::string& msgId, const CardInfo& card);

    QSizeF size() const override { return QSizeF(238, 95); }
    void draw(QPainter* painter, const QRect& rect) override;
    // The name shown: by card type, the local display name standing in for
    // an empty member name.
    QString shownName() const;

    CardInfo card;
    QPixmap picture;
};
