#include "updater/windows/CFileDown.h"

#include "foundation/PathUtil.h"
#include "updater/logic/CSUpdateLogic.h"
#include "updater/windows/CFileInstall.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

namespace {
const int kAttemptIntervalMs = 2000;
}

void moveToScreenCentre(QWidget* window)
{
    QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    QRect geometry = screens.first()->geometry();
    window->move(geometry.x() + geometry.width() / 2, geometry.y() + geometry.height() / 2);
}

void setUpdaterIcon(QWidget* window)
{
    std::string folder;
    if (!getExeDirectory(&folder))
        return;
    QIcon icon(QString::fromStdString(folder + "/Rsc/ICON.png"));
    if (!icon.isNull())
        window->setWindowIcon(icon);
}

CFileDown::CFileDown(CSUpdateLogic* logic) : QProgressBar(nullptr), logic(logic)
{
    install = new CFileInstall(logic);
    install->hide();
    setWindowTitle(QString::fromUtf8("更新包下载"));
    setUpdaterIcon(this);
    setFixedSize(300, 30);
    logic->RegisterFileDown(this);
    setValue(0);
    timer = new QTimer(this);
    timer->start(kAttemptIntervalMs);
    connect(timer, &QTimer::timeout, this, &CFileDown::getUpgradeInfoFun, Qt::DirectConnection);
    connect(this, &CFileDown::downLoadOver, this, &CFileDown::showInstall, Qt::DirectConnection);
}

void CFileDown::OnProgress(int total, int now)
{
    // Only the whole total makes 100: a count past it is no completion.
    if (total <= 0 || now <= 0 || now > total)
        return;
    setTheProgress(static_cast<int>(static_cast<double>(now) / total * 100));
}

void CFileDown::setTheProgress(int value)
{
    if (value < 0 || value > 100)
        return;
    setValue(value);
    if (value == 100)
        emit downLoadOver();
}

void CFileDown::getUpgradeInfoFun()
{
    logic->StartDownFile();
}

void CFileDown::showInstall()
{
    logic->ClosePackage();
    hide();
    if (install) {
        moveToScreenCentre(install);
        install->show();
        // A package that was refused or could not be laid down is not
        // fetched and unpacked again and again: the attempts stop, and the
        // install window stays with the value it reached until it is closed.
        if (!logic->StartUpgrade())
            timer->stop();
    }
}

int runUpdater(CSUpdateLogic* logic)
{
    CFileDown window(logic);
    window.show();
    moveToScreenCentre(&window);
    int rc = QApplication::exec();
    // Ended by closing a window before the new client was started: the
    // update did not happen, and the exit status says so.
    if (rc == 0 && !logic->ClientStarted())
        rc = 1;
    return rc;
}
