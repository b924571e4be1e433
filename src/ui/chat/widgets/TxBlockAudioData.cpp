/*
 * Draws a voice message as a background with one image button, and repaints the view when its play
 * state is set.
 */
#include "ui/chat/widgets/TxBlockAudioData.h"

#include <QPainter>
#include <QTextEdit>

#include "ui/shell/widgets/ThemeManager.h"

TxBlockAudioData::TxBlockAudioData(const std::string& msgId, QTextEdit* textView)
    : TxBlockData(msgId, KindPlain), view(textView)
{
    // Built by hand because setButtons creates only text buttons; the base destructor deletes it.
    auto* button = new TxAudioButton();
    button->id = 1;
    button->strip = getResPixmap(11);
    buttons.push_back(button);
    buttonCount = 1;
}

void TxBlockAudioData::draw(QPainter* painter, const QRect& r)
{
    painter->drawPixmap(r, getResPixmap(8));
    // Placed before the base draw uses it, centred vertically: a height of 30 puts it 3 pixels
    // down.
    buttons[0]->rect = QRect(r.left() + 2, r.top() + (r.height() - 24) / 2, 24, 24);
    TxBlockData::draw(painter, r);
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
