#include "app/MainWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/MainPain.h"
#include "app/MainPanelParts.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "engine/TopCloseSetting.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/prefs/widgets/PrefsHost.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/LumoMessageBox.h"
#include "ui/shell/widgets/LumoTrayIcon.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/MsgRemindWnd.h"
#include "ui/shell/widgets/QuitAppTipWnd.h"
#include "ui/shell/widgets/ShellWindows.h"
#include "ui/shell/widgets/WeatherInfo.h"
#include "ui/signin/logic/LoginRules.h"
#include "ui/signin/logic/WizardRoutes.h"
#include "ui/signin/widgets/Login.h"

namespace {

// What the shell's windows ask of the main window.
class MainWindowHooks : public ShellWindows {
public:
    explicit MainWindowHooks(MainWidget* owner) : window(owner) {}
    void openSingleChat(const std::string& uid) override
    {
        if (ContactsWindows* windows = contactsWindows())
            windows->openSingleChat(uid, 0);
    }
    void openGroupChat(const std::string& roomid) override
    {
        if (ContactsWindows* windows = contactsWindows())
            windows->openGroupChat(roomid);
    }
    void openAnnounceMgr(const std::string& roomid) override
    {
        if (ContactsWindows* windows = contactsWindows())
            windows->openAnnounceMgr(roomid);
    }
    void refreshSessions() override { mainPanelLists()->refresh(); }
    void clearAllUnread() override { mainPanelLists()->clearAllUnread(); }
    void switchUser() override { window->slotSwitchUser(); }

private:
    MainWidget* window;
};

}  // namespace

MainWidget::MainWidget(QWidget*, Begin begin) : BaseWindow(nullptr)
{
    connectEngineSignals();
    if (!currentUser)
        createCurrentUser();
    shellWindowsHook = std::make_unique<MainWindowHooks>(this);
    if (!shellWindows())
        setShellWindows(shellWindowsHook.get());
    // The wizard hears the number checks and directory sign-ins from here;
    // the chat windows hear the chat sign-in from the bridge.
    setWizardResultSource(this);
    setPrefsMainWindow(this);
    BaseChatWnd::setEventSource(Singleton<IMEventHandler>::getInstance(true));
    initWindow(begin);
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    setMinimumSize(280, 600);
    setMaximumWidth(553);
    setWindowTitle(QApplication::applicationName());
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, true);
}

MainWidget::~MainWidget()
{
    if (currentUser && currentUser->netState() == 0)
        loginEngine()->Logout(LogoutKind::Quit);
    else
        loginEngine()->ForgetUnrememberedPassword();  // a quit while offline ends the session as well
    mainPanelWindows()->destroyUserWindows();
    delete login;
    login = nullptr;
    setPrefsMainPanel(nullptr);
    delete mainPain;
    mainPain = nullptr;
    delete trayIcon;
    trayIcon = nullptr;
    Singleton<MsgRemindWnd>::destroyInstance();
    // Windows left to the holders would be deleted after the application.
    Singleton<QuitAppTipWnd>::destroyInstance();
    destroyCurrentUser();
    if (shellWindows() == shellWindowsHook.get())
        setShellWindows(nullptr);
    if (wizardResultSource() == this)
        setWizardResultSource(nullptr);
    if (prefsMainWindow() == this)
        setPrefsMainWindow(nullptr);
    setPrefsMainPanel(nullptr);
}

void MainWidget::connectEngineSignals()
{
    IMEventHandler* bridge = heardBridge.listenTo(Singleton<IMEventHandler>::getInstance(true));
    connect(bridge, &IMEventHandler::checkMobile, this, &MainWidget::msgHandler_checkMobile, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::loginCMS, this, &MainWidget::msgHandler_loginCMS, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::loginIM, this, &MainWidget::msgHandler_loginIM, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::netErr, this, &MainWidget::msgHandler_netErr, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::GetWeatherWeekInfo, this, &MainWidget::msgHandler_GetWeatherWeekInfo,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::GetRealWeatherInfo, this, &MainWidget::msgHandler_GetRealWeatherInfo,
            Qt::QueuedConnection);
}

void MainWidget::initWindow(Begin begin)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);
    loadWnd(QStringLiteral(":/wnd/mainframe.xml"), true);

    trayIcon = new LumoTrayIcon;
    if (begin == Begin::Now)
        trayIcon->show();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWidget::IconActivated);
    connect(trayIcon, &LumoTrayIcon::signalShowWindow, this, &MainWidget::slotShowWindow);
    connect(trayIcon, &LumoTrayIcon::signalExit, this, &MainWidget::slotExit);
    connect(trayIcon, &LumoTrayIcon::signalAbout, this, &MainWidget::slotAbout);
    connect(trayIcon, &LumoTrayIcon::signalSwitchUser, this, &MainWidget::slotSwitchUser);

    showLoginPanel(begin == Begin::Now);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().right() + 1 - 360, 10);
}

