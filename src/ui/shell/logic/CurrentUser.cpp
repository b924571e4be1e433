#include "ui/shell/logic/CurrentUser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSound>

#include "ui/shell/logic/ShellEngine.h"

CurrentUser* currentUser = nullptr;

void createCurrentUser()
{
    if (!currentUser)
        currentUser = new CurrentUser;
}

void destroyCurrentUser()
{
    delete currentUser;
    currentUser = nullptr;
}

void CurrentUser::setUserInfo(const UserInfo& profile)
{
    bool pathChanged = profile.photolocal != info.photolocal;
    info = profile;
    if (pathChanged) {
        // Text in the logic is UTF-8 on this platform.
        avatar = QPixmap();
        avatar.load(QString::fromStdString(info.photolocal));
    }
}

void CurrentUser::loadProfile()
{
    ShellEngine* engine = shellEngine();
    engine->GetSelfInfo(info);
    HotKeyInfo enter;
    enter.hkname = "ENTER";
    if (engine->LoadHotKeys(&enter) == 0 && enter.hkval == 1)
        key = 1;
}

void CurrentUser::setSendKey(int value)
{
    key = value;
    HotKeyInfo active;
    HotKeyInfo other;
    active.hkval = 1;
    other.hkval = 0;
    active.hkname = value == 0 ? "CTRL+ENTER" : "ENTER";
    other.hkname = value == 0 ? "ENTER" : "CTRL+ENTER";
    ShellEngine* engine = shellEngine();
    engine->SaveHotKeys(&active);
    engine->SaveHotKeys(&other);
}

QString newMsgSoundFile(int silent)
{
    if (currentUser && currentUser->presence() == 2)
        return QString();
    if (silent != 0)
        return QString();
    QString path = QCoreApplication::applicationDirPath() + "/Misc/Sound/" + "msg.wav";
    return QFileInfo::exists(path) ? path : QString();
}

void playNewMsgSound(int silent)
{
    QString file = newMsgSoundFile(silent);
    if (!file.isEmpty())
        QSound::play(file);
}
