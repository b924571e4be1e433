/*
 * Runs the part of a chat window that conversations have in common: showing stored and arriving
 * messages, sending the input box, and following what later becomes of a message. A window is
 * built first, so that the view and the input exist, and then connected, after which engine events
 * reach it as queued calls, each handler releasing its event at the end. Arriving messages go into
 * a queue that is written to the view in batches, and the view's own write hook empties that queue
 * first, so nothing overtakes an earlier arrival. Sending splits the input into parts, echoes
 * those the engine queued and leaves the rest in the box. Derived windows fill in the virtual
 * steps, such as appendMessage and sendPart, whose versions here do nothing or answer offline.
 */
#include "ui/chat/widgets/BaseChatWnd.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "engine/CMsgEvents.h"
#include "records/MsgKinds.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/FaceMgrWidget.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/ScreenShotWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/PortraitButton.h"
#include "ui/shell/widgets/ShellDialogs.h"

namespace {
// Read once by each window in connectSignals, so it has to be set before the first window is
// connected; setting it later does not rewire windows already listening.
IMEventHandler* eventSource = nullptr;
WndRegistry<BaseChatWnd>* chatRegistry = nullptr;
}  // namespace

BaseChatWnd::BaseChatWnd(QWidget* parent) : BaseWindow(parent), engine(chatEngine())
{
    // The window filters its own events so that eventFilter below sees its activation.
    installEventFilter(this);
    setAcceptDrops(true);
}

BaseChatWnd::~BaseChatWnd() = default;

// With create false the answer is null until some caller has asked with true, so callers that only
// look things up must allow for null.
WndRegistry<BaseChatWnd>* BaseChatWnd::registry(bool create)
{
    if (!chatRegistry && create)
        chatRegistry = new WndRegistry<BaseChatWnd>();
    return chatRegistry;
}

BaseChatWnd* BaseChatWnd::findChatWnd(const std::string& key)
{
    WndRegistry<BaseChatWnd>* r = registry(false);
    return r ? static_cast<BaseChatWnd*>(r->find(key)) : nullptr;
}

void BaseChatWnd::setEventSource(IMEventHandler* source)
{
    eventSource = source;
}

IMEventHandler* BaseChatWnd::events()
{
    return eventSource;
}

// True when closing may go on. Only the first window found with running transfers asks, and its
// answer holds for all the others; an answer of 2 is the one that keeps the windows open.
bool BaseChatWnd::mayCloseAll()
{
    WndRegistry<BaseChatWnd>* r = registry(false);
    if (!r)
        return true;
    for (const QPointer<QWidget>& wnd : r->windows()) {
        auto* chat = qobject_cast<BaseChatWnd*>(wnd.data());
        if (!chat || !chat->hasTransfers())
            continue;
        // Over the window whose transfers would end, so the user sees which.
        chat->showNormal();
        chat->raise();
        return chat->messageBox("提示", "如果关闭窗口，将会终止文件传输。是否关闭窗口？", 1) != 2;
    }
    return true;
}

void BaseChatWnd::closeAllUnasked()
{
    WndRegistry<BaseChatWnd>* r = registry(false);
    if (!r)
        return;
    for (const QPointer<QWidget>& wnd : r->windows()) {
        if (auto* chat = qobject_cast<BaseChatWnd*>(wnd.data())) {
            // Set before close(), which delivers the close event at once, within the call.
            chat->closingUnasked = true;
            chat->close();
        }
    }
}

void BaseChatWnd::appendMessage(MsgInfo*)
{}

void BaseChatWnd::openConversation(const std::string& key)
{
    // Counted before the conversation is marked read, as the count is what loadHistoryOf later
    // uses for its page size.
    unreadAtOpen = engine->UnreadCount(key);
    engine->MarkSessionRead(key);
    engine->PostPeerRead(key);
}

