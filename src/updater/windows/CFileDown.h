#pragma once

#include "updater/logic/CSTellFileDown.h"

#include <QProgressBar>

class CFileInstall;
class CSUpdateLogic;
class QTimer;

// The download's progress window. Its timer makes one download attempt
// every 2000 ms; the verified full package (100) hands over to the install
// window, and a failed installation ends the attempts.
class CFileDown : public QProgressBar, public CSTellFileDown {
    Q_OBJECT

public:
    explicit CFileDown(CSUpdateLogic* logic);

    void OnProgress(int total, int now) override;
    CFileInstall* installWindow() const { return install; }

signals:
    void downLoadOver();
    void getUpgradeInfo();

public slots:
    // Values outside 0..100 are ignored; 100 emits downLoadOver().
    void setTheProgress(int value);
    void getUpgradeInfoFun();
    void showInstall();

private:
    CFileInstall* install;
    CSUpdateLogic* logic;
    QTimer* timer;
};

// Shows the download window and runs the program's event loop. The exit
// status is 0 only when the new client was installed and started.
int runUpdater(CSUpdateLogic* logic);
// Puts the window's top-left corner at the centre of screen 0.
void moveToScreenCentre(QWidget* window);
// The window icon from Rsc/ICON.png in the installation folder; none when missing.
void setUpdaterIcon(QWidget* window);
