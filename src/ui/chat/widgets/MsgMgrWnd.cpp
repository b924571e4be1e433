/*
 * Browses stored messages by conversation, with a list of rooms on the left and the chosen room's
 * records on the right. A tab press or openPage leads to showPage, which refills the list when the
 * tab changes and picks a row; the row change then loads that room's messages into the browser.
 * Rows carry raw pointers to records, and those point into conversations, so both must outlive the
 * rows. shownRoom names the room on view and lets the queued engine events touch only its
 * messages, while a person's new name applies whichever room is shown.
 */
#include "ui/chat/widgets/MsgMgrWnd.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>

#include "chatcore/Jid.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ContactsItemDelegate.h"
#include "ui/chat/widgets/MsgRecordBrowser.h"
#include "engine/CMsgBase.h"
#include "engine/CMsgEvents.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"

MsgMgrWnd::MsgMgrWnd()
{
    initUi();
    chatEngine()->GetSessionList(conversations);
    // Without an event source nothing is connected and the pages stay as loaded. Connections are
    // queued, so a handler runs later from the event loop and has to release the event it was
    // handed.
    if (IMEventHandler* events = heardBridge.listenTo(BaseChatWnd::events())) {
        for (auto signal : {&IMEventHandler::sendTimeOut, &IMEventHandler::recvSingleChatBack,
                            &IMEventHandler::recvRoomChatBack, &IMEventHandler::recvPeerRead})
            connect(events, signal, this, &MsgMgrWnd::msgHandler_delivery, Qt::QueuedConnection);
        connect(events, &IMEventHandler::personNamed, this, &MsgMgrWnd::msgHandler_personNamed, Qt::QueuedConnection);
        connect(events, &IMEventHandler::msgFile, this, &MsgMgrWnd::msgHandler_msgFile, Qt::QueuedConnection);
    }
}

MsgMgrWnd::~MsgMgrWnd()
{
    // The records belong to this window, not to the list items, so they are deleted here.
    clearList();
    if (Singleton<MsgMgrWnd>::getInstance(false) == this)
        Singleton<MsgMgrWnd>::releaseInstance();
}

void MsgMgrWnd::initUi()
{
    setWindowTitle(tr("消息管理器"));
    loadWnd(":/wnd/msgmgr.xml", false);
    viewForm = loadUi(":/ui/msgmgrview.ui");
    if (viewForm) {
        labelTip = viewForm->findChild<QLabel*>("labelTip");
        textBrowser = new MsgRecordBrowser();
        textBrowser->setObjectName("textBrowser");
        // A double-clicked picture opens as in its chat window: its file
        // fetched whole, or asked again.
        connect(textBrowser, &BaseChatBrowser::viewImage, this,
                [](std::string msgId) { chatEngine()->OpenPicture(msgId); });
        if (auto* top = qobject_cast<QBoxLayout*>(viewForm->layout()))
            top->insertWidget(1, textBrowser);
    }
    if (auto* page = findChild<QBoxLayout*>("pageLayout")) {
        auto* splitter = new QSplitter();
        listWidget = new QListWidget();
        listWidget->setObjectName("listWidget");
        listWidget->setItemDelegate(new ContactsItemDelegate(listWidget));
        // A face drawn before its picture was read is drawn again once it is.
        connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, listWidget->viewport(),
                QOverload<>::of(&QWidget::update));
        splitter->addWidget(listWidget);
        if (viewForm)
            splitter->addWidget(viewForm);
        splitter->setHandleWidth(1);
        // Collapsing is set per index, so this has to follow the adding of the widgets.
        for (int i = 0; i < splitter->count(); ++i)
            splitter->setCollapsible(i, false);
        splitter->setStretchFactor(1, 1);
        // Only the list gets a starting width; the stretch factor above gives the message side the
        // room gained when the window widens.
        splitter->setSizes({156});
        page->addWidget(splitter);
    }
    // Slots such as on_listWidget_currentItemChanged are matched by object name, so the list must
    // already be named and inside the window.
    QMetaObject::connectSlotsByName(this);
}