void BaseChatWnd::closeConversation(const std::string& key)
{
    // Marked read a second time, on closing, for what came in while the window was open.
    engine->MarkSessionRead(key);
    engine->RemovePeerRead(key);
    if (WndRegistry<BaseChatWnd>* r = registry(false))
        r->remove(key);
}

// Loads as many messages as were unread at opening, or 20 when there were none: 35 unread ask for
// a page of 35, 0 for a page of 20. The count is used up here, so a second call asks for 20.
void BaseChatWnd::loadHistoryOf(const std::string& key)
{
    int n = unreadAtOpen;
    unreadAtOpen = 0;
    if (n <= 0)
        n = 20;
    std::list<MsgInfo> page;
    int total = 0;
    engine->GetRoomMsgPage(key, n, 1, page, total);
    // With nothing stored, the view gets neither the start of a history nor its separator.
    if (total <= 0 || !chatView)
        return;
    chatView->beginHistory();
    // Walked from the back, so the page's last entry is written first and its first entry ends up
    // just above the separator.
    for (auto it = page.rbegin(); it != page.rend(); ++it)
        appendMessage(&*it);
    chatView->appendHistorySeparator();
}

// Writes one message as header, body, delivery state and end, in that order. Notes and marks
// belong to the message still open, so they must come before endMessage starts a new block. The
// view must exist.
void BaseChatWnd::appendStored(const MsgInfo& msg)
{
    chatView->appendPeerHeader(msg.fromuid, senderNameOf(*engine, msg), msg.msgdate);
    switch (shownAs(msg.msgtype)) {
    case Shown::Text:
        chatView->appendText(msg);
        break;
    case Shown::Picture:
        chatView->appendPicture(msg);
        showFileState(*chatView, msg, true);
        break;
    case Shown::Voice:
        chatView->appendVoice(msg);
        showFileState(*chatView, msg, false);
        break;
    case Shown::Card:
        chatView->appendCard(msg);
        break;
    case Shown::FileSent:
        chatView->appendFile(msg, true);
        break;
    case Shown::FileReceived:
        chatView->appendFile(msg, false);
        break;
    case Shown::RoomFileReceived:
        chatView->appendRecvFileTransfer(msg);
        break;
    case Shown::Nothing:
        break;
    }
    // Own messages still waiting, or failed, as the store has them.
    if (msg.msgstate == MSGSTATE_SENDING || msg.msgstate == MSGSTATE_TIMEOUT) {
        // Noting comes first: showDelivery leaves a message alone that was never noted, so the
        // mark of a failed one would otherwise not appear.
        chatView->noteOwnMessage(msg.msgid);
        if (msg.msgstate == MSGSTATE_TIMEOUT)
            chatView->showDelivery(msg.msgid, false);
    }
    chatView->endMessage();
    if (!isActiveWindow())
        QApplication::alert(this);
}

// Tells the rest of the program of one sent part through the room's last message. A picture goes
// out with its own type and empty data, a text with its content; both kinds of picture part, file
// and data, count as pictures.
void BaseChatWnd::announcePart(RoomInfo& room, const InputPart& part, int textType, int pictureType,
                               const std::string& msgid, double oleTime)
{
    const bool picture = part.code == InputPictureFile || part.code == InputPictureData;
    room.lastmsg.msgtype = picture ? pictureType : textType;
    room.lastmsg.msgdata = picture ? std::string() : part.content;
    announceSent(room, msgid, oleTime);
}

// Fills in only the id and the time; type and data of the last message must already be set by the
// caller, as announcePart does.
void BaseChatWnd::announceSent(RoomInfo& room, const std::string& msgid, double oleTime)
{
    room.lastmsg.msgid = msgid;
    room.roomdate = engine->FormatOleTime(oleTime);
    emit localMessageSent(room);
}

