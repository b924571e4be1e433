/*
 * Declares the widget that MainWidget creates after a successful chat sign-in and deletes when the
 * user is switched. MainWidget and the tray icon drive it through the public slots, and it answers
 * with signals for presence changes and balloon texts. The getters lend out child controls and the
 * weather popup, which stay under the panel's control.
 */
#pragma once

#include <QList>
#include <QWidget>

#include <string>

class CMsgBase;
class Menu;
class PortraitButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class WeatherIcon;
class WeatherInfo;

// The main panel after sign-in: the user's name, status menu, signature,
// avatar and weather, the search bar, and the three lists in tabs.
class MainPain : public QWidget {
    Q_OBJECT
public:
    MainPain();
    ~MainPain() override;

    void fillLists();
    // The caller keeps and releases the event.
    void updateWeatherIcon(CMsgBase* forecast);
    // Null before initUI has run; the popup is a shared single instance that the panel's
    // destructor destroys.
    WeatherInfo* weatherInfo() const { return weatherPopup; }
    void setCloseSetting(bool quit);
    void updatePresenceIcon();
    void updateUserInfo();

    // MainWidget adds its own entries here when the desktop has no system tray.
    Menu* statusMenu() const { return menuStatus; }
    WeatherIcon* weatherIcon() const { return weatherIconWidget; }
    QLineEdit* searchBar() const { return searchEdit; }

signals:
    // Emitted after currentUser holds the new presence.
    void signalOnline();
    void signalOffline();
    void signalBusy();
    void signalDND();
    void showIconMsg(const QString& text);
    void quitLogin();

public slots:
    void msgHandler_gotSelfInfo(CMsgBase* event);
    void msgHandler_viewBigPict(CMsgBase* event);
    void msgHandler_remoteLogin(CMsgBase* event);
    void msgHandler_multiDeviceUpdatePswd(CMsgBase* event);
    void slotCheckMobile(CMsgBase* event);
    void slotLoginIM(CMsgBase* event);
    void slotNetFailed();
    void slotViewPersonalCard();
    void slotAvatarChanged();
    void slotSkinChanged();
    void slotOnline();
    void slotDontDisturb();
    void slotBusy();
    void slotOffline();
    void slotSearchChanged(std::string keyword);
    // The on_ slots are connected by name at run time: renaming one, or its object in the form,
    // breaks the link without a compile error.
    void on_btnSign_pressed();
    void on_editSign_editingFinished();
    void on_btnTools_clicked();
    void on_btnMsgMgr_clicked();
    void on_btnNewRoom_clicked();
    void on_btnNewOrg_clicked();
    void on_btnOrgMgr_clicked();
    void on_btnAddFriend_clicked();
    void on_mainTabBar_buttonPressed(int id);
    void remoteLoginFun();
    void slotShowWeatherWnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectEngineSignals();
    void initUI();
    void createStatusMenu();
    void reLogin();
    void setPresence(int presence);
    void showName();
    void showSignature(int width);

    // The controls down to tabStacked belong to the form and may be null.
    QLabel* labelName = nullptr;
    QPushButton* btnStatus = nullptr;
    QStackedWidget* signWidget = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QStackedWidget* tabStacked = nullptr;
    PortraitButton* btnPortrait = nullptr;
    Menu* menuStatus = nullptr;
    WeatherIcon* weatherIconWidget = nullptr;
    WeatherInfo* weatherPopup = nullptr;
    QLineEdit* searchEdit = nullptr;
    // Kept because these connections do not end with the panel.
    QList<QMetaObject::Connection> connections;
};
