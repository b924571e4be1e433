#pragma once

#include <QIcon>
#include <QStringList>
#include <QSystemTrayIcon>

class Menu;
class QAction;
class QTimer;

// The client's notification-area icon: its picture shows the connection,
// the presence and waiting messages; its tooltip the account and the
// notification settings; it has one menu before and one after sign-in, and
// with the reminder popup it runs the hover protocol that opens the popup.
class LumoTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    LumoTrayIcon();
    ~LumoTrayIcon() override;

    void useSignInMenu();
    void useMainMenu();
    void startHoverPoll();
    // Whether the cursor rests on the icon, and the hover handling for it.
    bool checkMouseOnIcon();
    // The hover handling when the cursor is (or is not) on the icon.
    bool checkMouse(bool cursorOnIcon);
    void setGreyIcon();
    void setOfflineIcon(int netState);
    void flashAvatar(const QImage& picture);

    // The resource path of the picture shown, empty for a flashing avatar.
    const QString& iconPath() const { return shownPath; }
    Menu* signInContextMenu() const { return signInMenu; }
    Menu* mainContextMenu() const { return mainMenu; }
    bool hoverPollActive() const;

signals:
    void signalshowWnd();
    void signalhideWnd();
    void signalMouseLeave();
    void signalShowWindow();
    void signalExit();
    void signalAbout();
    void signalOnline();
    void signalOffline();
    void signalBusy();
    void signalDND();
    void signalSwitchUser();

public slots:
    void slotShowIconMsg(QString tipmsg);
    void updateMsgVoiceState(int state);
    void updateMsgRemindWndState(int state);
    void updateChatWndPopup(int state);
    void updateTrayIcon();
    void slotSetMsgTrayIcon();
    void slotResetTrayIcon();
    void slotWndMouseEnter();
    void slotWndMouseLeave();

private slots:
    void slotTrayIconFlick();
    void slotCheckMousePos();
    void slotHideWnd();

private:
    void refreshTexts(bool showTip);
    void updateToolTip(bool showTip);
    void updatePresenceTips();
    void stopFlash();
    void showPicture(const QString& path);
    QString chatRowValue(int presence) const;

    bool hasNewMsg = false;
    QTimer* flashTimer;
    bool flashPhase = true;
    bool autoPopupChat = false;
    QStringList labels;
    QStringList values;
    QIcon flashIcon;
    Menu* signInMenu;
    Menu* mainMenu;
    QTimer* hoverTimer;
    bool mouseInPopup = false;
    bool cursorOffIcon = true;
    bool popupHidden = true;
    QString shownPath;
};
