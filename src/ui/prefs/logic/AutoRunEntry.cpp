/*
 * Finds, writes and deletes the autostart entry: the lookup builds the file path anew at each
 * call, while writing and deleting go through CSAutoRun under the same name.
 */
#include "ui/prefs/logic/AutoRunEntry.h"

#include <QDir>
#include <QFile>

#include "foundation/CSAutoRun.h"

QString AutoRunEntry::path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return config + "/autostart/" + name() + ".desktop";
}

bool AutoRunEntry::exists()
{
    return QFile::exists(path());
}

bool AutoRunEntry::set()
{
    CSAutoRun autoRun;
    return autoRun.Set(name());
}

bool AutoRunEntry::remove()
{
    CSAutoRun autoRun;
    return autoRun.Remove(name());
}
