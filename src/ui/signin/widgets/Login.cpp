/*
 * Runs the sign-in panel, from picking a remembered account to handing a signed-in one over. A
 * click checks the inputs, locks the account, has the engine bind its stores and then, back on the
 * window thread, either checks the number or signs in directly. Results return through
 * slotCheckMobile, slotLoginIM and switchWndFun. Each way out that ends an attempt gives the
 * account lock back, except success, which leaves it to the signed-in account. A stored hash stays
 * in savedHashValue while the password field shows only a marker. The registration and password
 * wizard comes from a factory set from outside.
 */
#include "ui/signin/widgets/Login.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <list>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"
#include "store/LastLoginInfo.h"
#include "ui/shell/widgets/BaseWindow.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/signin/logic/LoginRules.h"
#include "ui/signin/widgets/AccountItem.h"

namespace {

// Stands in the password field for a remembered account's stored hash; the
// hash itself never enters a widget.
const QString kSavedMarker = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

// Where the text of the number and password fields starts: right of the part
// of an input tip that reaches over a field (18 pixels from its left edge).
constexpr int kTextIndent = 20;

// A function-local static exists from its first use, so a factory can be set at any point of
// start-up.
Login::WizardFactory& wizardFactory()
{
    static Login::WizardFactory factory;
    return factory;
}

// The last hovered account, kept across panels.
QString& lastHovered()
{
    static QString account;
    return account;
}

std::string local8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

void Login::setWizardFactory(WizardFactory factory)
{
    // Until a factory is set, openWizard returns without doing anything.
    wizardFactory() = std::move(factory);
}

Login::Login() : QWidget(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QWidget* form = BaseWindow::loadUi(QStringLiteral(":/ui/login.ui")))
        layout->addWidget(form);

    stackedWidget = findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    chkAutoLogin = findChild<QCheckBox*>(QStringLiteral("chkAutoLogin"));
    chkSavePwd = findChild<QCheckBox*>(QStringLiteral("chkSavePwd"));
    cbxAccount = findChild<QComboBox*>(QStringLiteral("cbxAccount"));
    editPwd = findChild<QLineEdit*>(QStringLiteral("editPwd"));
    btnRegister = findChild<QPushButton*>(QStringLiteral("btnRegister"));
    btnLogin = findChild<QPushButton*>(QStringLiteral("btnLogin"));
    btnGetPwd = findChild<QPushButton*>(QStringLiteral("btnGetPwd"));
    labelWaitGif = findChild<QLabel*>(QStringLiteral("labelWaitGif"));

    if (QWidget* list = BaseWindow::loadUi(QStringLiteral(":/ui/listwidget.ui")))
        listAccount = qobject_cast<QListWidget*>(list);
    if (!listAccount)
        listAccount = new QListWidget;
    listAccount->setObjectName(QStringLiteral("listAccount"));
    listAccount->setFocusPolicy(Qt::NoFocus);
    if (cbxAccount) {
        // The combo box and the list widget share one model, so each row added to listAccount is
        // also an entry of the drop-down.
        cbxAccount->setModel(listAccount->model());
        cbxAccount->setView(listAccount);
        if (cbxAccount->lineEdit())
            cbxAccount->lineEdit()->setMaxLength(11);
    }
    // A tip at the password field opens above the field's corner and reaches
    // 18 pixels to its right, over the number field: the text of both fields
    // starts beyond that, so the balloon leaves the number readable.
    for (QLineEdit* field : {cbxAccount ? cbxAccount->lineEdit() : nullptr, editPwd}) {
        if (field)
            field->setTextMargins(kTextIndent, 0, 0, 0);
    }

    // After every child is named, so the form's signals bind by name.
    QMetaObject::connectSlotsByName(this);

    movie = new QMovie(QStringLiteral(":/images/LoginPanel/wait.gif"), QByteArray(), this);
    if (labelWaitGif)
        labelWaitGif->setMovie(movie);
    // Emitter and receiver are the same object, so emitting unRegistered runs unRegisterFun before
    // the emit returns.
    connect(this, &Login::unRegistered, this, &Login::unRegisterFun);
}

Login::~Login()
{
    disposeWizard();
}

bool Login::isWaiting() const
{
    // Page 1 of the stack is the waiting page and page 0 the inputs.
    return stackedWidget && stackedWidget->currentIndex() == 1;
}

