#pragma once

#include <QStringList>

#include <deque>
#include <functional>
#include <string>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/SendAnswer.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"
#include "ui/shell/widgets/WndRegistry.h"

class BaseChatBrowser;
class ChatBrowser;
class ChatEngine;
class ChatTextEdit;
class CMsgBase;
class FaceMgrWidget;
class PortraitButton;
struct InputPart;
class QAction;
class QPushButton;
struct MsgInfo;

// The common base of the one-to-one, room and bulletin windows: input box,
// chat view, send button and send-key menu, emoticon picker, picture,
// screenshot and file buttons, dropped files, the not-connected tip, and the
// send of the input box, part by part, each with the echo shown at once. The
// derived windows create the box and the view and decide how a part is sent.
class BaseChatWnd : public BaseWindow {
    Q_OBJECT
public:
    explicit BaseChatWnd(QWidget* parent = nullptr);
    ~BaseChatWnd() override;

    // The open chat window of a key (a uid, a room id or a bulletin key), or
    // null; it is not brought forward.
    static BaseChatWnd* findChatWnd(const std::string& key);
    static WndRegistry<BaseChatWnd>* registry(bool create);
    // The engine's event bridge: its chat sign-in removes the tip, and each
    // window takes the texts of its own conversation from it. Set by the
    // main window (not owned).
    static void setEventSource(IMEventHandler* source);
    static IMEventHandler* events();
    // An own message's failure, receipt or read (`event`) in `view`; a read
    // counts, and clears every mark, only when `shows` says the view holds
    // its reader's conversation.
    static void showDeliveryIn(BaseChatBrowser* view, CMsgBase* event,
                               const std::function<bool(const std::string&)>& shows);
    // The name the person of the uid is shown under (ChatEngine::ShownName),
    // which his lines, rows and titles take once he is named.
    static QString shownNameOf(const std::string& uid);
    // The words of a received picture's or voice clip's file state, as the
    // store has it, after its bubble in `view`.
    static void showFileState(BaseChatBrowser& view, const MsgInfo& msg, bool picture);
    // A file's new state (a CMsgMsgFile) in `view`, when the view shows the
    // event's conversation (`shows` says) and the message.
    static void showToldFile(BaseChatBrowser* view, CMsgBase* event,
                             const std::function<bool(const std::string&)>& shows);
    // Asked before the user's session ends (切换用户, 退出) and nothing is
    // closed yet: true when no open chat window has a file transfer, or
    // when the user agrees, asked once over a window that has one, to end
    // them. False (取消) leaves every window as it was.
    static bool mayCloseAll();
    // Closes every open chat window without a question, ending its
    // transfers: the account signs out or the program ends, which the user
    // agreed to already or which nobody can wait for. Each closed window is
    // deleted by the event loop.
    static void closeAllUnasked();

    // Closing this window would end file transfers, so a close asks first.
    virtual bool hasTransfers() const { return false; }

    virtual void appendMessage(MsgInfo* msg);
    virtual void onFileTransfer(CMsgBase* event);
    // An own message failed (each window hears every failure); before its
    // mark is set in the view.
    virtual void ownMessageFailed(const MsgInfo& msg);
    // The person of the uid is shown under `name` from now on; his lines
    // in the view have taken it already.
    virtual void personNamed(const std::string& /*uid*/, const std::string& /*name*/) {}
    virtual void spare(void*) {}
    virtual void showHistory(int tab, std::string id);
    virtual void sendInput();
    virtual void showSendError();
    virtual void sendFile(std::string path);

    // How a send of the input box went.
    enum class Sent {
        Nothing,   // an empty box
        Whole,     // every part left
        SomeStay,  // what could go left; the rest stays in the box, told why
        Stopped,   // the engine took no more (offline): the rest stays in the box
    };
    // Sends what the box holds, part by part in the user's order (each
    // picture and second-group emoticon on its own), each through sendPart
    // and echoed under its own header as it leaves.
    Sent sendParts();

    // Writes the received messages not shown yet, all of them, oldest first.
    void showArrivals();
    // Received messages waiting for their turn to be shown.
    std::size_t pendingArrivals() const { return arrivals.size(); }

    // A picture file the user chose for the input box (图片): its frame goes
    // in at once; one that cannot be sent goes again, with a box that says
    // why, once its header or its picture has been read beside the window
    // thread (the input's pictureSettled).
    void choosePicture(const QString& file);

