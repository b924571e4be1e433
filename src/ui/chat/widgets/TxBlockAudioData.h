#pragma once

#include <QObject>

#include "ui/chat/widgets/TxBlockData.h"

class QTextEdit;

// A voice message in the chat view: its play button, with no playback
// attached.
class TxBlockAudioData : public QObject, public TxBlockData {
    Q_OBJECT
public:
    TxBlockAudioData(const std::string& msgId, QTextEdit* view);

    QSizeF size() const override { return QSizeF(100, 30); }
    void draw(QPainter* painter, const QRect& rect) override;
    void setPlayState(int state);

    QTextEdit* view = nullptr;
    int playState = 0;
    bool playRequested = false;

public slots:
    void slotPlayAudio();
};
