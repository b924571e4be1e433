/*
 * Converts the UTF-8 path to a Qt string and reports whether QProcess could start it detached.
 */
#include "updater/logic/ClientLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

bool DetachedLauncher::Launch(const std::string& path)
{
    QString program = QString::fromStdString(path);
    return QProcess::startDetached(program, QStringList(), QFileInfo(program).absolutePath());
}
