#include "ui/chat/widgets/TxBlockAudioData.h"

#include <QPainter>
#include <QPen>
#include <QTextEdit>

#include "ui/chat/logic/VoicePlays.h"
#include "ui/shell/widgets/ThemeManager.h"

TxBlockAudioData::TxBlockAudioData(const std::string& msgId, QTextEdit* textView)
    : TxBlockData(msgId, KindPlain), view(textView)
{
    auto* button = new TxAudioButton();
    button->id = 1;
    button->strip = getResPixmap(11);
    buttons.push_back(button);
    buttonCount = 1;
}

void TxBlockAudioData::draw(QPainter* painter, const QRect& r)
{
    painter->drawPixmap(r, getResPixmap(8));
    buttons[0]->rect = QRect(r.left() + 2, r.top() + (r.height() - 24) / 2, 24, 24);
    painter->save();
    if (playState == VoicePlays::Fetching)
        painter->setOpacity(0.4);
    TxBlockData::draw(painter, r);
    painter->restore();
    if (playState == VoicePlays::Failed) {
        // A red cross over the button: the voice could not be fetched or played.
        const QRect mark = buttons[0]->rect.adjusted(6, 6, -6, -6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(0xe0, 0x30, 0x30), 2.5));
        painter->drawLine(mark.topLeft(), mark.bottomRight());
        painter->drawLine(mark.topRight(), mark.bottomLeft());
        painter->restore();
    }
}

void TxBlockAudioData::setPlayState(int s)
{
    playState = s;
    if (view)
        view->viewport()->update();
}

void TxBlockAudioData::slotPlayAudio()
{
    playRequested = true;
}
