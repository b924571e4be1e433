/*
 * Lists a room's latest bulletins and shows the selected one in full. open() finds or makes the
 * window, and loadBulletins() then fills the rows; selecting the first one leads to the slot that
 * writes its body and date. Each row carries a bare pointer to a record, which in turn points into
 * the bulletins list, so both must outlive the rows. Events about names and files arrive queued
 * and are released by their handlers.
 */
#include "ui/chat/widgets/AnnounceMgrWnd.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "engine/CMsgEvents.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/BulletinItemDelegate.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/OwnedPainter.h"
#include "ui/shell/logic/IMEventHandler.h"

namespace {
WndRegistry<AnnounceMgrWnd>* managers = nullptr;
}

// With create false the answer may be null, so a lookup or a closing window does not make a
// registry just to find it empty.
WndRegistry<AnnounceMgrWnd>* AnnounceMgrWnd::registry(bool create)
{
    if (!managers && create)
        managers = new WndRegistry<AnnounceMgrWnd>();
    return managers;
}

AnnounceMgrWnd* AnnounceMgrWnd::open(const RoomInfo& info)
{
    WndRegistry<AnnounceMgrWnd>* r = registry(true);
    if (QWidget* existing = r->activate(info.roomid))
        return qobject_cast<AnnounceMgrWnd*>(existing);
    auto* wnd = new AnnounceMgrWnd(info);
    r->add(info.roomid, wnd);
    wnd->show();
    // Filling waits until the window is built and registered; the constructor alone leaves the
    // list empty.
    wnd->loadBulletins();
    return wnd;
}

AnnounceMgrWnd* AnnounceMgrWnd::open(const std::string& roomid)
{
    // An open window is looked for first, which spares the engine lookup. If the engine does not
    // know the room, the id alone still serves as registry key and for reading the messages.
    if (WndRegistry<AnnounceMgrWnd>* r = registry(false)) {
        if (QWidget* existing = r->activate(roomid))
            return qobject_cast<AnnounceMgrWnd*>(existing);
    }
    RoomInfo info;
    if (!chatEngine()->GetRoomInfo(roomid, info))
        info.roomid = roomid;
    return open(info);
}

AnnounceMgrWnd::AnnounceMgrWnd(const RoomInfo& info) : BaseWindow(nullptr), room(info)
{
    registerRoomRecords();
    loadWnd(":/wnd/announcemgr.xml", true);
    const QString title = "公告-" + QString::fromStdString(room.roomname);
    if (auto* label = findChild<QLabel*>("labelTitle")) {
        label->setText(title);
        label->adjustSize();
    }
    setWindowTitle(title);
    listWidget = findChild<QListWidget*>("listWidget");
    if (listWidget)
        listWidget->setItemDelegate(ownedPainter(new BulletinItemDelegate(), listWidget));
    btnDate = findChild<QPushButton*>("btnDate");
    textBrowser = new ChatBrowser();
    textBrowser->setObjectName("textBrowser");
    // Either branch gives the browser a Qt parent, which then deletes it; without a layout it
    // would otherwise belong to nobody.
    if (auto* area = findChild<QBoxLayout*>("textArea"))
        area->insertWidget(1, textBrowser);
    else
        textBrowser->setParent(this);
    // A double-clicked picture opens as in a chat window: its file fetched
    // whole, or asked again.
    connect(textBrowser, &BaseChatBrowser::viewImage, this,
            [](std::string msgId) { chatEngine()->OpenPicture(msgId); });
    if (IMEventHandler* events = heardBridge.listenTo(BaseChatWnd::events())) {
        connect(events, &IMEventHandler::personNamed, this, &AnnounceMgrWnd::msgHandler_personNamed,
                Qt::QueuedConnection);
        connect(events, &IMEventHandler::msgFile, this, &AnnounceMgrWnd::msgHandler_msgFile, Qt::QueuedConnection);
    }
}

