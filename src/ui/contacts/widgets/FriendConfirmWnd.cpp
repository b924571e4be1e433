/*
 * Reads the pending friend requests and organisation invitations once, on construction, and builds
 * a list row for each. The two kinds are answered differently: a friend row's answer is passed on
 * as this window's own signal, while an invitation's answer goes straight to the contacts engine.
 * State changes travel the other way, from newFriendStateChange to the friend rows.
 */
#include "ui/contacts/widgets/FriendConfirmWnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QListWidget>
#include <QStackedWidget>

#include <cstdlib>

#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/widgets/FriendCfmItemWidget.h"
#include "ui/contacts/widgets/OrgCfmItemWidget.h"
#include "ui/shell/logic/Singleton.h"

FriendConfirmWnd::FriendConfirmWnd()
{
    // Both lists must be filled before the loops below turn them into rows.
    contactsEngine()->GetSubAskList(requests);
    contactsEngine()->GetOrgInviteList(invites);
    setWindowTitle(QStringLiteral("新好友验证"));
    loadWnd(QStringLiteral(":/wnd/newFriendconfirm.xml"), true);
    stackedWidget = findChild<QStackedWidget*>("stackedWidget");
    listFirendCfms = findChild<QListWidget*>("listFirendCfms");
    listOrgCfms = findChild<QListWidget*>("listOrgCfms");
    if (stackedWidget)
        stackedWidget->setCurrentIndex(0);
    if (listFirendCfms) {
        for (const SubAskData& request : requests)
            addRequestRow(request);
    }
    if (listOrgCfms) {
        for (const OrgInvitedInfo& invite : invites)
            addInviteRow(invite);
    }
}

FriendConfirmWnd::~FriendConfirmWnd()
{
    // Another instance must not release the registered one.
    if (Singleton<FriendConfirmWnd>::getInstance(false) == this)
        Singleton<FriendConfirmWnd>::releaseInstance();
}

void FriendConfirmWnd::addRequestRow(const SubAskData& request)
{
    auto* item = new QListWidgetItem;
    // The list sizes a row by its item's hint and not by the widget placed on it, so the height is
    // given here.
    item->setSizeHint(QSize(400, 135));
    const QString key = QString::fromStdString(request.fromuid);
    // The item carries the uid as well as the row, so scrollToRequest can search without touching
    // the row widgets.
    item->setData(Qt::UserRole, key);
    listFirendCfms->addItem(item);
    auto* row = new FriendCfmItemWidget;
    row->setKey(key);
    row->setName(QString::fromStdString(request.fromname));
    row->setPicture(QPixmap(QStringLiteral(":/Res/Avatar/118.png")));
    row->setGreeting(QString::fromStdString(request.fromecho));
    // The item must already be in the list, or the widget would not be attached; from here on the
    // list owns the row.
    listFirendCfms->setItemWidget(item, row);
    // Signal to signal: the window only relays the answer, and whoever listens to it acts on the
    // request.
    connect(row, &FriendCfmItemWidget::acceptCfm, this, &FriendConfirmWnd::acceptCfm);
    connect(row, &FriendCfmItemWidget::rejectCfm, this, &FriendConfirmWnd::rejectCfm);
    // One signal reaches all friend rows, and each compares the uid with its own key.
    connect(this, &FriendConfirmWnd::newFriendStateChange, row, &FriendCfmItemWidget::slotNewFriendStateChange);
}

void FriendConfirmWnd::addInviteRow(const OrgInvitedInfo& invite)
{
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(400, 135));
    item->setData(Qt::UserRole, QString::fromStdString(invite.orgid));
    listOrgCfms->addItem(item);
    auto* row = new OrgCfmItemWidget;
    // An invitation is answered with both ids, so the row keeps the pair and hands it back in its
    // signals.
    row->setKeys(QString::fromStdString(invite.orgid), QString::fromStdString(invite.grpid));
    row->setPicture(QPixmap(QStringLiteral(":/Res/Avatar/118.png")));
    row->setText(QString::fromStdString(invite.from.realname), QString::fromStdString(invite.orgname));
    listOrgCfms->setItemWidget(item, row);
    connect(row, &OrgCfmItemWidget::acceptCfm, this, &FriendConfirmWnd::slotOrgAcceptCfm);
    connect(row, &OrgCfmItemWidget::rejectCfm, this, &FriendConfirmWnd::slotOrgRejectCfm);
}

void FriendConfirmWnd::slotAddNewFriend(SubAskData request)
{
    // Recorded even when the form has no list to show it in.
    requests.push_back(request);
    if (listFirendCfms)
        addRequestRow(request);
}

void FriendConfirmWnd::on_tabBar_buttonPressed(int id)
{
    auto* group = findChild<QButtonGroup*>("tabBar");
    if (group && group->button(id))
        group->button(id)->setChecked(true);
    // Automatic button ids run -2, -3 and so on, giving pages 0, 1 and so on: id -3 becomes
    // abs(-1) = 1.
    if (stackedWidget)
        stackedWidget->setCurrentIndex(std::abs(id + 2));
}

void FriendConfirmWnd::slotOrgAcceptCfm(const QString& orgid, const QString& grpid)
{
    contactsEngine()->ConfirmOrgInvite(orgid.toStdString(), grpid.toStdString(), true);
}

void FriendConfirmWnd::slotOrgRejectCfm(const QString& orgid, const QString& grpid)
{
    contactsEngine()->ConfirmOrgInvite(orgid.toStdString(), grpid.toStdString(), false);
}

void FriendConfirmWnd::scrollToRequest(const std::string& uid)
{
    if (!listFirendCfms)
        return;
    const QString key = QString::fromStdString(uid);
    for (int i = 0; i < listFirendCfms->count(); ++i) {
        // The first match wins; an unknown uid leaves the list where it is.
        if (listFirendCfms->item(i)->data(Qt::UserRole).toString() == key) {
            listFirendCfms->scrollToItem(listFirendCfms->item(i));
            return;
        }
    }
}
