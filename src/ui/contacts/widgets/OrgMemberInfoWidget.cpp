/*
 * Shows a member's profile card and keeps it in the registry shared by the profile windows. Cards
 * are reached through open, which brings an existing one forward or builds and registers a new
 * one; the destructor takes the entry out again. The fields are filled from the contacts engine
 * and can then be overwritten from a business card.
 */
#include "ui/contacts/widgets/OrgMemberInfoWidget.h"

#include <QLineEdit>
#include <QTextEdit>

#include "records/RoomUserOf.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/WndRegistry.h"

OrgMemberInfoWidget::OrgMemberInfoWidget(int orgid, int uid) : orgId(orgid), userId(uid)
{
    initWnd(":/wnd/orgmemberinfo.xml");
    CmsMemberInfoEx member;
    contactsEngine()->GetMemberInfo(orgid, uid, member);
    setAvatarFile(member.photourllocalstore);
    setField("titleName", QString::fromStdString(MemberShownName(member)));
    setField("textSex", member.sex == 1 ? QStringLiteral("女") : QStringLiteral("男"));
    setField("textPosition", QString::fromStdString(member.position));
    setField("textTel", QString::fromStdString(member.telphone));
    setField("textMobile", maskedMobile(member.mobile, member.open_mobile));
    setField("textEmail", QString::fromStdString(member.email));
    if (auto* sign = findChild<QTextEdit*>("textSign"))
        sign->setPlainText(QString::fromStdString(member.signature));
    setWindowTitle(QString::fromStdString(MemberShownName(member)) + tr("的资料"));
}

// The key must be built as in open, or the registry would keep an entry for a card that is gone.
OrgMemberInfoWidget::~OrgMemberInfoWidget()
{
    Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true)->remove(std::to_string(userId));
}

// The uid alone is the key, so a member of two organisations has one card, showing the
// organisation it was first opened with.
BaseInfoWnd* OrgMemberInfoWidget::open(int orgid, int uid)
{
    const std::string key = std::to_string(uid);
    auto* registry = Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true);
    if (QWidget* open = registry->activate(key))
        return static_cast<BaseInfoWnd*>(open);
    auto* card = new OrgMemberInfoWidget(orgid, uid);
    registry->add(key, card);
    card->show();
    return card;
}

// Sex and telephone keep what the constructor put there.
void OrgMemberInfoWidget::setMemberInfo(const CardInfo& card)
{
    setAvatarFile(card.icon_path);
    const std::string name = CardShownName(card);
    setField("titleName", QString::fromStdString(name));
    setField("textPosition", QString::fromStdString(card.position));
    setField("textMobile", QString::fromStdString(card.mobile));
    setField("textEmail", QString::fromStdString(card.email));
    if (auto* sign = findChild<QTextEdit*>("textSign"))
        sign->setPlainText(QString::fromStdString(card.signature));
    setWindowTitle(QString::fromStdString(name) + tr("的资料"));
}

// A name the layout does not have is passed over silently.
void OrgMemberInfoWidget::setField(const char* name, const QString& text)
{
    if (auto* edit = findChild<QLineEdit*>(name)) {
        edit->setText(text);
        // setText leaves the cursor at the end; moving it back shows the start of a long text.
        edit->setCursorPosition(0);
    }
}

void OrgMemberInfoWidget::on_btnToChat_clicked()
{
    if (ContactsWindows* windows = contactsWindows())
        windows->openSingleChat(std::to_string(userId), orgId);
}
