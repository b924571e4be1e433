#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/signin/logic/LoginRules.h"

class AccountItem;
class BaseWindow;
class CMsgBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMovie;
class QPushButton;
class QStackedWidget;

// The sign-in panel: pick a remembered account or type a number, type a
// password, sign in. It never talks to the network; it calls the engine and
// hears the outcome through the main window's signals. A remembered account
// keeps only its sign-in hash: the password field then stands for that hash
// and is never refilled with a typed password.
class Login : public QWidget {
    Q_OBJECT
public:
    // The registration and password wizard for a number and a mode (0
    // registration, 1 SMS sign-in and password reset), or null while the
    // program has none.
    using WizardFactory = std::function<BaseWindow*(const QString& mobile, int mode)>;
    static void setWizardFactory(WizardFactory factory);

    Login();
    ~Login() override;

    // Fills the remembered accounts and preselects `account`, or the newest
    // one when it is empty; may start the automatic sign-in.
    void loadAccountList(const QString& account);

    // For the main window and the tests.
    bool isWaiting() const;
    // An attempt of this panel holds the account lock and has not ended.
    bool signingIn() const { return lockHeld; }
    bool bannerShown() const { return alreadyLoggedIn == 1; }
    bool usesSavedHash() const { return savedHash; }
    QListWidget* accountList() const { return listAccount; }
    BaseWindow* wizard() const { return registerDialog; }

signals:
    void toLogin();
    void unRegistered();
    void loginSuccess1();
    void loginChenggong();
    void loginFailed();
    void loginSucessByRegister(uint uid);
    void netError(int code);
    void cancelLogin();
    void fun();
    void showIconMsg(QString text);

public slots:
    void slotCheckMobile(CMsgBase* event);
    void slotLoginIM(CMsgBase* event);
    void on_cbxAccount_currentIndexChanged(QString text);
    void on_cbxAccount_editTextChanged(QString text);
    void on_btnLogin_clicked();
    void on_btnLoginCancel_clicked();
    void on_editPwd_returnPressed();
    void on_btnRegister_clicked();
    void on_btnGetPwd_clicked();
    void cancelRegister(int flag, uint uid);
    void on_chkSavePwd_stateChanged(int state);
    void on_chkAutoLogin_stateChanged(int state);
    void registerSignalFun(QString mobile, QString password);
    void unRegisterFun();
    void loginSignalFun(QString mobile);
    void removeAccount(QString account);
    void changeAccount(QString account);
    void showAccount(QString account);
    void switchWndFun(int code);
    // The chat sign-in after the directory's answer failed: the attempt ends
    // here with the chat connection's text.
    void chatSignInFailed(QString text);
    // A failure the tray would have shown, at the password field instead.
    void showFailure(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_editPwd_textEdited(const QString& text);

private:
    void showTip(const QString& text, QWidget* anchor);
    void restoreInputs();
    void showWaiting();
    void showInputs();
    void releaseLock();
    // The sign-in's road, once the click's stores are bound.
    void signInBound(LoginRules::Road road, const std::string& mobile);
    void fillSavedPassword(const std::string& mobile);
    void openWizard(const QString& mobile, int mode, bool forRegistration);
    void disposeWizard();

    QStackedWidget* stackedWidget = nullptr;
    QCheckBox* chkAutoLogin = nullptr;
    QCheckBox* chkSavePwd = nullptr;
    QComboBox* cbxAccount = nullptr;
    QListWidget* listAccount = nullptr;
    QLineEdit* editPwd = nullptr;
    QPushButton* btnRegister = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnGetPwd = nullptr;
    QLabel* labelWaitGif = nullptr;
    QMovie* movie = nullptr;
    BaseWindow* registerDialog = nullptr;
    QString loginMobile;
    QString loginPassword;
    std::string rememberedAccount;
    int alreadyLoggedIn = 0;
    bool openedForRegister = false;
    QString lockedMobile;   // the number the banner names
    bool lockHeld = false;  // this panel holds the engine's account lock
    // The last click whose stores are bound aside; an earlier click's
    // binding, or one whose lock the panel let go, goes no further.
    quint64 bindAttempt = 0;
    bool savedHash = false;  // the password field stands for the stored hash
    std::string savedHashValue;
};
