#pragma once

#include <QString>
#include <QSystemTrayIcon>

#include <memory>

#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"

class CMsgBase;
class Login;
class LumoTrayIcon;
class MainPain;
class QPushButton;
class ShellWindows;

// The client's one top-level window: the sign-in panel before the chat
// sign-in, the main panel after it. It owns the tray icon and the current
// user, takes the account and connection events from the event bridge and
// hands them to the panels, and handles closing, quitting and switching users.
class MainWidget : public BaseWindow {
    Q_OBJECT
public:
    // Whether the tray icon shows and a remembered account may sign in as
    // the window is built, or only at start().
    enum class Begin { Now, Later };

    explicit MainWidget(QWidget* parent = nullptr, Begin begin = Begin::Now);
    ~MainWidget() override;

    // For a window built with Begin::Later: shows the tray icon and offers
    // the remembered account, which may sign in at once.
    void start();

    Login* loginPanel() const { return login; }
    MainPain* mainPanel() const { return mainPain; }
    LumoTrayIcon* tray() const { return trayIcon; }
    // Hands the mouse over the tray icon to the icon's hover check.
    void checkTrayHover();

signals:
    void checkMobile(CMsgBase* event);
    void loginIM(CMsgBase* event);
    void remoteLogin(CMsgBase* event);
    void netFailed();
    void loginCMS(CMsgBase* event);
    void switchWnd(int code);

public slots:
    void slotSwitchUser();
    void msgHandler_checkMobile(CMsgBase* event);
    void msgHandler_loginCMS(CMsgBase* event);
    void msgHandler_loginIM(CMsgBase* event);
    void msgHandler_netErr(CMsgBase* event);
    void msgHandler_GetWeatherWeekInfo(CMsgBase* event);
    void msgHandler_GetRealWeatherInfo(CMsgBase* event);
    void slotShowFeedback();
    void slotProcessExit(bool quit);
    void slotCloseSetting(bool quit);
    void slotChangeSkin();
    void slotShowWindow();
    void slotExit();
    void slotAbout();
    void slotProxySetting();
    void IconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void connectEngineSignals();
    void initWindow(Begin begin);
    // `offerAccount` false leaves the account list to start().
    void showLoginPanel(bool offerAccount = true);
    void showMainPanel();
    // At a sign-out, every window of the account, without a question.
    void closeAccountWindows();
    void addTrayEntriesToPanelMenu();
    // The tray's balloon, or a tip over this window where there is no tray.
    void showBalloon(const QString& text);
    void fitSystemButtons();
    QPushButton* titleButton(const char* name, int index);

    LumoTrayIcon* trayIcon = nullptr;
    Login* login = nullptr;
    MainPain* mainPain = nullptr;
    QPushButton* btnSkin = nullptr;
    QPushButton* btnFeedback = nullptr;
    QString account;
    std::unique_ptr<ShellWindows> shellWindowsHook;
    BridgeReceiver heardBridge{this};
};