// Fills the drop-down from the history and preselects `account`, or the first history entry when
// it is empty. The preselected number becomes rememberedAccount, which later decides the road of a
// sign-in.
void Login::loadAccountList(const QString& account)
{
    std::list<LastLoginInfo> history;
    loginEngine()->GetLoginHistory(history);
    if (history.empty()) {
        if (cbxAccount)
            cbxAccount->setFocus();
        return;
    }
    rememberedAccount = account.isEmpty() ? history.front().mobile : local8(account);
    for (const LastLoginInfo& entry : history) {
        auto* row = new QListWidgetItem(listAccount);
        row->setSizeHint(QSize(30, 30));
        auto* item = new AccountItem;
        item->setAccountNumber(QString::fromStdString(entry.mobile));
        item->setAvatar(QString::fromStdString(entry.headappear));
        item->setListItem(row);
        item->setMouseTracking(true);
        listAccount->setItemWidget(row, item);
        connect(item, &AccountItem::showAccount, this, &Login::showAccount);
        connect(item, qOverload<QString>(&AccountItem::removeAccount), this, &Login::removeAccount);
        connect(item, &AccountItem::changeAccount, this, &Login::changeAccount);
    }
    // Comes last because an account with automatic sign-in starts signing in from within this
    // call.
    showAccount(QString::fromStdString(rememberedAccount));
}

void Login::showAccount(QString account)
{
    if (account.isEmpty() || !cbxAccount)
        return;
    // Must come before the password is filled in: a changed number runs
    // on_cbxAccount_editTextChanged, which clears the password field and the stored hash.
    cbxAccount->setEditText(account);
    cbxAccount->hidePopup();
    int savePswd = 0;
    int autoLogin = 0;
    loginEngine()->GetLoginOptions(local8(account), &savePswd, &autoLogin);
    // Automatic sign-in implies a saved password, so both boxes are ticked and the button's own
    // slot is called. An autoLogin value other than 0 or 1 leaves boxes and password as they are.
    if (autoLogin == 1) {
        chkAutoLogin->setChecked(true);
        chkSavePwd->setChecked(true);
        fillSavedPassword(local8(account));
        on_btnLogin_clicked();
    } else if (autoLogin == 0 && savePswd == 1) {
        chkAutoLogin->setChecked(false);
        chkSavePwd->setChecked(true);
        fillSavedPassword(local8(account));
        editPwd->setFocus();
    } else if (autoLogin == 0) {
        chkAutoLogin->setChecked(false);
        chkSavePwd->setChecked(false);
        editPwd->setFocus();
    }
}

void Login::fillSavedPassword(const std::string& mobile)
{
    std::string hash;
    // Without a stored hash the field keeps its text, and savedHash is reset so that no older hash
    // is used.
    if (!loginEngine()->GetSavedPassword(mobile, &hash) || hash.empty()) {
        savedHash = false;
        savedHashValue.clear();
        return;
    }
    // setText does not emit textEdited, so placing the marker does not trigger the slot that
    // discards the hash.
    editPwd->setText(kSavedMarker);
    savedHash = true;
    savedHashValue = hash;
}

void Login::changeAccount(QString account)
{
    for (int i = 0; i < listAccount->count(); ++i) {
        auto* item = qobject_cast<AccountItem*>(listAccount->itemWidget(listAccount->item(i)));
        // A repeated hover over the account hovered last does not move the current row again.
        if (item && item->getAccountNumber() == account && account != lastHovered())
            listAccount->setCurrentRow(i);
    }
    lastHovered() = account;
}

// Takes the first row with this number out of the list, then deletes the account's history entry
// in the engine. The history entry goes even when no row matches.
void Login::removeAccount(QString account)
{
    if (cbxAccount)
        cbxAccount->hidePopup();
    for (int i = 0; i < listAccount->count(); ++i) {
        QListWidgetItem* row = listAccount->item(i);
        auto* item = qobject_cast<AccountItem*>(listAccount->itemWidget(row));
        if (!item || item->getAccountNumber() != account)
            continue;
        // The row's own button is still delivering its click: the widget
        // goes once the event loop is back.
        listAccount->removeItemWidget(row);
        item->hide();
        item->deleteLater();
        // takeItem gives the row to the caller, who must delete it. The loop ends right after, so
        // the shifted indexes do no harm.
        delete listAccount->takeItem(i);
        break;
    }
    loginEngine()->DeleteLoginHistory(local8(account));
}

void Login::on_cbxAccount_currentIndexChanged(QString)
{}

