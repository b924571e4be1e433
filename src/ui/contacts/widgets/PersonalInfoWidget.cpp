/*
 * Shows the signed-in user's profile on a view page and lets it be changed on an edit page.
 * Switching the stacked widget drives the rest: its page-change slot refills the page from
 * ownProfile() and swaps the buttons. While editing, the change slots set one mask bit per field
 * plus the modified flag, and save() copies just the masked fields into the live profile before
 * handing it to the engine. Saving therefore has to come before the switch back to the view page,
 * which reads the profile again.
 */
#include "ui/contacts/widgets/PersonalInfoWidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/WndRegistry.h"

namespace {

// Returns a reference to the live profile, so save() changes it in place. With no signed-in user
// the callers share one static empty record instead of having to test for null.
UserInfo& ownProfile()
{
    static UserInfo empty;
    return currentUser ? currentUser->userInfo() : empty;
}

// A button the layout does not contain is passed over.
void showButton(QWidget* owner, const char* name, bool shown)
{
    if (auto* button = owner->findChild<QPushButton*>(name))
        button->setVisible(shown);
}

}  // namespace

// The key is taken once, at construction, so the destructor removes the entry of the same uid even
// if the current user has changed meanwhile.
PersonalInfoWidget::PersonalInfoWidget() : key(ownProfile().uid)
{
    // The layout has to be loaded first, since the lookups below find its child widgets by name. A
    // widget not found stays null, which is why later code tests each one.
    initWnd(":/wnd/personalinfo.xml");
    setWindowTitle(tr("我的资料"));
    stack = findChild<QStackedWidget*>("stackedWidget");
    editName = findChild<QLineEdit*>("editName");
    editTel = findChild<QLineEdit*>("editTel");
    editEmail = findChild<QLineEdit*>("editEmail");
    cbxSex = findChild<QComboBox*>("cbxSex");
    editBirthday = findChild<QDateEdit*>("editBirthday");
    editSign = findChild<QTextEdit*>("editSign");
    // The card starts on the view page without a page change, so the edit buttons are hidden here
    // by hand.
    showButton(this, "btnSave", false);
    showButton(this, "btnBack", false);
    if (editName)
        editName->setMaxLength(16);
    fillView();
}

PersonalInfoWidget::~PersonalInfoWidget()
{
    Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true)->remove(key);
}

// Keeps one card per uid: an open one is activated and returned, and a new one is registered
// before it is shown, so the next call finds it.
BaseInfoWnd* PersonalInfoWidget::openCard()
{
    const std::string key = ownProfile().uid;
    auto* registry = Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true);
    if (QWidget* open = registry->activate(key))
        return static_cast<BaseInfoWnd*>(open);
    auto* card = new PersonalInfoWidget;
    registry->add(key, card);
    card->show();
    return card;
}

void PersonalInfoWidget::setView(const char* name, const QString& text)
{
    if (auto* edit = findChild<QLineEdit*>(name)) {
        edit->setText(text);
        // A text longer than its field would otherwise show its end instead of its beginning.
        edit->setCursorPosition(0);
    }
}

void PersonalInfoWidget::fillView()
{
    const UserInfo& own = ownProfile();
    setAvatarFile(own.photolocal);
    setView("titleName", QString::fromStdString(own.displayName));
    setView("textSex", own.sex == "2" ? QStringLiteral("男") : QStringLiteral("女"));
    setView("textBirthday", QString::fromStdString(own.birthday));
    setView("textTel", QString::fromStdString(own.tel));
    setView("textMobile", QString::fromStdString(own.phone));
    setView("textEmail", QString::fromStdString(own.email));
    if (auto* sign = findChild<QTextEdit*>("textSign"))
        sign->setPlainText(QString::fromStdString(own.signature));
}

void PersonalInfoWidget::fillEdit()
{
    const UserInfo& own = ownProfile();
    if (editName)
        editName->setText(QString::fromStdString(own.displayName));
    // Index 0 stands for "2", and any other value, an empty one included, selects index 1. save()
    // maps the index back the same way.
    if (cbxSex)
        cbxSex->setCurrentIndex(own.sex == "2" ? 0 : 1);
    if (editTel)
        editTel->setText(QString::fromStdString(own.tel));
    if (editEmail)
        editEmail->setText(QString::fromStdString(own.email));
    if (editSign)
        editSign->setPlainText(QString::fromStdString(own.signature));
    // An empty or malformed birthday parses to an invalid date, which QDateEdit ignores, so the
    // editor keeps the date it had.
    if (editBirthday)
        editBirthday->setDate(QDate::fromString(QString::fromStdString(own.birthday), QStringLiteral("yyyy-MM-dd")));
    // The fill itself runs the change slots.
    mask = UserInfoMask();
    modified = false;
}

