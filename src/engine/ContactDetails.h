#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/ContactCaches.h"
#include "engine/DirectoryAnswers.h"
#include "engine/DirectoryLookUps.h"
#include "engine/EngineStores.h"
#include "records/CardInfo.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/RoomUserInfo.h"

// One person's display data and friend state, from the roster, the member
// cache, the directory server and the avatar map, in that order. The
// contact's remark or signature and its pinyin keys go to the record's
// signature, sigpyqname and sigpyfname.
class ContactDetails {
public:
    ContactDetails(ContactCaches& caches, AccountData& account, CSCmsClient& cmsClient, const EngineStores& stores);

    // 0 not a friend, 1 friend, 2 starred friend.
    int GetFriendState(const std::string& uid);
    bool FillContactInfo(std::string uid, RoomUserInfo& out);
    bool FindRosterContact(const std::string& uid, RoomUserInfo& out);
    bool FindMemberContact(const std::string& uid, RoomUserInfo& out);
    // The name the user knows for the uid: the caches' order
    // (ContactCaches::CachedName: the user's own profile name for himself
    // while he has one, the organisation's name for a colleague, the name
    // the colleague gave his own profile, a friend's roster name), else the
    // directory's answer this session. A friend the organisation lists goes
    // under its name; the user himself is never asked about. None known:
    // the directory is asked beside the caller, who waits for it only on the
    // receive thread and only as DirectoryLookUps allows; the name follows
    // (OnNamed). Empty when nobody is known yet; ShownName then gives his
    // number. Every place that names a person takes this order.
    std::string KnownName(const std::string& uid);
    // The name the person of the uid is shown under, wherever a name of his
    // stands (a conversation, a line, a member row, a bulletin, a file row,
    // a card): KnownName, else his number while nobody knows him; never a
    // nick he wrote. FillContactInfo's name is this one.
    std::string ShownName(const std::string& uid);
    // KnownName of each uid; a uid nobody names is left out (and asked about).
    std::map<std::string, std::string> NamesOf(const std::list<std::string>& uids);
    // Told of each name a directory answer brings, once KnownName has it.
    void OnNamed(std::function<void(const std::string& uid, const std::string& name)> told);
    // One friend's card: name, mobile, remark and sex of the contact, the
    // avatar map's signature and picture.
    bool GetFriendInfo(int uid, RosterInfo& out);

    // Card builders. Each answers false, leaving its records untouched, when
    // its first look-up misses; a later miss leaves that record untouched.
    // Signatures and local avatar paths come from the avatar map, a path
    // emptied when no file is there.
    bool GetOrgWithAdmins(int orgid, CmsOrgInfo& org, std::list<std::string>& adminNames);
    bool GetOrgGroupWithAdmins(int orgid, int grpid, CmsOrgInfo& org, CmsGroupInfo& group,
                               std::list<std::string>& adminNames);
    bool GetOrgMemberCard(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                          std::list<CmsMemberInfoEx>& orgMembers, CmsMemberInfoEx& member,
                          std::list<std::string>& adminNames);
    // A friend card from the roster entry of the uid; a missing mobile is
    // asked of the directory server.
    bool GetFriendCard(int uid, CardInfo& card);
    // An organisation member's card from the member cache, with the names of
    // its organisation and group and of the organisation's administrators.
    bool GetMemberCard(int orgid, int grpid, int uid, CardInfo& card, std::string& orgName,
                       std::list<std::string>& adminNames);
    // An invited member's card: the stored invitation, else the member
    // cache, else the directory server; false when none knows the person.
    bool GetInvitationCard(int orgid, int grpid, int uid, CardInfo& card);

    // The organisation, the member and the user asked of the directory
    // server in turn; when all three answer, the user's name becomes the
    // record's udata_realname. False at the first failure.
    bool QueryMemberRealName(CmsMemberInfoEx& member);

    // The chat client's own thread never waits for the directory server:
    // there the look-up uses the caches only.
    void MarkChatThread() { chatThread = std::this_thread::get_id(); }
    // Nor does the thread that handles received messages: there a person
    // the session has no answer for is asked beside it (DirectoryLookUps).
    void MarkReceiveThread() { receiveThread = std::this_thread::get_id(); }
    // The engine's end: no look-up is asked beside the receive thread after.
    void StopLookUps() { beside.Stop(); }
    DirectoryLookUps& LookUpsBeside() { return beside; }
    DirectoryAnswers& Answers() { return answers; }
    int DirectoryLookups() const { return lookups; }
    // Sign-out: the people's directory answers go with the account.
    void ForgetDirectoryAnswers() { answers.Forget(); }
    std::size_t RememberedAnswers() { return answers.Size(); }

private:
    const EngineStores stores;
    // Signature and existing local avatar path of the uid, when mapped.
    void TakeAppearance(int uid, std::string& signature, std::string& path);
    // The person's profile as the directory gave it this session, asked
    // once; never for the user himself (whom the directory tells about at
    // sign-in and the own profile keeps).
    bool LookUpDirectory(const std::string& uid, CmsMemberInfo& out);
    // The user himself from his own profile, when no cache names him.
    bool FillOwnInfo(const std::string& uid, RoomUserInfo& out);
    // KnownName; the directory waited for only when `mayWait` (a caller that
    // waited once already does not wait twice).
    std::string KnownName(const std::string& uid, bool mayWait);

    ContactCaches& caches;
    AccountData& account;
    CSCmsClient& cmsClient;
    std::atomic<std::thread::id> chatThread{};
    std::atomic<std::thread::id> receiveThread{};
    std::atomic<int> lookups{0};
    DirectoryAnswers answers;
    DirectoryLookUps beside;
};