// Another number makes the password, the stored hash and the "already signed in" band obsolete. It
// runs for changes made by code as well as by typing.
void Login::on_cbxAccount_editTextChanged(QString)
{
    if (editPwd)
        editPwd->clear();
    savedHash = false;
    savedHashValue.clear();
    if (alreadyLoggedIn) {
        alreadyLoggedIn = 0;
        update();
    }
}

void Login::on_editPwd_textEdited(const QString&)
{
    // Whatever the user types replaces the stored hash.
    savedHash = false;
    savedHashValue.clear();
}

void Login::on_editPwd_returnPressed()
{
    on_btnLogin_clicked();
}

// First half of a sign-in: validates, takes the lock and asks the engine to bind the account's
// stores. signInBound is the second half.
void Login::on_btnLogin_clicked()
{
    openedForRegister = false;
    // Kept in members because later steps need the values of this click, and on the CheckFirst
    // road the inputs stay on screen meanwhile.
    loginMobile = cbxAccount->currentText();
    loginPassword = editPwd->text();

    if (loginMobile.isEmpty() || !LoginRules::isValidMobile(loginMobile)) {
        showTip(tr("请输入正确的手机号"), cbxAccount);
        restoreInputs();
        cbxAccount->setFocus();
        return;
    }
    if (loginPassword.isEmpty()) {
        showTip(tr("请输入密码"), editPwd);
        editPwd->setFocus();
        return;
    }
    const std::string mobile = local8(loginMobile);
    CSLMWork* engine = loginEngine();
    // A result of 1 means that the account is already signed in: the band is painted and the
    // attempt ends with no lock to give back.
    if (engine->LockAccount(mobile) == 1) {
        alreadyLoggedIn = 1;
        lockedMobile = loginMobile;
        update();
        return;
    }
    lockHeld = true;
    // The stores are bound beside the window thread: the last sign-out may
    // still be writing to the account's files, and each store's file is
    // opened and checked. The sign-in goes on here once they are, unless the
    // panel has let this attempt go meanwhile.
    const LoginRules::Road road = LoginRules::chooseRoad(rememberedAccount, mobile, savedHash);
    // With account A remembered, signing in as A shows the waiting page, while typing B keeps the
    // inputs visible until the number is checked.
    if (road != LoginRules::Road::CheckFirst)
        showWaiting();
    // Numbers the attempts. If a click drew 5 and was cancelled, and the next drew 6, lockHeld is
    // true again when 5 reports late, and only the number tells them apart.
    const quint64 attempt = ++bindAttempt;
    QPointer<Login> self(this);
    // The callback may run off the window thread, so it touches no widget and only queues the next
    // step to qApp's thread. The QPointer is tested there, as the panel may be gone by then.
    engine->SetPhoneAside(mobile, [self, attempt, road, mobile](bool) {
        QMetaObject::invokeMethod(
            qApp,
            [self, attempt, road, mobile] {
                if (self && self->bindAttempt == attempt && self->lockHeld)
                    self->signInBound(road, mobile);
            },
            Qt::QueuedConnection);
    });
}

