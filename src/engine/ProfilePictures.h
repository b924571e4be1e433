#pragma once

#include <list>
#include <string>
#include <utility>

#include "engine/AccountData.h"
#include "engine/CLMLogic.h"
#include "engine/CSTaskPool.h"
#include "engine/ContactCaches.h"
#include "engine/EngineStores.h"
#include "engine/EventBroadcaster.h"
#include "engine/PictureDownloads.h"
#include "engine/RosterSync.h"
#include "records/RosterInfo.h"
#include "records/UserInfo.h"

// Pictures of one roster item and of the own profile fetched by task, and
// the own profile card as the chat server would hand it over. The chat
// client never delivers the card and nothing queues the roster task, so
// these paths run only when called directly.
class ProfilePictures {
public:
    ProfilePictures(CSTaskPool& taskPool, CLMLogic& logic, EventBroadcaster& broadcaster, AccountData& account,
                    ContactCaches& caches, PictureDownloads& downloads, RosterSync& roster, const EngineStores& stores);

    // Queue the tasks (kinds 36 and 37); the roster task runs nothing.
    bool AsyncGetRosterAppear(const RosterInfo& item);
    bool AsyncGetSelfAppear(const UserInfo& info);

    // The item's picture into its avatar path, the earlier file deleted, the
    // path in rst.db and the roster cache, then CMsgRosterUpdateAvatar.
    // False when there is no picture or it could not be fetched, or the
    // session ended meanwhile: then nothing changes.
    bool GetRosterAppear(RosterInfo item);
    // The same for the own profile, for the session that asked: ends with
    // the own photolocal and the own card's picture columns in rst.db.
    bool GetSelfAppear(UserInfo info, const AccountSession::Ticket& session);

    // Named profile fields into the own card of rst.db, the roster (as a
    // push of the own item), the avatar map and the own profile; then the
    // own picture is fetched by task.
    void OnRecvSelfVcard(const std::list<std::pair<std::string, std::string>>& fields);

private:
    const EngineStores stores;
    // The avatar path of the address with its file present; "" when it
    // cannot be had.
    std::string FetchPicture(const std::string& url, const AccountSession::Ticket& session);

    CSTaskPool& taskPool;
    CLMLogic& logic;
    EventBroadcaster& broadcaster;
    AccountData& account;
    ContactCaches& caches;
    PictureDownloads& downloads;
    RosterSync& roster;
};