void AnnounceMgrWnd::msgHandler_msgFile(CMsgBase* event)
{
    BaseChatWnd::showToldFile(textBrowser, event, [this](const std::string& roomid) { return roomid == room.roomid; });
    // Released whether or not the event concerned this window, since the handler is done with it
    // on either path.
    if (event)
        event->Release();
}

void AnnounceMgrWnd::msgHandler_personNamed(CMsgBase* event)
{
    if (auto* named = dynamic_cast<CMsgPersonNamed*>(event); named && listWidget) {
        const QString shown = BaseChatWnd::shownNameOf(named->uid);
        for (int i = 0; i < listWidget->count(); ++i) {
            auto* record = listWidget->item(i)->data(Qt::UserRole).value<BULLETINITEMSTRUCT*>();
            // The record is changed behind the list's back, as the row stores only its pointer. No
            // item data changes, so the viewport has to be told to repaint once the loop is
            // through.
            if (record && record->msg && record->msg->fromuid == named->uid)
                record->sender = shown;
        }
        listWidget->viewport()->update();
    }
    if (event)
        event->Release();
}

AnnounceMgrWnd::~AnnounceMgrWnd()
{
    if (WndRegistry<AnnounceMgrWnd>* r = registry(false))
        r->remove(room.roomid);
    if (listWidget) {
        // The rows go first: clearing them reports a selection change.
        QList<BULLETINITEMSTRUCT*> records;
        // The pointers are gathered first because the rows are the only place that holds them.
        // They are deleted only after clear(), since the selection slot it can set off still reads
        // a record and its message.
        for (int i = 0; i < listWidget->count(); ++i)
            records.append(listWidget->item(i)->data(Qt::UserRole).value<BULLETINITEMSTRUCT*>());
        listWidget->clear();
        qDeleteAll(records);
    }
}

void AnnounceMgrWnd::loadBulletins()
{
    if (!listWidget)
        return;
    int total = 0;
    ChatEngine* engine = chatEngine();
    engine->GetRoomMsgPage(room.roomid, 10, 1, bulletins, total);
    // By reference, because the record keeps the element's address; a std::list does not move its
    // elements. Run this once per window: rows are added to those already there, and their records
    // depend on the list staying as it is.
    for (MsgInfo& msg : bulletins) {
        auto* record = new BULLETINITEMSTRUCT;
        record->msg = &msg;
        record->time = QString::fromStdString(engine->GetDisplayTime(msg.msgdate));
        record->sender = QString::fromStdString(senderNameOf(*engine, msg));
        auto* row = new QListWidgetItem(listWidget);
        row->setData(Qt::UserRole, QVariant::fromValue(record));
    }
    // Selecting the first row is what brings up its text; with no bulletins the view stays empty.
    if (listWidget->count() > 0)
        listWidget->setCurrentRow(0);
}

void AnnounceMgrWnd::on_listWidget_itemSelectionChanged()
{
    if (!listWidget || !textBrowser)
        return;
    // Cleared before the row is checked, so losing the selection empties the view, while the date
    // button keeps its last text.
    textBrowser->clear();
    QListWidgetItem* row = listWidget->currentItem();
    auto* record = row ? row->data(Qt::UserRole).value<BULLETINITEMSTRUCT*>() : nullptr;
    if (!record || !record->msg)
        return;
    const MsgInfo& msg = *record->msg;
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
    // A bulletin's voice and files show nothing here.
    case Shown::Voice:
    case Shown::FileSent:
    case Shown::FileReceived:
    case Shown::RoomFileReceived:
    case Shown::Nothing:
        break;
    }
    // Reached for every kind of message, so a voice or file bulletin still shows its date above an
    // empty view.
    if (btnDate)
        btnDate->setText(QString::fromStdString(msg.msgdate));
}

void AnnounceMgrWnd::on_listWidget_customContextMenuRequested(const QPoint&)
{}
