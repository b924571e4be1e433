#include "ui/shell/widgets/MsgRemindWnd.h"

#include <QApplication>
#include <QScreen>
#include <QListWidget>
#include <QTimer>

#include "chatcore/Jid.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/ShellEngine.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/MsgRemindItemDelegate.h"
#include "ui/shell/widgets/ShellWindows.h"

namespace {
QString keyOf(const std::string& roomid)
{
    return QString::fromStdString(roomid);
}
}  // namespace

MsgRemindWnd::MsgRemindWnd() : BaseWindow(nullptr)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::Tool);
    loadWnd(":/wnd/msgremind.xml", true);
    setWindowTitle(tr("提醒"));
    listMsgRemind = findChild<QListWidget*>("listMsgRemind");
    if (listMsgRemind) {
        listMsgRemind->setItemDelegate(new MsgRemindItemDelegate(this));
        listMsgRemind->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, this, &MsgRemindWnd::faceLoaded);
}

MsgRemindWnd::~MsgRemindWnd()
{
    if (listMsgRemind) {
        QAbstractItemDelegate* delegate = listMsgRemind->itemDelegate();
        listMsgRemind->setItemDelegate(nullptr);
        delete delegate;
    }
    if (Singleton<MsgRemindWnd>::getInstance(false) == this)
        Singleton<MsgRemindWnd>::releaseInstance();
}

const RemindEntry* MsgRemindWnd::entry(const QString& roomid) const
{
    auto it = entries.constFind(roomid);
    return it == entries.constEnd() ? nullptr : &it.value();
}

void MsgRemindWnd::addRemind(const RoomInfo& room, const QImage& picture, bool atTop)
{
    emit signalNewMsg();
    if (!listMsgRemind)
        return;
    QString key = keyOf(room.roomid);
    entries.insert(key, RemindEntry{room, picture});
    for (int row = 0; row < listMsgRemind->count(); ++row) {
        if (listMsgRemind->item(row)->data(Qt::UserRole).toString() == key) {
            QListWidgetItem* item = listMsgRemind->takeItem(row);
            listMsgRemind->insertItem(0, item);
            return;
        }
    }
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole, key);
    item->setSizeHint(QSize(0, 45));
    if (atTop)
        listMsgRemind->insertItem(0, item);
    else
        listMsgRemind->addItem(item);
}

void MsgRemindWnd::faceLoaded(int uid)
{
    // A row keeps its own copy of the face, taken when it was reported: one
    // that comes later is taken now. A refused one leaves the copy as it was.
    const QImage& face = Singleton<AvatarCache>::getInstance(true)->getAvatar(uid, std::string());
    if (face.isNull())
        return;
    bool taken = false;
    for (RemindEntry& entry : entries) {
        if (entry.room.roomtype == 2 && chatcore::jid::uidNumber(entry.room.roomid) == std::uint32_t(uid)) {
            entry.picture = face;
            taken = true;
        }
    }
    if (taken && listMsgRemind)
        listMsgRemind->viewport()->update();
}

void MsgRemindWnd::removeRemind(const std::string& roomid)
{
    if (!listMsgRemind)
        return;
    QString key = keyOf(roomid);
    for (int row = 0; row < listMsgRemind->count(); ++row) {
        if (listMsgRemind->item(row)->data(Qt::UserRole).toString() == key) {
            delete listMsgRemind->takeItem(row);
            entries.remove(key);
            fitRows();
            return;
        }
    }
}

bool MsgRemindWnd::fitRows()
{
    int rows = listMsgRemind ? listMsgRemind->count() : 0;
    if (rows == 0) {
        emit signalNoNewMsg();
        hide();
        return false;
    }
    RemindLayout layout = remindLayout(rows, QGuiApplication::primaryScreen()->availableGeometry());
    listMsgRemind->setFixedHeight(layout.listHeight);
    setFixedSize(layout.window.size());
    move(layout.window.topLeft());
    return true;
}

void MsgRemindWnd::openRemind(QListWidgetItem* item)
{
    QString key = item->data(Qt::UserRole).toString();
    auto it = entries.find(key);
    if (it == entries.end())
        return;
    RoomInfo& room = it->room;
    ShellWindows* windows = shellWindows();
    switch (room.roomtype) {
    case 2:
        if (windows)
            windows->openSingleChat(room.roomid);
        break;
    case 3:
        if (windows)
            windows->openGroupChat(room.roomid);
        break;
    case 5:
        if (windows)
            windows->openAnnounceMgr(room.roomid);
        if (room.unread > 0) {
            room.unread = 0;
            shellEngine()->MarkSessionRead(room.roomid);
        }
        break;
    default:
        break;
    }
}

void MsgRemindWnd::clearRows()
{
    listMsgRemind->clear();
    entries.clear();
}

void MsgRemindWnd::on_listMsgRemind_itemClicked(QListWidgetItem* item)
{
    openRemind(item);
    setUpdatesEnabled(false);
    QString key = item->data(Qt::UserRole).toString();
    delete listMsgRemind->takeItem(listMsgRemind->row(item));
    entries.remove(key);
    fitRows();
    setUpdatesEnabled(true);
    if (ShellWindows* windows = shellWindows())
        windows->refreshSessions();
}

void MsgRemindWnd::on_btnViewReminds_clicked()
{
    hide();
    for (int row = 0; row < listMsgRemind->count(); ++row)
        openRemind(listMsgRemind->item(row));
    clearRows();
    emit signalNoNewMsg();
}

void MsgRemindWnd::on_btnIgnoreReminds_clicked()
{
    hide();
    emit signalNoNewMsg();
    clearRows();
    if (ShellWindows* windows = shellWindows())
        windows->clearAllUnread();
}

void MsgRemindWnd::showTipWnd()
{
    if (fitRows()) {
        show();
        raise();
    }
    onIcon = true;
}

void MsgRemindWnd::slotMouseLeave()
{
    onIcon = false;
}

void MsgRemindWnd::hideTipWnd()
{
    if (!onIcon && mouseOutside)
        hide();
}

void MsgRemindWnd::enterEvent(QEvent*)
{
    mouseOutside = false;
    leaveHandled = false;
    emit signalMouseEnter();
}

void MsgRemindWnd::leaveEvent(QEvent*)
{
    if (mouseOutside)
        return;
    mouseOutside = true;
    if (!leaveHandled) {
        emit signalMouseLeave();
        QTimer::singleShot(500, this, &MsgRemindWnd::hideTipWnd);
        leaveHandled = true;
    }
}
