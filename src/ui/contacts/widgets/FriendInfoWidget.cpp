/*
 * Shows a friend's details as read once from the contacts engine, and lets the user star him or
 * start a chat. open() keeps one card per uid by asking the registry first, and the destructor
 * takes the uid out again so that the next open() builds a new card. After construction only the
 * name is refreshed, through followName().
 */
#include "ui/contacts/widgets/FriendInfoWidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <cstdlib>

#include "chatcore/Jid.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/widgets/RosterTreeUI.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/WndRegistry.h"

FriendInfoWidget::FriendInfoWidget(const std::string& uid) : userId(uid)
{
    initWnd(":/wnd/friendinfo.xml");
    RosterInfo roster;
    contactsEngine()->GetFriendInfo(static_cast<int>(chatcore::jid::uidNumber(uid)), roster);
    setAvatarFile(roster.photourllocalstore);
    showName(roster.displayname);
    // The directory's number, as the member card and the own card read it:
    // 1 is female. Nothing when nobody gave one.
    if (auto* sex = findChild<QLineEdit*>("textSex"))
        sex->setText(roster.sex.empty() ? QString() : roster.sex == "1" ? QStringLiteral("女") : QStringLiteral("男"));
    if (auto* mobile = findChild<QLineEdit*>("textMobile"))
        mobile->setText(QString::fromStdString(roster.mobile));
    if (auto* sign = findChild<QTextEdit*>("textSign"))
        sign->setPlainText(QString::fromStdString(roster.remark));
}

void FriendInfoWidget::showName(const std::string& shown)
{
    if (auto* name = findChild<QLineEdit*>("titleName")) {
        name->setText(QString::fromStdString(shown));
        // Puts the cursor at the start so that a name too long for the field shows its beginning.
        name->setCursorPosition(0);
    }
    setWindowTitle(QString::fromStdString(shown) + tr("的资料"));
}

void FriendInfoWidget::followName(const std::string& uid, const std::string& name)
{
    // Asks for the registry without creating one, since no registry means no open card.
    auto* registry = Singleton<WndRegistry<BaseInfoWnd>>::getInstance(false);
    // The registry holds cards of the base type, so the cast filters out those of another class.
    // An empty name leaves the shown one in place.
    if (auto* card = registry ? qobject_cast<FriendInfoWidget*>(registry->find(uid)) : nullptr; card && !name.empty())
        card->showName(name);
}

FriendInfoWidget::~FriendInfoWidget()
{
    Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true)->remove(userId);
}

BaseInfoWnd* FriendInfoWidget::open(const std::string& uid)
{
    auto* registry = Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true);
    // The card found may be of another BaseInfoWnd class, which is why the base type is returned.
    if (QWidget* open = registry->activate(uid))
        return static_cast<BaseInfoWnd*>(open);
    auto* card = new FriendInfoWidget(uid);
    // Registered under the same uid that the destructor removes.
    registry->add(uid, card);
    card->show();
    return card;
}

void FriendInfoWidget::on_btnStar_clicked()
{
    auto* star = findChild<QPushButton*>("btnStar");
    // A checkable button has already toggled when clicked arrives, so isChecked() is the wanted
    // state. Without a main tree nothing is changed.
    if (RosterTreeUI* tree = RosterTreeUI::mainTree())
        tree->setStar(userId, star && star->isChecked());
}

void FriendInfoWidget::on_btnToChat_clicked()
{
    // Without a ContactsWindows object the click does nothing.
    if (ContactsWindows* windows = contactsWindows())
        windows->openSingleChat(userId, 0);
}
