#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/ContactCaches.h"
#include "records/CmsMemberInfo.h"
#include "records/RoomUserInfo.h"

// One person's display data and friend state, from the roster, the member
// cache, the directory server and the avatar map, in that order. The
// contact's remark or signature and its pinyin keys go to the record's
// signature, sigpyqname and sigpyfname.
class ContactDetails {
public:
    ContactDetails(ContactCaches& caches, AccountData& account, CSCmsClient& cmsClient);

    // 0 not a friend, 1 friend, 2 starred friend.
    int GetFriendState(const std::string& uid);
    bool FillContactInfo(std::string uid, RoomUserInfo& out);
    bool FindRosterContact(const std::string& uid, RoomUserInfo& out);
    bool FindMemberContact(const std::string& uid, RoomUserInfo& out);

    // The chat client's own thread never waits for the directory server:
    // there the look-up uses the caches only.
    void MarkChatThread() { chatThread = std::this_thread::get_id(); }
    int DirectoryLookups() const { return lookups; }

private:
    bool LookUpDirectory(const std::string& uid, CmsMemberInfo& out);

    ContactCaches& caches;
    AccountData& account;
    CSCmsClient& cmsClient;
    std::atomic<std::thread::id> chatThread{};
    std::atomic<int> lookups{0};
};