void BaseChatWnd::toggleSidePanel(QWidget* panel)
{
    auto* flex = findChild<QPushButton*>("btnFlex");
    if (!panel || !flex)
        return;
    // The button being checked stands for the hidden panel, and the tooltip names what the next
    // click would do.
    if (flex->isChecked()) {
        panel->hide();
        flex->setToolTip("显示侧边");
    } else {
        panel->show();
        flex->setToolTip("隐藏侧边");
    }
}

void BaseChatWnd::onFileTransfer(CMsgBase*)
{}

void BaseChatWnd::ownMessageFailed(const MsgInfo&)
{}

void BaseChatWnd::sendInput()
{
    sendParts();
}

// The answer for a window that does not override this: sendParts stops at its first part that
// reaches here, and that part and all after it stay in the input.
SendAnswer BaseChatWnd::sendPart(const InputPart&, std::string&, double&)
{
    return kSendOffline;
}

void BaseChatWnd::sendFile(std::string)
{}

void BaseChatWnd::showHistory(int tab, std::string id)
{
    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->showPage(tab, id);
    manager->showNormal();
    manager->raise();
}

// Creates the view and the input and puts them above whatever the chat area already holds. Without
// a layout named chatArea both stay unset, which is why other methods test them before use.
void BaseChatWnd::buildChatArea()
{
    auto* area = findChild<QVBoxLayout*>("chatArea");
    if (!area)
        return;
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setHandleWidth(1);
    chatView = new ChatBrowser();
    chatView->setObjectName("textBrowser");
    auto* lower = new QWidget();
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    if (QWidget* tools = loadUi(":/ui/chatminitools.ui"))
        lowerLayout->addWidget(tools);
    inputEdit = new ChatTextEdit();
    inputEdit->setObjectName("editInput");
    // A chosen picture refused by its header or by the picture loader is
    // told where it was chosen.
    connect(inputEdit, &ChatTextEdit::pictureRefused, this,
            [this](const QString&, const QString& reason) { messageBox("提示", reason, 0); });
    lowerLayout->addWidget(inputEdit);
    splitter->addWidget(chatView);
    splitter->addWidget(lower);
    // Neither pane can be dragged shut, and only the view has a stretch factor, so a taller window
    // gives its extra height to the messages rather than to the input.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({0, 110});
    area->insertWidget(0, splitter);
}

// Puts the portrait first in the title row and hands it back for the caller to connect; null when
// the window's form has no such row.
PortraitButton* BaseChatWnd::addTitlePortrait()
{
    auto* userLayout = findChild<QHBoxLayout*>("userLayout");
    if (!userLayout)
        return nullptr;
    auto* portrait = new PortraitButton();
    portrait->setObjectName("btnPortrait");
    portrait->setFixedSize(56, 56);
    portrait->setCursor(Qt::PointingHandCursor);
    userLayout->insertWidget(0, portrait);
    return portrait;
}

void BaseChatWnd::initSendControls()
{
    btnTitle = findChild<QPushButton*>("btnTitle");
    auto* dropdown = findChild<QPushButton*>("btnSendMsgDropdown");
    auto* menu = new Menu(this);
    actEnterSend = menu->addAction("按Enter键发送消息");
    actCtrlEnterSend = menu->addAction("按Ctrl+Enter键发送消息");
    actEnterSend->setCheckable(true);
    actCtrlEnterSend->setCheckable(true);
    // The ticks are set each time the menu opens, from the user's setting, so a choice made in
    // another window shows here too.
    connect(menu, &QMenu::aboutToShow, this, &BaseChatWnd::slotShowKeySendMenu);
    connect(actEnterSend, &QAction::triggered, this, &BaseChatWnd::slotSetKey_Enter);
    connect(actCtrlEnterSend, &QAction::triggered, this, &BaseChatWnd::slotSetKey_CtrlEnter);
    if (dropdown)
        dropdown->setMenu(menu);
}

