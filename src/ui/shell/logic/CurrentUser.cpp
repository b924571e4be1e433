/*
 * Keeps what the windows show of the signed-in user and plays the new-message sound. Both
 * setUserInfo and loadProfile fill the profile, but only setUserInfo asks the picture loader for
 * the avatar, whose answer comes later. A new-message sound passes newMsgSoundFile, which picks
 * the file or silence, then newMsgSoundDue, which claims the second, before it reaches the user's
 * player. The time of the last sound is kept outside the user object and outlives it.
 */
#include "ui/shell/logic/CurrentUser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include "foundation/PictureBounds.h"
#include "messaging/QtAudio.h"
#include "ui/shell/logic/PictureLoader.h"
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

CurrentUser::CurrentUser() = default;
CurrentUser::~CurrentUser() = default;

void CurrentUser::playNoticeSound(const QString& file)
{
    // Made at the first sound, so Qt Multimedia loads then and not at start.
    if (!noticeSound)
        noticeSound = makeQtNoticeSound();
    noticeSound->Play(file.toStdString());
}

void CurrentUser::setUserInfo(const UserInfo& profile)
{
    // Compared before the copy below overwrites the old path.
    bool pathChanged = profile.photolocal != info.photolocal;
    info = profile;
    if (!pathChanged)
        return;
    avatar = QPixmap();
    // Raised even when the new path is empty, so a picture still being read for the old path is
    // dropped: its answer carries ticket 1, finds 2 here and is ignored.
    const unsigned ticket = ++avatarLoads;
    if (info.photolocal.empty())
        return;
    if (!avatarAsker)
        avatarAsker = std::make_unique<QObject>();
    // Text in the logic is UTF-8 on this platform.
    PictureLoader::shared()->load(QString::fromStdString(info.photolocal), kFacePictureBound, QSize(256, 256),
                                  Qt::KeepAspectRatio, avatarAsker.get(), [this, ticket](const QImage& picture) {
                                      if (ticket == avatarLoads)
                                          avatar = QPixmap::fromImage(picture);
                                  });
}

void CurrentUser::loadProfile()
{
    ShellEngine* engine = shellEngine();
    engine->GetSelfInfo(info);
    HotKeyInfo enter;
    enter.hkname = "ENTER";
    // If the load fails or ENTER is not the active key, the send key stays as it was, 0 in a new
    // object.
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

namespace {
bool soundPlayed = false;
qint64 soundLastMs = 0;

bool soundHeldBack(qint64 nowMs)
{
    // With the last sound at 5000 ms, 5999 is held back and 6000 is not; a reading earlier than
    // the last sound holds nothing back.
    return soundPlayed && nowMs - soundLastMs < 1000 && nowMs >= soundLastMs;
}
}  // namespace

bool newMsgSoundDue(qint64 nowMs)
{
    if (soundHeldBack(nowMs))
        return false;
    soundPlayed = true;
    soundLastMs = nowMs;
    return true;
}

void playNewMsgSound(int silent)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // A burst of texts (any peer can send one) must not start a player per
    // text: one player, reused, at most once a second. A sound held back
    // costs no look for the sound file either.
    if (!currentUser || soundHeldBack(clock.elapsed()))
        return;
    // The file is looked for before the second is claimed, so a message that stays silent does not
    // hold back the next sound.
    QString file = newMsgSoundFile(silent);
    if (file.isEmpty() || !newMsgSoundDue(clock.elapsed()))
        return;
    currentUser->playNoticeSound(file);
}
