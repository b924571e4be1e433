/*
 * Shows which friend is about to be deleted and turns the two buttons into accept or reject; the
 * deletion itself is left to the caller.
 */
#include "ui/contacts/widgets/DelFriendConfirmWnd.h"

#include <QBoxLayout>
#include <QLabel>

#include <cstdlib>

#include "chatcore/Jid.h"
#include "ui/shell/widgets/PortraitButton.h"

DelFriendConfirmWnd::DelFriendConfirmWnd(QWidget* parent) : BaseWindow(parent)
{
    loadWnd(QStringLiteral(":/wnd/delFrindConfirm.xml"), true);
    setWindowTitle(tr("删除好友"));
    // Created in code and put first in the form's user row. It is disabled because it only
    // displays the picture, and setAvatar relies on it existing without a test.
    btnPortrait = new PortraitButton(this);
    btnPortrait->setObjectName(QStringLiteral("btnPortrait"));
    btnPortrait->setEnabled(false);
    btnPortrait->setFixedSize(50, 50);
    if (auto* layout = findChild<QBoxLayout*>("userLayout"))
        layout->insertWidget(0, btnPortrait, 0, Qt::AlignTop);
}

DelFriendConfirmWnd::~DelFriendConfirmWnd() = default;

void DelFriendConfirmWnd::setName(const QString& name)
{
    if (auto* label = findChild<QLabel*>("labelName"))
        label->setText(name);
}

void DelFriendConfirmWnd::setAvatar(const std::string& uid)
{
    // The portrait is looked up by number, so the uid string is reduced to its numeric part first.
    btnPortrait->setAvatarById(static_cast<int>(chatcore::jid::uidNumber(uid)), true);
}

void DelFriendConfirmWnd::on_btnOK_clicked()
{
    accept();
}

void DelFriendConfirmWnd::on_btnCancel_clicked()
{
    reject();
}