void MainWidget::start()
{
    trayIcon->show();
    if (login)
        login->loadAccountList(account);
}

void MainWidget::showLoginPanel(bool offerAccount)
{
    if (mainPain) {
        setPrefsMainPanel(nullptr);
        layout()->removeWidget(mainPain);
        delete mainPain;
        mainPain = nullptr;
    }
    if (login)
        return;
    login = new Login;
    // The feedback ("?") and skin buttons belong to the main panel: the
    // sign-in panel has the title bar it had at the start.
    for (QPushButton* button : {btnFeedback, btnSkin}) {
        if (button)
            button->hide();
    }
    fitSystemButtons();
    layout()->addWidget(login);
    connect(this, &MainWidget::checkMobile, login, &Login::slotCheckMobile);
    connect(this, &MainWidget::loginIM, login, &Login::slotLoginIM);
    connect(login, &Login::showIconMsg, this, &MainWidget::showBalloon);
    connect(this, &MainWidget::switchWnd, login, &Login::switchWndFun);
    trayIcon->useSignInMenu();
    // Last: a remembered account may sign in at once.
    if (offerAccount)
        login->loadAccountList(account);
}

void MainWidget::showMainPanel()
{
    if (login) {
        layout()->removeWidget(login);
        delete login;
        login = nullptr;
    }
    if (mainPain)
        return;
    mainPain = new MainPain;
    layout()->addWidget(mainPain);
    setPrefsMainPanel(mainPain);

    trayIcon->startHoverPoll();
    connect(trayIcon, &LumoTrayIcon::signalOnline, mainPain, &MainPain::slotOnline);
    connect(trayIcon, &LumoTrayIcon::signalOffline, mainPain, &MainPain::slotOffline);
    connect(trayIcon, &LumoTrayIcon::signalBusy, mainPain, &MainPain::slotBusy);
    connect(trayIcon, &LumoTrayIcon::signalDND, mainPain, &MainPain::slotDontDisturb);
    connect(mainPain, &MainPain::signalOnline, trayIcon, &LumoTrayIcon::updateTrayIcon);
    connect(mainPain, &MainPain::signalOffline, trayIcon, &LumoTrayIcon::updateTrayIcon);
    connect(mainPain, &MainPain::signalBusy, trayIcon, &LumoTrayIcon::updateTrayIcon);
    connect(mainPain, &MainPain::signalDND, trayIcon, &LumoTrayIcon::updateTrayIcon);

    MsgRemindWnd* remind = Singleton<MsgRemindWnd>::getInstance(true);
    connect(remind, &MsgRemindWnd::signalNewMsg, trayIcon, &LumoTrayIcon::slotSetMsgTrayIcon);
    connect(remind, &MsgRemindWnd::signalNoNewMsg, trayIcon, &LumoTrayIcon::slotResetTrayIcon);
    connect(remind, &MsgRemindWnd::signalMouseEnter, trayIcon, &LumoTrayIcon::slotWndMouseEnter);
    connect(remind, &MsgRemindWnd::signalMouseLeave, trayIcon, &LumoTrayIcon::slotWndMouseLeave);
    connect(trayIcon, &LumoTrayIcon::signalshowWnd, remind, &MsgRemindWnd::showTipWnd);
    connect(trayIcon, &LumoTrayIcon::signalhideWnd, remind, &MsgRemindWnd::hideTipWnd);
    connect(trayIcon, &LumoTrayIcon::signalMouseLeave, remind, &MsgRemindWnd::slotMouseLeave);

    if (!btnFeedback) {
        btnFeedback = titleButton("btnFeedback", 1);
        connect(btnFeedback, &QPushButton::clicked, this, &MainWidget::slotShowFeedback);
    }
    btnFeedback->show();
    if (!btnSkin) {
        btnSkin = titleButton("btnSkin", 2);
        connect(btnSkin, &QPushButton::clicked, this, &MainWidget::slotChangeSkin);
    }
    btnSkin->show();
    fitSystemButtons();

    connect(this, &MainWidget::loginIM, mainPain, &MainPain::slotLoginIM);
    connect(this, &MainWidget::netFailed, mainPain, &MainPain::slotNetFailed);
    connect(mainPain, &MainPain::showIconMsg, this, &MainWidget::showBalloon);
    trayIcon->useMainMenu();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        addTrayEntriesToPanelMenu();
    mainPain->fillLists();

    TopCloseSetting topClose;
    CSUserSetting::GetInstance()->GetTopClose(topClose);
    if (topClose.top == 0) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (shown)
            show();
    }
}