// Second half of a sign-in, run with the stores bound and the lock held. The two checking roads go
// on in slotCheckMobile; the others sign in at once.
void Login::signInBound(LoginRules::Road road, const std::string& mobile)
{
    CSLMWork* engine = loginEngine();
    switch (road) {
    case LoginRules::Road::CheckFirstWaiting:
    case LoginRules::Road::CheckFirst:
        engine->AsyncCheckMobile(mobile, 0);
        break;
    case LoginRules::Road::SavedHash:
        engine->AsyncLoginSavedPswd(mobile, savedHashValue, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn");
        break;
    case LoginRules::Road::Password:
        engine->AsyncLoginPswd(mobile, local8(loginPassword), CmsDeviceInfo(), CmsAppInfo(), 0, "zh", "cn");
        break;
    }
}

void Login::slotCheckMobile(CMsgBase* event)
{
    // The cast gives null for any other event type, which is then ignored.
    auto* check = dynamic_cast<CMsgCheckMobile*>(event);
    // The wizard's own checks (purpose 1) are the wizard's.
    if (!check || check->purpose != 0)
        return;
    if (check->exists == 1) {
        const std::string mobile = local8(loginMobile);
        if (savedHash && rememberedAccount == mobile)
            loginEngine()->AsyncLoginSavedPswd(mobile, savedHashValue, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn");
        else
            loginEngine()->AsyncLoginPswd(mobile, local8(loginPassword), CmsDeviceInfo(), CmsAppInfo(), 0, "zh", "cn");
    } else {
        // The number is not registered: unRegisterFun gives the lock back and returns to the
        // inputs.
        emit unRegistered();
    }
}

void Login::unRegisterFun()
{
    releaseLock();
    showInputs();
    // The tip is left out when the register button was the last one used, since the user is
    // already on the way to registering. on_btnLogin_clicked clears the flag.
    if (!openedForRegister)
        showTip(tr("号码未注册，请先注册"), cbxAccount);
    restoreInputs();
}

void Login::slotLoginIM(CMsgBase* event)
{
    auto* result = dynamic_cast<CMsgConnectImResult*>(event);
    // Only result 0 is handled here, so a failed chat sign-in leaves the options and the lock
    // untouched.
    if (!result || result->result != 0)
        return;
    const std::string mobile = local8(loginMobile);
    CSLMWork* engine = loginEngine();
    // The tick boxes are stored only now, so a failed sign-in does not change the account's saved
    // options.
    engine->SetAutoLogin(mobile, chkAutoLogin->isChecked() ? 1 : 0);
    engine->SetSavePassword(mobile, chkSavePwd->isChecked() ? 1 : 0);
    CSUserSetting::GetInstance()->Init(mobile);
    // The lock now belongs to the signed-in account.
    lockHeld = false;
}

// Ends a failed sign-in: back to the inputs, lock released, then the message. Code 28 goes to the
// tray balloon and -1 to a tip at the password field; a code without text still restores the
// panel.
void Login::switchWndFun(int code)
{
    showInputs();
    releaseLock();
    const QString text = LoginRules::failureTip(code);
    if (text.isEmpty())
        return;
    if (LoginRules::failureInBalloon(code))
        emit showIconMsg(text);
    else
        showTip(text, editPwd);
}

// Same ending as switchWndFun, but with the text supplied by the caller.
void Login::chatSignInFailed(QString text)
{
    showInputs();
    releaseLock();
    if (!text.isEmpty())
        showTip(text, editPwd);
}

// Only shows the tip; page and lock stay as they are.
void Login::showFailure(const QString& text)
{
    showTip(text, editPwd);
}

void Login::on_btnLoginCancel_clicked()
{
    loginEngine()->SetRegisterLogin(0);
    // Also stops a sign-in still waiting for its stores, because the queued step requires
    // lockHeld.
    releaseLock();
    showInputs();
}

// This slot and the next keep one rule: automatic sign-in requires a saved password. They cannot
// call each other endlessly, as stateChanged is emitted only on a real change.
void Login::on_chkSavePwd_stateChanged(int state)
{
    if (state == Qt::Unchecked)
        chkAutoLogin->setChecked(false);
}

void Login::on_chkAutoLogin_stateChanged(int state)
{
    if (state == Qt::Checked)
        chkSavePwd->setChecked(true);
}

void Login::on_btnRegister_clicked()
{
    openedForRegister = true;
    // Mode 0 with the registration signals connected; the password button uses mode 1 without
    // them.
    openWizard(cbxAccount->currentText(), 0, true);
}

void Login::on_btnGetPwd_clicked()
{
    openedForRegister = false;
    const QString mobile = cbxAccount->currentText();
    if (mobile.isEmpty()) {
        showTip(tr("请您输入手机号"), cbxAccount);
        cbxAccount->setFocus();
        return;
    }
    CSLMWork* engine = loginEngine();
    // An account that is signed in elsewhere gets the band instead of the wizard.
    if (engine->LockAccount(local8(mobile)) == 1) {
        alreadyLoggedIn = 1;
        lockedMobile = mobile;
        update();
        return;
    }
    // The lock was only a probe.
    engine->UnlockAccount();
    openWizard(mobile, 1, false);
}

void Login::openWizard(const QString& mobile, int mode, bool forRegistration)
{
    // One wizard at a time: registerDialog stays set until disposeWizard clears it.
    if (registerDialog || !wizardFactory())
        return;
    registerDialog = wizardFactory()(mobile, mode);
    if (!registerDialog)
        return;
    // These connections are matched by text at run time, so renaming a signal or slot breaks them
    // without a compile error. They are made before execModal, so signals sent while the wizard
    // runs arrive.
    connect(registerDialog, SIGNAL(cancel(int, uint)), this, SLOT(cancelRegister(int, uint)));
    connect(registerDialog, SIGNAL(loginSignal(QString)), this, SLOT(loginSignalFun(QString)));
    if (forRegistration) {
        connect(registerDialog, SIGNAL(registerSignal(QString, QString)), this,
                SLOT(registerSignalFun(QString, QString)));
        connect(registerDialog, SIGNAL(showIconMsg(QString)), this, SIGNAL(showIconMsg(QString)));
    }
    // Built without a parent: it opens over the window that holds the panel.
    registerDialog->centreOver(this);
    registerDialog->execModal();
}

void Login::disposeWizard()
{
    if (!registerDialog)
        return;
    registerDialog->hide();
    // The wizard's own signals lead here, so it may still be on the call stack and must not be
    // deleted at once.
    registerDialog->deleteLater();
    registerDialog = nullptr;
}

void Login::cancelRegister(int flag, uint)
{
    if (!registerDialog)
        return;
    registerDialog->hide();
    // Flag 2 is the only value that goes on signing in; others just close the wizard. The full id
    // is built before the chat sign-in starts.
    if (flag == 2) {
        // The wizard signed in at the directory server: the chat sign-in
        // follows as for the panel's own sign-in.
        loginEngine()->BuildFullJid();
        loginEngine()->LoginIM();
    }
    registerDialog->accept();
    disposeWizard();
}

void Login::loginSignalFun(QString mobile)
{
    releaseLock();
    disposeWizard();
    // A changed number clears the password field through the edit slot, so the focus moves there
    // for the user to type it.
    if (cbxAccount->lineEdit())
        cbxAccount->lineEdit()->setText(mobile);
    editPwd->setFocus();
}

void Login::registerSignalFun(QString mobile, QString password)
{
    // The number goes in before the password: changing it clears the password field, which would
    // wipe a password set earlier.
    if (cbxAccount->lineEdit())
        cbxAccount->lineEdit()->setText(mobile);
    CSLMWork* engine = loginEngine();
    const std::string number = local8(mobile);
    // Automatic sign-in stores both options. Otherwise the password is kept only if its own box is
    // ticked, and cleared if not.
    if (chkAutoLogin->isChecked()) {
        editPwd->setText(password);
        engine->SetAutoLogin(number, 1);
        engine->SetSavePassword(number, 1);
    } else {
        engine->SetAutoLogin(number, 0);
        if (chkSavePwd->isChecked()) {
            editPwd->setText(password);
            engine->SetSavePassword(number, 1);
        } else {
            editPwd->clear();
            engine->SetSavePassword(number, 0);
        }
    }
}

void Login::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (alreadyLoggedIn != 1)
        return;
    QPainter painter(this);
    // The band is 27 pixels high and starts 64 above the bottom edge: in a panel 300 high it
    // covers rows 236 to 262.
    const QRect band(0, height() - 1 - 63, width(), 27);
    painter.fillRect(band, QColor(QStringLiteral("#f9f3d0")));
    painter.setPen(QColor(QStringLiteral("#5a4a00")));
    painter.drawText(band.adjusted(7, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("您已登录") + lockedMobile + tr("，不能重复登录。"));
}

void Login::showTip(const QString& text, QWidget* anchor)
{
    if (anchor)
        InputTipWnd::showTip(text, anchor, anchor->mapToGlobal(QPoint(0, 0)), 10000, true);
}

// Shows the input widgets that exist and puts the focus on the number field. A caller wanting the
// focus elsewhere must set it afterwards.
void Login::restoreInputs()
{
    for (QWidget* w :
         {static_cast<QWidget*>(chkSavePwd), static_cast<QWidget*>(editPwd), static_cast<QWidget*>(btnRegister),
          static_cast<QWidget*>(cbxAccount), static_cast<QWidget*>(chkAutoLogin), static_cast<QWidget*>(btnLogin),
          static_cast<QWidget*>(btnGetPwd)}) {
        if (w)
            w->show();
    }
    if (cbxAccount)
        cbxAccount->setFocus();
}

void Login::showWaiting()
{
    movie->start();
    if (stackedWidget)
        stackedWidget->setCurrentIndex(1);
}

// Stops the animation as well, so it does not run on behind the hidden page.
void Login::showInputs()
{
    movie->stop();
    if (stackedWidget)
        stackedWidget->setCurrentIndex(0);
}

// Calls UnlockAccount whether or not lockHeld is set. Clearing the flag also voids a sign-in step
// still queued by on_btnLogin_clicked.
void Login::releaseLock()
{
    loginEngine()->UnlockAccount();
    lockHeld = false;
}