// Needs the child widgets in place with their object names set: Qt pairs slots such as
// on_btnPic_clicked with children by name, and a child added later is not connected.
void BaseChatWnd::connectSignals()
{
    QMetaObject::connectSlotsByName(this);
    if (inputEdit)
        connect(inputEdit, &ChatTextEdit::sendMessage, this, &BaseChatWnd::on_btnSendMsg_clicked);
    if (chatView) {
        connect(chatView, &BaseChatBrowser::viewImage, this, &BaseChatWnd::slotViewImage);
        connect(chatView, &BaseChatBrowser::fetchVoice, this, [this](const std::string& msgId) {
            if (engine)
                engine->FetchVoice(msgId);
        });
        chatView->setBeforeWrite([this] { showArrivals(); });
    }
    if (IMEventHandler* source = heardBridge.listenTo(eventSource)) {
        // All engine events are connected as queued, so a handler runs in a later turn of this
        // window's event loop and not inside the code that raised the event. The event object must
        // live until then, which is why the handlers and not the sender release it.
        connect(source, &IMEventHandler::loginIM, this, &BaseChatWnd::slotNetSucceed, Qt::QueuedConnection);
        connect(source, &IMEventHandler::recvSingleChat, this, &BaseChatWnd::msgHandler_recvChat, Qt::QueuedConnection);
        connect(source, &IMEventHandler::recvRoomChat, this, &BaseChatWnd::msgHandler_recvChat, Qt::QueuedConnection);
        connect(source, &IMEventHandler::sendTimeOut, this, &BaseChatWnd::msgHandler_delivery, Qt::QueuedConnection);
        connect(source, &IMEventHandler::recvSingleChatBack, this, &BaseChatWnd::msgHandler_delivery,
                Qt::QueuedConnection);
        connect(source, &IMEventHandler::recvRoomChatBack, this, &BaseChatWnd::msgHandler_delivery,
                Qt::QueuedConnection);
        connect(source, &IMEventHandler::recvPeerRead, this, &BaseChatWnd::msgHandler_delivery, Qt::QueuedConnection);
        connect(source, &IMEventHandler::personNamed, this, &BaseChatWnd::msgHandler_personNamed, Qt::QueuedConnection);
        connect(source, &IMEventHandler::msgFile, this, &BaseChatWnd::msgHandler_msgFile, Qt::QueuedConnection);
    }
}

// Sends the parts in order and settles the input once at the end. Take a text, a picture and a
// text: if the engine refuses just the picture, both texts go out and the picture stays
// (SomeStay). If the last text meets an offline answer instead, cut becomes its start and
// everything from there on stays (Stopped).
BaseChatWnd::Sent BaseChatWnd::sendParts()
{
    if (!inputEdit)
        return Sent::Nothing;
    QTextDocument& box = *inputEdit->document();
    const std::vector<InputPart> parts =
        splitInputContent(box, *Singleton<FaceTable>::getInstance(),
                          [this](const QString& name) { return inputEdit->pictureWaiting(name); });
    if (parts.empty())
        return Sent::Nothing;
    // These point into parts, which is const and outlives them, so they remain valid until
    // takeOutSent has run.
    std::vector<const InputPart*> stay;
    QStringList reasons;
    // The count includes the document's closing paragraph separator, so the end of the text is one
    // less: "hello" counts 6 and cut is 5. Left at this value, cut covers the whole input.
    int cut = box.characterCount() - 1;
    Sent outcome = Sent::Whole;
    for (const InputPart& part : parts) {
        QString refusal = part.refusal;
        // A part that already carries a refusal from the splitting is not offered to the engine;
        // it stays, and the parts after it are still tried.
        if (refusal.isEmpty()) {
            std::string msgid;
            double oleTime = 0;
            const SendAnswer result = sendPart(part, msgid, oleTime);
            if (result == kSendQueued) {
                echoPart(part, msgid, oleTime);
                continue;
            }
            // A picture the engine would not take goes no further than its
            // own part; anything else refused (offline) stops the send here.
            if (part.image.isEmpty() || result == kSendOffline) {
                cut = part.begin;
                outcome = Sent::Stopped;
                break;
            }
            refusal = pictureNotSentText(result);
        }
        stay.push_back(&part);
        // Several pictures refused for the same reason give one line in the box, not one line
        // each.
        if (!reasons.contains(refusal))
            reasons.push_back(refusal);
        outcome = Sent::SomeStay;
    }
    // Clearing is right only when everything went out. A stop at the first part also leaves stay
    // empty, so the outcome has to be tested as well, or the unsent text would be lost.
    if (stay.empty() && outcome == Sent::Whole)
        inputEdit->clear();
    else
        takeOutSent(box, cut, stay);
    // Told last, once the input has been settled. A stop adds no reason of its own; the caller
    // learns of it from the returned outcome.
    if (!reasons.isEmpty())
        messageBox("提示", reasons.join('\n'), 0);
    return outcome;
}