void MainWidget::addTrayEntriesToPanelMenu()
{
    // Without a system tray its menu cannot be opened: the panel's own menu
    // offers what only the tray would.
    QMenu* menu = mainPain->statusMenu();
    if (!menu)
        return;
    menu->addSeparator();
    connect(menu->addAction(tr("切换用户")), &QAction::triggered, this, &MainWidget::slotSwitchUser,
            Qt::QueuedConnection);
    connect(menu->addAction(tr("退出")), &QAction::triggered, this, &MainWidget::slotExit);
}

void MainWidget::fitSystemButtons()
{
    // The bar's form is as wide as its own buttons: the title buttons added
    // here would push the close button past the window's edge.
    if (QWidget* bar = systemButtons()) {
        bar->resize(bar->sizeHint().expandedTo(QSize(0, bar->height())));
        placeSystemButtons();
    }
}

QPushButton* MainWidget::titleButton(const char* name, int index)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(25, 23);
    // The window is a dialog: a button that may be its default or take the
    // focus would be clicked by an Enter meant for the panel's fields.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    QWidget* bar = systemButtons();
    if (bar && bar->layout()) {
        if (auto* row = qobject_cast<QBoxLayout*>(bar->layout()))
            row->insertWidget(qMin(index, row->count()), button);
        else
            bar->layout()->addWidget(button);
    } else {
        button->setParent(this);
    }
    return button;
}

void MainWidget::checkTrayHover()
{
    if (trayIcon)
        trayIcon->checkMouseOnIcon();
}

void MainWidget::msgHandler_checkMobile(CMsgBase* event)
{
    auto* check = dynamic_cast<CMsgCheckMobile*>(event);
    if (check && (check->purpose == 0 || check->purpose == 1))
        emit checkMobile(event);
    event->Release();
}

void MainWidget::msgHandler_loginCMS(CMsgBase* event)
{
    auto* result = dynamic_cast<CMsgLogin*>(event);
    if (result && result->type == 0) {
        if (result->result) {
            loginEngine()->BuildFullJid();
            loginEngine()->LoginIM();
        } else if (result->code == 7) {
            emit switchWnd(7);
        } else if (result->code == 28) {
            emit switchWnd(28);
        } else if (result->code == 0 && result->message.find("密码") != std::string::npos) {
            emit switchWnd(-1);
        }
    } else if (result && result->type == 1) {
        emit loginCMS(event);
    }
    event->Release();
}

void MainWidget::msgHandler_loginIM(CMsgBase* event)
{
    auto* result = dynamic_cast<CMsgConnectImResult*>(event);
    // A result that was already on its way when the user signed out belongs
    // to the session that ended: the sign-in panel stays as it is.
    if (login && loginEngine()->SignedOutOfChat()) {
        event->Release();
        return;
    }
    if (!result || result->result != 0) {
        // A failed chat sign-in keeps the sign-in panel: the attempt ends
        // there and the account lock goes with it.
        if (login) {
            loginEngine()->Logout(LogoutKind::SwitchUser);
            login->chatSignInFailed(result ? QString::fromStdString(result->text) : QString());
        }
        event->Release();
        return;
    }
    const int oldNetState = currentUser->netState();
    currentUser->setNetState(0);
    emit loginIM(event);
    showMainPanel();
    if (oldNetState == 2 || oldNetState == -1)
        mainPain->updatePresenceIcon();
    trayIcon->updateTrayIcon();
    event->Release();
}

void MainWidget::msgHandler_netErr(CMsgBase* event)
{
    auto* error = dynamic_cast<CMsgNetErr*>(event);
    if (error && error->code == CMsgNetErr::kHistoryWriteFailed) {
        // Told once while the store keeps failing; the user must see it
        // without a modal wait holding the events back.
        auto* box = new LumoMessageBox(this, QString::fromStdString(error->text));
        connect(box, &QDialog::finished, box, &QObject::deleteLater);
        box->show();
    }
    if (error && error->code < 0) {
        if (login) {
            // The chat sign-in of the panel's attempt failed (refused token,
            // lost or timed-out connection).
            if (login->signingIn()) {
                loginEngine()->Logout(LogoutKind::SwitchUser);
                login->chatSignInFailed(QString::fromStdString(error->text));
            }
        } else {
            currentUser->setNetState(2);
            emit netFailed();
            if (trayIcon && currentUser->presence() != 3)
                trayIcon->setOfflineIcon(2);
        }
    }
    event->Release();
}

void MainWidget::msgHandler_GetWeatherWeekInfo(CMsgBase* event)
{
    if (mainPain) {
        mainPain->updateWeatherIcon(event);
        if (WeatherInfo* popup = mainPain->weatherInfo())
            popup->setForecast(event);
    }
    event->Release();
}

