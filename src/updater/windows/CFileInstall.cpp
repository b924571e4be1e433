/*
 * Turns the installer's counts into a percentage on the bar. Reaching 100 runs the signal,
 * StartLumo() and the quit as one direct call chain, all before OnProgress() returns to its
 * caller.
 */
#include "updater/windows/CFileInstall.h"

#include "updater/logic/CSUpdateLogic.h"
#include "updater/windows/CFileDown.h"

#include <QCoreApplication>

CFileInstall::CFileInstall(CSUpdateLogic* logic) : QProgressBar(nullptr), logic(logic)
{
    setFixedSize(300, 30);
    setWindowTitle(QString::fromUtf8("更新包安装"));
    setUpdaterIcon(this);
    logic->RegisterInstall(this);
    setValue(0);
    connect(this, &CFileInstall::fileInstallOver, this, &CFileInstall::StartLumo, Qt::DirectConnection);
}

void CFileInstall::setTheProgress(int value)
{
    if (value < 0 || value > 100)
        return;
    setValue(value);
    if (value == 100)
        emit fileInstallOver();
}

void CFileInstall::OnProgress(int total, int now)
{
    // Only the whole total makes 100: a count past it is no completion.
    if (total <= 0 || now <= 0 || now > total)
        return;
    // The cast drops the fraction: 199 of 200 gives 99.5 and shows 99.
    setTheProgress(static_cast<int>(static_cast<double>(now) / total * 100));
}

void CFileInstall::StartLumo()
{
    logic->StartLumo();
    // Ends exec() in runUpdater(), which then asks ClientStarted() for the exit status.
    QCoreApplication::quit();
}