void BaseChatWnd::tellRefused(const QString& reason)
{
    if (!refusals.contains(reason))
        refusals.push_back(reason);
    // Only the first refusal posts the call; those that come before it runs just add their reason
    // to the list.
    if (std::exchange(refusalPosted, true))
        return;
    // The refusals of one send come one event each: they are told in one box.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag and the list are reset before the box opens, so a refusal that arrives
            // while it is up starts a new list and posts a box of its own.
            refusalPosted = false;
            const QString said = refusals.join('\n');
            refusals.clear();
            messageBox("提示", said, 0);
        },
        Qt::QueuedConnection);
}

void BaseChatWnd::echoPart(const InputPart& part, const std::string& msgid, double oleTime)
{
    if (!chatView)
        return;
    // The echo refers to its images by name, so the view's document needs them before the HTML
    // goes in, and they must be taken while the input still holds them, before sendParts empties
    // it.
    showPartImageIn(part, *inputEdit->document(), *chatView->document());
    // Painting is off between header and body, so the header is not seen alone.
    chatView->setUpdatesEnabled(false);
    chatView->appendSelfHeader(oleTime);
    chatView->appendHtml(part.echo);
    chatView->setUpdatesEnabled(true);
    // Noted while the message is still open, so that a later receipt or failure finds its place.
    chatView->noteOwnMessage(msgid);
    chatView->endMessage();
}

// Reached from the button, by its name, and from the input's sendMessage signal. A net state of 0
// sends; any other, or no current user, shows the error tip and leaves the input untouched.
void BaseChatWnd::on_btnSendMsg_clicked()
{
    if (currentUser && currentUser->netState() == 0)
        sendInput();
    else
        showSendError();
    if (inputEdit)
        inputEdit->setFocus();
}

void BaseChatWnd::showFacePanel()
{
    auto* button = findChild<QPushButton*>("btnFace");
    if (!button)
        return;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    facePanel = new FaceMgrWidget();
    connect(facePanel, &FaceMgrWidget::emoSelected, this, &BaseChatWnd::slotEmoSelected);
    // The panel needs its final size before it is placed, as the position is worked out from that
    // size, the button's place on the screen and the free screen area.
    facePanel->adjustSize();
    const QRect g = facePanel->geometry();
    facePanel->move(facePanelPosition(available, g.size(), button->mapToGlobal(QPoint(0, 0)), button->width()));
    facePanel->showAsPopup();
}

void BaseChatWnd::slotEmoSelected(const QString& id)
{
    if (facePanel)
        facePanel->close();
    if (inputEdit)
        inputEdit->textCursor().insertImage(facePicturePath(id));
}

void BaseChatWnd::on_btnPic_clicked()
{
    char file[1024] = {0};
    if (!openFileDialog(this, pickPictureFilter().c_str(), file))
        return;
    choosePicture(QString::fromUtf8(file));
}

