#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <memory>

#include "records/UserInfo.h"

class SoundOutput;

// The windows' view of the signed-in user. One exists while the main window
// does, reached through `currentUser`; GUI thread only.
class CurrentUser {
public:
    CurrentUser();
    ~CurrentUser();
    CurrentUser(const CurrentUser&) = delete;
    CurrentUser& operator=(const CurrentUser&) = delete;

    UserInfo& userInfo() { return info; }
    const QPixmap& avatarPixmap() const { return avatar; }

    // Copies the profile; reloads the picture only when its path changed:
    // null until the picture loader has read it, and for good when refused.
    void setUserInfo(const UserInfo& profile);
    // The engine's own profile and the stored send key.
    void loadProfile();

    int netState() const { return state; }
    void setNetState(int value) { state = value; }
    int offlineReason() const { return reason; }
    void setOfflineReason(int value) { reason = value; }
    int presence() const { return presenceValue; }
    void setPresence(int value) { presenceValue = value; }
    int sendKey() const { return key; }
    // Stores the key and writes both hot keys, the active one first.
    void setSendKey(int value);
    // Plays the file through the user's one notice player, made at the first
    // sound and ended with this object, while the application runs.
    void playNoticeSound(const QString& file);

private:
    UserInfo info;
    QPixmap avatar;
    // Asks the picture loader for the avatar; its answers die with it.
    std::unique_ptr<QObject> avatarAsker;
    unsigned avatarLoads = 0;
    int state = -1;         // -1 signed out, 0 signed in to chat, 2 network error
    int reason = 0;         // 0 none, 1 signed in elsewhere, 2 password changed elsewhere
    int presenceValue = 0;  // 0 online, 1 busy, 2 do not disturb, 3 offline
    int key = 0;            // 0 Ctrl+Enter sends, 1 Enter sends
    std::unique_ptr<SoundOutput> noticeSound;
};

extern CurrentUser* currentUser;

void createCurrentUser();
void destroyCurrentUser();

// The sound file that a new message plays now, or empty when it stays silent
// (do not disturb, a silent message, or no sound file).
QString newMsgSoundFile(int silent);
// Whether a new-message sound may play at `nowMs` (a monotonic clock): at
// most one a second. A true answer counts as played.
bool newMsgSoundDue(qint64 nowMs);
// Plays the new-message sound through the current user's one player, at
// most once a second; nothing without a current user.
void playNewMsgSound(int silent);