    ChatTextEdit* input() const { return inputEdit; }
    ChatBrowser* view() const { return chatView; }
    QWidget* sendErrorWidget() const { return sendErrorTip; }

signals:
    void localMessageSent(RoomInfo& room);

public slots:
    void on_btnSendMsg_clicked();
    void on_btnPic_clicked();
    void on_btnScrnShot_clicked();
    void on_btnSendFile_clicked();
    void slotNetSucceed(CMsgBase* event);
    // A received one-to-one or room text, shown when this is the open window
    // of its conversation.
    void msgHandler_recvChat(CMsgBase* event);
    // An own message's failure or receipt: its mark in this window's view.
    void msgHandler_delivery(CMsgBase* event);
    // The directory named someone: his lines written under a nick take it.
    void msgHandler_personNamed(CMsgBase* event);
    // A received message's file came, or will not: its block in the view shows it.
    void msgHandler_msgFile(CMsgBase* event);
    void slotEmoSelected(const QString& id);
    void slotScrnShotFinished(const QString& path);
    void slotShowKeySendMenu();
    void slotSetKey_Enter();
    void slotSetKey_CtrlEnter();
    void slotCloseTip();
    void slotViewImage(std::string msgId);

protected:
    // The chat view over the emoticon tools and the input box, split, at the
    // top of the form's "chatArea".
    void buildChatArea();
    // The 56-pixel picture left of the title, in the form's "userLayout";
    // null when the form has none.
    PortraitButton* addTitlePortrait();
    void initSendControls();
    void connectSignals();
    void showFacePanel();

    // The conversation of the key, opened: its unread count kept for the
    // history, then marked read and the peer told.
    void openConversation(const std::string& key);
    // The window goes: the conversation read, the peer no longer told, the
    // window out of the registry.
    void closeConversation(const std::string& key);
    // The unread messages of the conversation counted at its opening (at
    // least 20), oldest first, above a separator.
    void loadHistoryOf(const std::string& key);
    // A stored message under its sender's header, by its type; the window
    // flashes when it is not the active one.
    void appendStored(const MsgInfo& msg);
    // One part of the box sent as its message through the engine, whose
    // answer it gives; once queued the session list is told (announcePart).
    virtual SendAnswer sendPart(const InputPart& part, std::string& msgid, double& oleTime);
    // The session list told of a part sent as the conversation's new last
    // message: a text or emoticon as `textType` with its text, a picture as
    // `pictureType`.
    void announcePart(RoomInfo& room, const InputPart& part, int textType, int pictureType, const std::string& msgid,
                      double oleTime);
    // The session list told of the conversation's new last message, sent
    // by the user: every kind he sends, a file's included.
    void announceSent(RoomInfo& room, const std::string& msgid, double oleTime);
    // The "btnFlex" button shows or hides the side panel.
    void toggleSidePanel(QWidget* panel);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // False while closeAllUnasked closes this window.
    bool asksOnClose() const { return !closingUnasked; }

    // The engine this window sends through, taken when it was made.
    ChatEngine* engine = nullptr;
    QPushButton* btnTitle = nullptr;
    ChatTextEdit* inputEdit = nullptr;
    ChatBrowser* chatView = nullptr;
    FaceMgrWidget* facePanel = nullptr;
    QAction* actEnterSend = nullptr;
    QAction* actCtrlEnterSend = nullptr;
    QWidget* sendErrorTip = nullptr;
    // Counted before the conversation is marked read: the history shows
    // exactly the unread messages.
    int unreadAtOpen = 0;

private:
    // A part that left, under its own header in the view.
    void echoPart(const InputPart& part, const std::string& msgid, double oleTime);
    // Why a part this window showed was refused after its send, told in the
    // box a send tells it in, with the others told meanwhile.
    void tellRefused(const QString& reason);

    // One turn's share of the arrivals, in one batch of the view; posts the
    // next turn while some remain.
    void showSomeArrivals();
    void writeArrivals(std::size_t count);

    // Received texts come one queued call each, faster than the view can lay
    // them out one by one in a burst; they wait here and are written in
    // batches, one per turn of the event loop, in their order.
    std::deque<MsgInfo> arrivals;
    bool arrivalsPosted = false;
    bool writingArrivals = false;
    bool closingUnasked = false;
    QStringList refusals;
    bool refusalPosted = false;
    // The event source the window's slots are connected to.
    BridgeReceiver heardBridge{this};
};