void BaseChatWnd::choosePicture(const QString& file)
{
    if (inputEdit)
        inputEdit->insertPicture(file);
}

void BaseChatWnd::on_btnScrnShot_clicked()
{
    auto* shot = new ScreenShotWnd();
    connect(shot, &ScreenShotWnd::scrnShotFinished, this, &BaseChatWnd::slotScrnShotFinished);
    shot->show();
}

void BaseChatWnd::slotScrnShotFinished(const QString& path)
{
    if (inputEdit)
        inputEdit->insertPicture(path);
}

void BaseChatWnd::on_btnSendFile_clicked()
{
    std::list<std::string> files;
    if (!openMultiFileDialog(this, "All Files (*)", files))
        return;
    for (const std::string& file : files)
        sendFile(file);
}

void BaseChatWnd::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat("text/uri-list"))
        event->acceptProposedAction();
}

void BaseChatWnd::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat("text/uri-list"))
        return;
    // Each dropped local file is sent on its own; links that are not local files, such as web
    // addresses, are passed over.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            sendFile(url.toLocalFile().toUtf8().toStdString());
    }
}

void BaseChatWnd::slotShowKeySendMenu()
{
    // A setting of 1 means Enter sends; any other value, or no current user, ticks Ctrl+Enter, so
    // exactly one entry is ticked.
    const bool enter = currentUser && currentUser->sendKey() == 1;
    actEnterSend->setChecked(enter);
    actCtrlEnterSend->setChecked(!enter);
}

void BaseChatWnd::slotSetKey_Enter()
{
    if (currentUser)
        currentUser->setSendKey(1);
}

void BaseChatWnd::slotSetKey_CtrlEnter()
{
    if (currentUser)
        currentUser->setSendKey(0);
}

void BaseChatWnd::showSendError()
{
    // The tip is loaded once and shown again after being closed. It lasts until slotNetSucceed
    // deletes it, after which the next error loads a new one.
    if (sendErrorTip) {
        sendErrorTip->show();
        return;
    }
    sendErrorTip = loadUi(":/ui/sendmsgerror.ui");
    if (!sendErrorTip)
        return;
    if (auto* area = findChild<QVBoxLayout*>("chatArea")) {
        area->insertWidget(0, sendErrorTip);
        if (auto* close = sendErrorTip->findChild<QPushButton*>("btnCloseTip"))
            connect(close, &QPushButton::clicked, this, &BaseChatWnd::slotCloseTip);
    } else {
        sendErrorTip->setParent(this);
    }
}

void BaseChatWnd::slotCloseTip()
{
    // Hidden and not deleted, so that showSendError can bring the same tip back.
    if (sendErrorTip && findChild<QVBoxLayout*>("chatArea"))
        sendErrorTip->hide();
}

// Applies one outcome event to a view and ignores events of other kinds. The view must not be
// null, and the event is still the caller's to release. The shows callback is asked only about
// reads, since failures and receipts name a message that the view either has noted or not.
void BaseChatWnd::showDeliveryIn(BaseChatBrowser* view, CMsgBase* event,
                                 const std::function<bool(const std::string&)>& shows)
{
    if (auto* failed = dynamic_cast<CMsgSendTimeOut*>(event)) {
        view->showDelivery(failed->msg.msgid, false);
    } else if (auto* single = dynamic_cast<CMsgImRecvSingleChatBack*>(event)) {
        view->showDelivery(single->msgid, true);
    } else if (auto* room = dynamic_cast<CMsgImRecvRoomChatBack*>(event)) {
        view->showDelivery(room->msgid, true);
    } else if (auto* read = dynamic_cast<CMsgRecvPeerRead*>(event)) {
        // As the store has it: the message read is delivered, and every
        // earlier own message to the reader except those that failed; a
        // reader speaks for his own conversation only.
        if (shows(read->msg.roomid)) {
            // The first call leaves failed messages marked, and the second clears the mark of the
            // one message read. With 1 failed, 2 waiting and 3 read, 2 and 3 end up delivered
            // while 1 keeps its mark.
            view->showWaitingDelivered(read->msg.msgid);
            view->showDelivery(read->msg.msgid, true);
        }
    }
}

