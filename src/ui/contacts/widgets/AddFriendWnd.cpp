/*
 * Offers two ways to a friend request, a member picked in the organisation tree or a typed mobile
 * number, and both end in a modal AddFriendVerifyWnd. Moving through the tree fills the detail
 * pane and shows either the add button or the friend mark. The selection slot and the add button
 * both resolve the current row through currentMember(), so they agree on who is chosen.
 */
#include "ui/contacts/widgets/AddFriendWnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <cstdlib>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"

AddFriendWnd::AddFriendWnd()
{
    // The form comes first: the findChild lookups below search among the widgets it creates.
    loadWnd(QStringLiteral(":/wnd/addfriend.xml"), true);
    setWindowTitle(QStringLiteral("添加好友"));
    tree.attach(this, false);
    tree.loadOrgs();
    if (auto* avatar = findChild<QLabel*>("labelAvatar"))
        avatar->setPixmap(QPixmap(QStringLiteral(":/Res/AddFriend/unselect.png")));
    if (auto* isFriend = findChild<QPushButton*>("btnIsFriend"))
        isFriend->hide();
    // No member is selected yet; the first one chosen enables the button.
    if (auto* add = findChild<QPushButton*>("btnAddOrgMemb"))
        add->setEnabled(false);
}

AddFriendWnd::~AddFriendWnd()
{
    // The singleton is released only when it is this very window, so destroying another instance
    // leaves the registered one alone.
    if (Singleton<AddFriendWnd>::getInstance(false) == this)
        Singleton<AddFriendWnd>::releaseInstance();
}

void AddFriendWnd::on_tabAddFriendGroup_buttonPressed(int id)
{
    auto* group = findChild<QButtonGroup*>("tabAddFriendGroup");
    if (group && group->button(id))
        group->button(id)->setChecked(true);
    // QButtonGroup numbers buttons without explicit ids from -2 downwards, so id -2 gives page 0
    // and id -3 gives abs(-1) = page 1.
    if (auto* stack = findChild<QStackedWidget*>("stackedWidget"))
        stack->setCurrentIndex(std::abs(id + 2));
}

const CmsMemberInfoEx* AddFriendWnd::currentMember() const
{
    QTreeWidget* widget = const_cast<OrgTreeUI&>(tree).treeWidget();
    QTreeWidgetItem* item = widget ? widget->currentItem() : nullptr;
    auto* record = item ? item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>() : nullptr;
    // Only a type 2 record may be cast to MEMBNODESTRUCT, so this test must stay ahead of the
    // cast. Other rows and an empty selection give null.
    if (!record || record->type != 2)
        return nullptr;
    return static_cast<MEMBNODESTRUCT*>(record)->member;
}

void AddFriendWnd::on_treeOrg_currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)
{
    const CmsMemberInfoEx* member = currentMember();
    // A row that is no member leaves the previous member's details on show; the add button then
    // does nothing, as it asks currentMember() again.
    if (!member)
        return;
    auto* add = findChild<QPushButton*>("btnAddOrgMemb");
    auto* isFriend = findChild<QPushButton*>("btnIsFriend");
    if (!memberChosen) {
        memberChosen = true;
        if (auto* info = findChild<QStackedWidget*>("stackedInfo"))
            info->setCurrentIndex(1);
        if (add)
            add->setEnabled(true);
    }
    if (auto* name = findChild<QLabel*>("labelName"))
        name->setText(QString::fromStdString(MemberShownName(*member)));
    if (auto* mobile = findChild<QLineEdit*>("textMobile"))
        mobile->setText(QString::fromStdString(member->mobile));
    if (auto* avatar = findChild<QLabel*>("labelAvatar")) {
        // The default person until the picture loader has read the member's
        // picture, and for good when it refuses it.
        avatar->setPixmap(QPixmap(QStringLiteral(":/Res/Avatar/118.png")));
        // Raised even when the new member has no picture, so that an older load still running is
        // dropped. If A takes ticket 1 and B then takes 2, A's late picture fails the test 1 == 2
        // and B's stays.
        const unsigned ticket = ++avatarLoads;
        if (!member->photourllocalstore.empty()) {
            QPointer<QLabel> label(avatar);
            PictureLoader::shared()->load(QString::fromStdString(member->photourllocalstore), kFacePictureBound,
                                          QSize(), Qt::KeepAspectRatio, this,
                                          [this, ticket, label](const QImage& picture) {
                                              if (ticket == avatarLoads && label && !picture.isNull())
                                                  label->setPixmap(QPixmap::fromImage(picture));
                                          });
        }
    }
    // Any state but 0 counts as a friend, and exactly one of the two buttons is made visible.
    const bool friendAlready = contactsEngine()->GetFriendState(std::to_string(member->uid)) != 0;
    if (add)
        add->setVisible(!friendAlready);
    if (isFriend)
        isFriend->setVisible(friendAlready);
}

void AddFriendWnd::on_btnAddOrgMemb_clicked()
{
    const CmsMemberInfoEx* member = currentMember();
    if (!member)
        return;
    // The request lives on this stack frame, which works because runModal returns only once the
    // dialog has ended.
    AddFriendVerifyWnd request(std::to_string(member->uid), this);
    request.setName(MemberShownName(*member));
    request.setMobile(member->mobile);
    request.setAvatar(member->photourllocalstore);
    runModal(&request);
}

void AddFriendWnd::on_btnAddMobile_clicked()
{
    auto* mobile = findChild<QLineEdit*>("editMobile");
    auto* name = findChild<QLineEdit*>("editName");
    if (!mobile)
        return;
    if (!isAddFriendMobile(mobile->text())) {
        InputTipWnd::showTip(QStringLiteral("手机号错误，请重新输入"), mobile, mobile->mapToGlobal(QPoint(0, 0)), 10000,
                             true);
        return;
    }
    // The empty key makes this a request by mobile number instead of by uid.
    AddFriendVerifyWnd request(std::string(), this);
    request.setMobile(mobile->text().toStdString());
    request.setName(name ? name->text().toStdString() : std::string());
    runModal(&request);
}
