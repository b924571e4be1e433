#pragma once

#include <QObject>

#include "chat/FtInfo.h"
#include "ui/chat/widgets/TxBlockFileData.h"

class QTextEdit;

// A file on its way in the chat view (room conversations): progress bar and
// the buttons of its transfer state; events of other messages are ignored.
class TxBlockFileData2 : public QObject, public TxBlockFileData {
    Q_OBJECT
public:
    TxBlockFileData2(const std::string& msgId, bool sent, QTextEdit* view);

    void draw(QPainter* painter, const QRect& rect) override;
    // For an outgoing file also its size on disk.
    void setPath(const std::string& path) override;
    void setTransferState(FtNotice state);
    void setPercent(int value);
    // path := its base name (a peer's offered name: '' '.' '..' refused).
    void keepFileNameOnly();
    // path := the receive folder + the name.
    void prefixReceiveFolder(const std::string& folder);

    std::string serverAddress;
    std::string transferId;
    std::string conversationId;
    int percent = 0;
    QTextEdit* view = nullptr;

public slots:
    void slotFileTransfer(const FtInfo& info);

private:
    void showState(FtNotice state);
    void repaintView();
};