void BaseChatWnd::msgHandler_delivery(CMsgBase* event)
{
    // Every window hears every outcome; only the one that showed the
    // message has it noted.
    if (chatView && event) {
        auto* failed = dynamic_cast<CMsgSendTimeOut*>(event);
        // Called in every window that has a view, whether or not it showed the message, so an
        // override has to check for itself that the message is its own.
        if (failed)
            ownMessageFailed(failed->msg);
        // Taken before the event is applied, so the reason is told only when this event set the
        // mark. A second failure of the same message stays silent, as does a window that never
        // noted it.
        const bool wasMarked = failed && chatView->isMarkedNotDelivered(failed->msg.msgid);
        showDeliveryIn(chatView, event, [this](const std::string& roomid) { return findChatWnd(roomid) == this; });
        // A picture refused after the send had taken it: the window that
        // showed it says why, as it would have at the send.
        if (failed && failed->refused != kSendQueued && !wasMarked && chatView->isMarkedNotDelivered(failed->msg.msgid))
            tellRefused(pictureNotSentText(failed->refused));
    }
    if (event)
        event->Release();
}

void BaseChatWnd::msgHandler_personNamed(CMsgBase* event)
{
    if (auto* named = dynamic_cast<CMsgPersonNamed*>(event)) {
        // The name comes from the engine and not from the event, so the headers show what the
        // engine would show for that person anywhere else.
        const QString shown = shownNameOf(named->uid);
        if (chatView)
            chatView->renameSender(named->uid, shown);
        personNamed(named->uid, shown.toStdString());
    }
    if (event)
        event->Release();
}

void BaseChatWnd::msgHandler_msgFile(CMsgBase* event)
{
    // showToldFile calls this only for a file event and just before it touches the view, so the
    // queue is flushed only in the window the file belongs to and in time for the message to be
    // found.
    showToldFile(chatView, event, [this](const std::string& roomid) {
        if (findChatWnd(roomid) != this)
            return false;
        // Arrivals still held back are written first: the message's block is there.
        showArrivals();
        return true;
    });
    if (event)
        event->Release();
}

void BaseChatWnd::showToldFile(BaseChatBrowser* view, CMsgBase* event,
                               const std::function<bool(const std::string&)>& shows)
{
    auto* file = dynamic_cast<CMsgMsgFile*>(event);
    // The order of the tests matters: shows may write to the view, so it is asked last, when the
    // event is known to be a file's and the view is there.
    if (!file || !view || !shows(file->roomid))
        return;
    const bool picture = MsgContentOf(file->msgtype) == MsgContent::Picture;
    view->showMsgFile(file->msgid, file->path, picture, file->state);
}

QString BaseChatWnd::shownNameOf(const std::string& uid)
{
    return QString::fromStdString(chatEngine()->ShownName(uid));
}

void BaseChatWnd::msgHandler_recvChat(CMsgBase* event)
{
    const RoomInfo* room = nullptr;
    if (auto* single = dynamic_cast<CMsgSingleChat*>(event))
        room = &single->room;
    else if (auto* group = dynamic_cast<CMsgRoomChat*>(event))
        room = &group->room;
    // Every window hears every text; the conversation's key picks the one.
    if (room && findChatWnd(room->roomid) == this) {
        // The message is copied into the queue because the event it came in is released at the end
        // of this handler.
        arrivals.push_back(room->lastmsg);
        // One posted call serves all arrivals until it runs; without the flag, each message of a
        // burst would post its own.
        if (!arrivalsPosted) {
            arrivalsPosted = true;
            QMetaObject::invokeMethod(this, &BaseChatWnd::showSomeArrivals, Qt::QueuedConnection);
        }
    }
    event->Release();
}