void PersonalInfoWidget::on_stackedWidget_currentChanged(int page)
{
    if (page == 0) {
        fillView();
        showButton(this, "btnSave", false);
        showButton(this, "btnBack", false);
        showButton(this, "btnEdit", true);
    } else {
        fillEdit();
        showButton(this, "btnEdit", false);
        showButton(this, "btnSave", true);
        showButton(this, "btnBack", true);
    }
}

void PersonalInfoWidget::on_btnEdit_clicked()
{
    if (stack)
        stack->setCurrentIndex(1);
}

bool PersonalInfoWidget::check()
{
    // Tested before the input, so an offline user gets the message whatever the fields hold.
    if (!currentUser || currentUser->netState() != 0) {
        askQuestion(this, tr("提示"), tr("修改资料失败。"), 0);
        return false;
    }
    // The result is 0 for valid input, 1 for the name, 2 for the telephone, and anything else
    // points at the email. The tip is placed at the top left corner of that editor.
    const int field = profileInputError(editName ? editName->text() : QString(), editTel ? editTel->text() : QString(),
                                        editEmail ? editEmail->text() : QString());
    if (field == 0)
        return true;
    QWidget* at = field == 1 ? static_cast<QWidget*>(editName) : field == 2 ? editTel : editEmail;
    if (at)
        InputTipWnd::showTip(profileInputTip(field), at, at->mapToGlobal(QPoint(0, 0)), 10000, true);
    return false;
}

void PersonalInfoWidget::save()
{
    // Only what the user changed: a field left alone keeps its value, and an
    // empty birthday is not the date the editor shows for want of one.
    UserInfo& own = ownProfile();
    if (editName && mask.realname)
        own.displayName = editName->text().trimmed().toStdString();
    if (cbxSex && mask.sex)
        own.sex = cbxSex->currentIndex() == 0 ? "2" : "1";
    if (editBirthday && mask.birthday)
        own.birthday = editBirthday->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    if (editTel && mask.telphone)
        own.tel = editTel->text().toStdString();
    if (editEmail && mask.email)
        own.email = editEmail->text().trimmed().toStdString();
    if (editSign && mask.signature)
        own.signature = editSign->toPlainText().toStdString();
    // The mask tells which fields of the record were changed. Clearing modified afterwards keeps a
    // later close from asking about edits already saved.
    contactsEngine()->AsyncUpdateUserInfo(mask, own);
    modified = false;
}

void PersonalInfoWidget::askToSave()
{
    if (modified && askQuestion(this, tr("保存资料"), tr("您已经对设置做了修改，是否保存？"), 0) == 1)
        save();
}

void PersonalInfoWidget::on_btnSave_clicked()
{
    if (!check())
        return;
    save();
    if (stack)
        stack->setCurrentIndex(0);
}

void PersonalInfoWidget::on_btnBack_clicked()
{
    if (!check())
        return;
    // Asked while the edit page is still up. If the user declines, the profile stays untouched and
    // the page change fills the view with the stored values.
    askToSave();
    if (stack)
        stack->setCurrentIndex(0);
}

// textEdited is emitted for typing but not for setText(), so fillEdit() does not trigger this
// slot, nor those of the telephone and the email.
void PersonalInfoWidget::on_editName_textEdited(const QString&)
{
    mask.realname = 1;
    modified = true;
}

void PersonalInfoWidget::on_cbxSex_currentIndexChanged(int)
{
    mask.sex = 1;
    modified = true;
}

void PersonalInfoWidget::on_editBirthday_dateChanged(const QDate&)
{
    mask.birthday = 1;
    modified = true;
}

void PersonalInfoWidget::on_editTel_textEdited(const QString&)
{
    mask.telphone = 1;
    modified = true;
}

void PersonalInfoWidget::on_editEmail_textEdited(const QString&)
{
    mask.email = 1;
    modified = true;
}

void PersonalInfoWidget::on_editSign_textChanged()
{
    mask.signature = 1;
    modified = true;
}

void PersonalInfoWidget::on_btnAvatar_clicked()
{
    // The editor may call back after this card has been destroyed. The guarded pointer is null by
    // then and the call is dropped.
    QPointer<PersonalInfoWidget> self(this);
    if (ContactsWindows* windows = contactsWindows())
        windows->openAvatarEditor(this, [self] {
            if (self)
                self->slotAvatarChanged();
        });
}

void PersonalInfoWidget::slotAvatarChanged()
{
    setAvatarFile(ownProfile().photolocal);
}

void PersonalInfoWidget::closeEvent(QCloseEvent* event)
{
    // The question changes only whether the edits are saved; the close event goes on to the base
    // class with either answer.
    askToSave();
    BaseInfoWnd::closeEvent(event);
}