void MsgMgrWnd::clearList()
{
    if (listWidget) {
        // Clearing would otherwise announce a change of current row and run the slot that reloads
        // the browser. The rows go before the records they point to.
        const QSignalBlocker block(listWidget);
        listWidget->clear();
    }
    for (CONTACTSSTRUCT* r : records)
        delete r;
    records.clear();
}

void MsgMgrWnd::fill(int roomType)
{
    AvatarCache* cache = Singleton<AvatarCache>::getInstance();
    for (RoomInfo& room : conversations) {
        if (room.roomtype != roomType)
            continue;
        auto* record = new CONTACTSSTRUCT;
        // Points at the element itself, not a copy: conversations must not be refilled or
        // reordered while rows exist.
        record->room = &room;
        if (roomType == 2 && !room.roomheadappear.empty())
            record->picture =
                &cache->getAvatar(static_cast<int>(chatcore::jid::uidNumber(room.roomid)), room.roomheadappear);
        records.push_back(record);
        auto* item = new QListWidgetItem(listWidget);
        item->setSizeHint(QSize(0, 30));
        item->setData(Qt::UserRole, QVariant::fromValue(record));
    }
}

void MsgMgrWnd::showPage(int tabIndex, const std::string& roomid)
{
    if (!listWidget)
        return;
    // The same tab asked again keeps its rows; only the choice of row below is made anew.
    if (tabIndex != currentTab) {
        currentTab = tabIndex;
        clearList();
        // Room types by tab: tab 0 lists type 2, tab 1 type 3 and tab 2 type 5.
        static const int types[] = {2, 3, 5};
        if (tabIndex >= 0 && tabIndex < 3)
            fill(types[tabIndex]);
    }
    if (labelTip)
        labelTip->clear();
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < listWidget->count() && !chosen; ++i) {
        QListWidgetItem* item = listWidget->item(i);
        auto* record = item->data(Qt::UserRole).value<CONTACTSSTRUCT*>();
        // An empty id takes the first row. An id not in the list leaves chosen null, which empties
        // the message view.
        if (roomid.empty() || (record && record->room->roomid == roomid))
            chosen = item;
    }
    // Setting the row that is already current sends no signal, so the slot is called directly.
    // This reloads a room chosen again, and clears the old messages when the new tab has no rows
    // and both sides are null.
    if (chosen == listWidget->currentItem())
        on_listWidget_currentItemChanged(chosen, chosen);
    else
        listWidget->setCurrentItem(chosen);
}

void MsgMgrWnd::openPage(int tabIndex, const std::string& roomid)
{
    if (tabIndex < 0 || tabIndex > 2)
        return;
    // Remembered even if the room is not in the list, so a later press of this tab looks for it
    // again.
    tabIds[tabIndex] = roomid;
    showPage(tabIndex, roomid);
    static const char* const names[] = {"btnContacts", "btnGroup", "btnAnnounce"};
    // setChecked does not emit a press, so the page is not loaded a second time through the tab
    // slot.
    if (auto* button = findChild<QAbstractButton*>(names[tabIndex]))
        button->setChecked(true);
}

void MsgMgrWnd::on_tabGroup_buttonPressed(int id)
{
    // QButtonGroup numbers its buttons from -2 downwards when no ids are given: -2 becomes tab 0,
    // -3 tab 1 and -4 tab 2. An id of -5 gives 3 and is ignored.
    const int t = std::abs(id + 2);
    if (t <= 2)
        showPage(t, tabIds[t]);
}