namespace {
// Arrivals written in one turn at most: enough that a burst goes at the
// engine's pace, few enough that their layout keeps the turn short.
constexpr std::size_t kArrivalsPerTurn = 200;
}  // namespace

// Writes a limited share of the queue and posts itself again for the rest, so the window can
// handle input and painting in between: 450 waiting messages take three turns of 200, 200 and 50.
void BaseChatWnd::showSomeArrivals()
{
    // Lowered before writing, so that an arrival taken in meanwhile can post the next turn; the
    // test below then sees the flag up and does not post a second one.
    arrivalsPosted = false;
    writeArrivals(std::min(arrivals.size(), kArrivalsPerTurn));
    if (!arrivals.empty() && !arrivalsPosted) {
        arrivalsPosted = true;
        QMetaObject::invokeMethod(this, &BaseChatWnd::showSomeArrivals, Qt::QueuedConnection);
    }
}

// Writes the whole queue at once, for callers about to write something that must come after it. A
// turn still posted then finds the queue empty and does nothing.
void BaseChatWnd::showArrivals()
{
    writeArrivals(arrivals.size());
}

void BaseChatWnd::writeArrivals(std::size_t count)
{
    // Writing can lead back here, for instance through the view's write hook. Such a call must
    // return at once, or it would write later messages in the middle of the current one and nest a
    // second batch in the first.
    if (writingArrivals || count == 0)
        return;
    writingArrivals = true;
    if (chatView)
        chatView->beginBatch();
    for (std::size_t i = 0; i < count && !arrivals.empty(); ++i) {
        // Taken out of the queue before it is shown, so whatever appendMessage sets off finds only
        // messages not yet written.
        MsgInfo shown = std::move(arrivals.front());
        arrivals.pop_front();
        appendMessage(&shown);
    }
    if (chatView)
        chatView->endBatch();
    writingArrivals = false;
}

// A successful login makes the send error tip pointless: it is removed for good and the pointer
// cleared, which is how showSendError knows to load a new one.
void BaseChatWnd::slotNetSucceed(CMsgBase* event)
{
    if (event)
        event->Release();
    if (sendErrorTip) {
        if (auto* area = findChild<QVBoxLayout*>("chatArea"))
            area->removeWidget(sendErrorTip);
        delete sendErrorTip;
        sendErrorTip = nullptr;
    }
}

void BaseChatWnd::slotViewImage(std::string msgId)
{
    engine->OpenPicture(msgId);
}

void BaseChatWnd::showFileState(BaseChatBrowser& view, const MsgInfo& msg, bool picture)
{
    // As the store has it, in a window opened at any time; what comes later
    // is told. A file there is shown already.
    const std::optional<MsgFileState> state = chatEngine()->ShownMsgFile(msg);
    // No state means there is nothing to tell, and a file already there needs no words after the
    // message.
    if (state && *state != MsgFileState::kThere)
        view.showMsgFile(msg.msgid, msg.voicepath, picture, *state);
}

void BaseChatWnd::resizeEvent(QResizeEvent* event)
{
    BaseWindow::resizeEvent(event);
    // The title is cut to the window's width less 350 pixels: a window 800 wide leaves it 450.
    // Below 350 the limit is held at 0, as a width must not be negative.
    if (btnTitle)
        btnTitle->setText(
            btnTitle->fontMetrics().elidedText(windowTitle(), Qt::ElideRight, std::max(width() - 350, 0)));
}

bool BaseChatWnd::eventFilter(QObject* watched, QEvent* event)
{
    // Typing can start as soon as the window becomes active. The event is not swallowed; the base
    // class still gets it and decides the result.
    if (watched == this && event->type() == QEvent::WindowActivate && inputEdit)
        inputEdit->setFocus();
    return BaseWindow::eventFilter(watched, event);
}
