/*
 * Declares the settings window, whose slots pass the user's choices on to the settings and the
 * engine.
 */
#pragma once

#include <QPointer>

#include "ui/shell/widgets/BaseWindow.h"

class QLineEdit;
class QListWidget;
class QScrollArea;
class QStackedWidget;

// The signed-in user's system settings; every change is stored at once.
class SettingWnd : public BaseWindow {
    Q_OBJECT
public:
    SettingWnd();
    ~SettingWnd() override;

public slots:
    // Takes -2 or -3, the automatic ids of the first and second button in the group.
    void on_trayRadios_buttonClicked(int id);

private slots:
    void on_listBasic_itemSelectionChanged();
    void on_chkAutoRun_stateChanged(int state);
    void on_chkAutoLogin_stateChanged(int state);
    void on_chkTopMost_stateChanged(int state);
    void on_btnChFileDir_clicked();
    void on_btnOpenFileDir_clicked();
    void on_btnBrowse_clicked();
    void on_btnOpenDataDir_clicked();
    void on_dirRadios_buttonClicked(int id);
    void on_btnAutoReply_clicked();
    // False while the auto reply panel is open, true to release the pages again.
    void slotSetWndClicked(bool enabled);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // These widgets belong to the loaded form; the constructor looks them up by object name, and a
    // pointer stays null when nothing matches.
    QListWidget* listBasic = nullptr;
    QScrollArea* basicScroll = nullptr;
    QLineEdit* editRecvdDir = nullptr;
    QLineEdit* editDataDir = nullptr;
    QStackedWidget* stackedWidget = nullptr;
};