void MainWidget::msgHandler_GetRealWeatherInfo(CMsgBase* event)
{
    if (mainPain) {
        if (WeatherInfo* popup = mainPain->weatherInfo())
            popup->setCurrentConditions(event);
    }
    event->Release();
}

void MainWidget::slotSwitchUser()
{
    // 取消 keeps the user signed in with every window as it was.
    if (!BaseChatWnd::mayCloseAll())
        return;
    const std::string mobile = currentUser->userInfo().phone;
    CSLMWork* engine = loginEngine();
    // Signed in or not, the account's lock goes: the same number may sign in
    // again from the new panel. The session ends first: the store would wait
    // for a write of the organisation under way, which the end stops. Its
    // rollback or commit may still hold the account's file for a while, so
    // the auto sign-in flag is cleared by the end, after it and before the
    // lock goes, and the panel reads the account once that is done.
    engine->Logout(LogoutKind::SwitchUser, true);
    engine->UnlockAccount();
    currentUser->setNetState(-1);
    currentUser->setOfflineReason(0);
    currentUser->setPresence(0);
    account = QString::fromStdString(mobile);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isModal())
            dialog->close();
    }
    closeAccountWindows();
    trayIcon->setGreyIcon();
    showLoginPanel(false);
    // At once when the files are free; else from the thread that frees them.
    QPointer<MainWidget> self(this);
    engine->WhenSignedOut([self] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [self] {
            // Not over a sign-in the user has started meanwhile.
            if (self && self->login && !self->login->signingIn())
                self->login->loadAccountList(self->account);
        });
    });
}

void MainWidget::closeAccountWindows()
{
    // The next account must inherit no conversation, transfer or reminder
    // of this one: its text would go out under the next account's name and
    // its file land in the next account's folder.
    mainPanelWindows()->destroyUserWindows();
    Singleton<MsgRemindWnd>::destroyInstance();
    if (trayIcon)
        trayIcon->slotResetTrayIcon();
}

void MainWidget::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        slotShowWindow();
    } else if (reason == QSystemTrayIcon::Context) {
        MsgRemindWnd* remind = Singleton<MsgRemindWnd>::getInstance(false);
        if (remind && remind->isVisible())
            remind->hide();
    }
}

void MainWidget::slotShowWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWidget::slotExit()
{
    // Asked here, before anything closes: the teardown after the event loop
    // closes the windows without a question.
    if (BaseChatWnd::mayCloseAll())
        QCoreApplication::quit();
}

void MainWidget::slotAbout()
{
    mainPanelWindows()->open(MainPanelWindows::About, this);
}

void MainWidget::slotShowFeedback()
{
    mainPanelWindows()->open(MainPanelWindows::Feedback, this);
}

void MainWidget::slotProxySetting()
{
    mainPanelWindows()->open(MainPanelWindows::Proxy, this);
}

void MainWidget::slotChangeSkin()
{
    if (!btnSkin)
        return;
    const QPoint corner = btnSkin->geometry().topLeft();
    mainPanelWindows()->openSkin(btnSkin->mapToGlobal(btnSkin->mapFromParent(corner)), mainPain);
}

void MainWidget::closeEvent(QCloseEvent* event)
{
    if (!mainPain) {
        event->accept();
        return;
    }
    QuitAppTipWnd* prompt = Singleton<QuitAppTipWnd>::getInstance(true);
    connect(prompt, &QuitAppTipWnd::quitApp, this, &MainWidget::slotProcessExit, Qt::UniqueConnection);
    connect(prompt, &QuitAppTipWnd::signalSetCloseSetting, this, &MainWidget::slotCloseSetting, Qt::UniqueConnection);
    // Over the panel, as every other box; one still open stays where it is.
    prompt->showOver(this);
    event->ignore();
}

// The window is a dialog for its frame only: an Enter that a field leaves
// unused (the search box, the sign-in fields) clicks none of its buttons,
// where the dialog would click its default one, such as the status button,
// whose menu then dropped down. A button with the focus still takes its own
// Enter.
void MainWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    BaseWindow::keyPressEvent(event);
}

void MainWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

void MainWidget::slotProcessExit(bool quit)
{
    if (quit)
        slotExit();
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();  // a hidden window could not be brought back without the tray
}

void MainWidget::showBalloon(const QString& text)
{
    // On a desktop without a tray the balloon would show nowhere, and a
    // failed sign-in would end with no word: the text then points at this
    // window instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->slotShowIconMsg(text);
    else if (login)
        login->showFailure(text);
    else
        InputTipWnd::showTip(text, this, mapToGlobal(QPoint(0, 0)), 10000, true);
}

void MainWidget::slotCloseSetting(bool quit)
{
    if (mainPain)
        mainPain->setCloseSetting(quit);
}