void MsgMgrWnd::appendRecord(const MsgInfo& msg)
{
    textBrowser->appendHeader(msg.fromuid, senderNameOf(*chatEngine(), msg), msg.msgdate);
    switch (shownAs(msg.msgtype)) {
    case Shown::Text:
        textBrowser->appendText(msg);
        break;
    case Shown::Picture:
        textBrowser->appendPicture(msg);
        BaseChatWnd::showFileState(*textBrowser, msg, true);
        break;
    case Shown::Card:
        textBrowser->appendCard(msg);
        break;
    case Shown::FileSent:
        textBrowser->appendFile(msg, true);
        break;
    case Shown::FileReceived:
    case Shown::RoomFileReceived:
        textBrowser->appendFile(msg, false);
        break;
    // The manager's pages leave voice messages out.
    case Shown::Voice:
    case Shown::Nothing:
        break;
    }
    // Marked as the chat window marks it, and followed as it is.
    if (msg.msgstate == MSGSTATE_SENDING || msg.msgstate == MSGSTATE_TIMEOUT) {
        // Noted before its state is shown. A timed-out message is marked undelivered at once; one
        // still being sent waits for msgHandler_delivery.
        textBrowser->noteOwnMessage(msg.msgid);
        if (msg.msgstate == MSGSTATE_TIMEOUT)
            textBrowser->showDelivery(msg.msgid, false);
    }
    textBrowser->endMessage();
}

void MsgMgrWnd::on_listWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    if (!textBrowser)
        return;
    // What was kept about the previous room's messages goes together with its text, so later
    // events find nothing of it here.
    textBrowser->objectTracker().forget();
    textBrowser->forgetOwnMessages();
    textBrowser->clear();
    // Cleared before the early returns: with no room on view the event handlers' room test fails
    // for every id.
    shownRoom.clear();
    if (!current)
        return;
    auto* record = current->data(Qt::UserRole).value<CONTACTSSTRUCT*>();
    if (!record)
        return;
    const RoomInfo& room = *record->room;
    shownRoom = room.roomid;
    std::list<MsgInfo> page;
    int total = 0;
    if (chatEngine()->GetRoomMsgPage(room.roomid, 60, 1, page, total)) {
        // Walked from the back, so the last message of the fetched page stands at the top of the
        // view.
        for (auto it = page.rbegin(); it != page.rend(); ++it)
            appendRecord(*it);
    }
    QString text = QString::fromStdString(room.roomname) + tr("的消息记录");
    // Each tab remembers its last room for the next press, and words its title differently: for a
    // room X, "与X的消息记录", "在X的消息记录" or "X的公告记录".
    if (currentTab == 0) {
        tabIds[0] = room.roomid;
        text = tr("与") + text;
    } else if (currentTab == 1) {
        tabIds[1] = room.roomid;
        text = tr("在") + text;
    } else if (currentTab == 2) {
        tabIds[2] = room.roomid;
        text = QString::fromStdString(room.roomname) + tr("的公告记录");
    }
    if (labelTip)
        labelTip->setText(text);
}

void MsgMgrWnd::msgHandler_delivery(CMsgBase* event)
{
    if (textBrowser && event)
        BaseChatWnd::showDeliveryIn(
            textBrowser, event, [this](const std::string& roomid) { return !roomid.empty() && roomid == shownRoom; });
    // Released even when there is no browser to show it in, as the event was handed over with the
    // signal.
    if (event)
        event->Release();
}

void MsgMgrWnd::msgHandler_personNamed(CMsgBase* event)
{
    // The cast gives null for a null event or one of another kind; the latter is still released
    // below.
    if (auto* named = dynamic_cast<CMsgPersonNamed*>(event)) {
        if (textBrowser)
            textBrowser->renameSender(named->uid, BaseChatWnd::shownNameOf(named->uid));
    }
    if (event)
        event->Release();
}

void MsgMgrWnd::msgHandler_msgFile(CMsgBase* event)
{
    BaseChatWnd::showToldFile(textBrowser, event,
                              [this](const std::string& roomid) { return !roomid.empty() && roomid == shownRoom; });
    if (event)
        event->Release();
}

void MsgMgrWnd::on_btnDel_clicked()
{}
