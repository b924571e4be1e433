#pragma once

#include <map>
#include <string>

#include "records/RoomUserInfo.h"
#include "ui/chat/widgets/BaseChatWnd.h"

class PortraitButton;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
struct FILETRANSFERSTRUCT;
struct FtInfo;

// The conversation with one person: recent history, the input box, the
// peer's name, avatar and signature, and a side panel with the peer's large
// avatar or the running file transfers. Marks the conversation read while
// open and tells the session list about every sent message.
class SimpleChatWnd : public BaseChatWnd {
    Q_OBJECT
public:
    // The open window of the peer brought forward, else a new one, shown
    // with its history loaded.
    static SimpleChatWnd* open(const std::string& id, int orgId);

    SimpleChatWnd(const std::string& id, int orgId);
    ~SimpleChatWnd() override;

    void appendMessage(MsgInfo* msg) override;
    void onFileTransfer(CMsgBase* event) override;
    // A file whose upload failed leaves the transfer list for the
    // conversation at once, marked, with its size.
    void ownMessageFailed(const MsgInfo& msg) override;
    SendAnswer sendPart(const InputPart& part, std::string& msgid, double& oleTime) override;
    void sendFile(std::string path) override;
    bool hasTransfers() const override { return !transfers.empty(); }
    // The conversation's session row, as a send tells the session list of it.
    RoomInfo conversationRow() const;

    void loadHistory();
    const RoomUserInfo& peerInfo() const { return peer; }
    QListWidget* transferList() const { return listFileTransfer; }
    const std::map<std::string, FILETRANSFERSTRUCT*>& transferRecords() const { return transfers; }
    // A row's record under the mouse, or null (the row slots act on it).
    FILETRANSFERSTRUCT* recordUnderMouse() const;
    // The row slots' work on a given record (the slots find it by the mouse).
    void saveFile(FILETRANSFERSTRUCT* record);
    void saveFileAs(FILETRANSFERSTRUCT* record, const std::string& chosen);
    void cancelRecvFile(FILETRANSFERSTRUCT* record);
    void cancelSendFile(FILETRANSFERSTRUCT* record);

public slots:
    void slotSendFileCancel();
    void slotRecvFileCancel();
    void slotSaveFileAs();
    void slotSaveFile();
    void on_btnTitle_clicked();
    void on_btnNewGroup_clicked();
    void on_btnFace_pressed();
    void on_btnMsg_clicked();
    void on_btnFlex_clicked();
    // The peer's new picture, in the title and the side panel.
    void slotAvatarChanged(int uid, const QString& file);
    // The peer's new name, in the title bar and the window's header.
    void followPeerName(const std::string& name);
    void personNamed(const std::string& uid, const std::string& name) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addRecvRow(const MsgInfo& msg);
    QListWidgetItem* addRow(const QString& form, FILETRANSFERSTRUCT* record);
    void removeRow(FILETRANSFERSTRUCT* record);
    void showTransferPanel();
    void hideTransferPanel();
    // Who sent a finished transfer and when, above its file object.
    void appendTransferHeader(const FILETRANSFERSTRUCT& record, const FtInfo& info);

    int orgId = 0;
    QStackedWidget* rightStacked = nullptr;
    PortraitButton* titlePortrait = nullptr;
    PortraitButton* attnPortrait = nullptr;
    RoomUserInfo peer;
    QListWidget* listFileTransfer = nullptr;
    std::map<std::string, FILETRANSFERSTRUCT*> transfers;
};
