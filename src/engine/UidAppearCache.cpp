/*
 * Keeps a map from uid to picture address, local file and signature, and copies from it into lists
 * of members, friends and room users. The filling methods work in two passes: under the mutex they
 * pick a path for each entry and note which ones to check, and after releasing it they test the
 * files, so that slow disk access does not hold up other users of the map. Changes arrive in lists
 * of changed and added entries, which are merged into the map and then saved while the lock is
 * still held, so that two merges cannot reach the store in the opposite order.
 */
#include "engine/UidAppearCache.h"

#include <set>
#include <vector>

#include "chatcore/Jid.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "store/CSUhaDB.h"

namespace {

// Narrows the number to int because that is the key type of the map; lookups and inserts have to
// use the same conversion.
int uidOf(const std::string& text)
{
    return static_cast<int>(chatcore::jid::uidNumber(text));
}

// Turns back only the escaped apostrophe: it&apos;s becomes it's, and other entities stay. The map
// keeps the escaped text; only the copy handed out is changed.
std::string unescapeApos(const std::string& text)
{
    return replaceAll(text, "&apos;", "'");
}

}  // namespace

using Guard = std::lock_guard<std::mutex>;

// Goes to the file system, which is why the filling methods call it only after their guard has
// gone.
std::string UidAppearCache::ExistingOrEmpty(const std::string& path)
{
    return !path.empty() && fileExists(path) ? path : std::string();
}

void UidAppearCache::ClearUidAppearMap()
{
    Guard guard(mutex);
    uidAppearMap.clear();
}

std::map<int, UidAppearInfo> UidAppearCache::TakeUidAppearMap()
{
    std::map<int, UidAppearInfo> taken;
    Guard guard(mutex);
    // The swap hands over the whole map without copying its entries, so the lock is held only
    // briefly.
    taken.swap(uidAppearMap);
    return taken;
}

void UidAppearCache::SetUidAppearMap(const std::map<int, UidAppearInfo>& map)
{
    Guard guard(mutex);
    uidAppearMap = map;
}

void UidAppearCache::GetUidAppearMap(std::map<int, UidAppearInfo>& out)
{
    Guard guard(mutex);
    out = uidAppearMap;
}

bool UidAppearCache::LookupUidAppear(int uid, UidAppearInfo& out)
{
    Guard guard(mutex);
    const auto found = uidAppearMap.find(uid);
    if (found == uidAppearMap.end())
        return false;
    out = found->second;
    return true;
}

// Changes the map in memory only and saves nothing. A uid the map lacks is ignored, as is a kind
// other than 1 or 2, and localPath counts only for kind 2.
void UidAppearCache::UpdateUidAppear(int uid, int kind, const std::string& value, const std::string& localPath)
{
    Guard guard(mutex);
    const auto found = uidAppearMap.find(uid);
    if (found == uidAppearMap.end())
        return;
    if (kind == 2) {
        found->second.photourl = value;
        found->second.photourllocalstore = localPath;
    } else if (kind == 1) {
        found->second.signature = value;
    }
}

// The caller must already hold the mutex; locking it again here would deadlock, as std::mutex is
// not recursive. The lists are left as they are, so the caller can pass the same ones on to the
// store.
void UidAppearCache::MergeUidAppearsLocked(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
{
    for (const UidAppearInfo& entry : changed) {
        const auto found = uidAppearMap.find(entry.uid);
        if (found == uidAppearMap.end())
            continue;
        found->second.photourl = entry.photourl;
        found->second.photourllocalstore = entry.photourllocalstore;
        found->second.signature = entry.signature;
        // The replaced picture is deleted only once the map entry names the new file, and only for
        // a uid the map holds.
        if (entry.photostatus == 2 && !entry.oldphotourllocalstore.empty())
            deleteFile(entry.oldphotourllocalstore);
    }
    // The insert does not overwrite: if uid 7 is already in the map, an added entry for 7 is
    // dropped here and the existing one stays.
    for (const UidAppearInfo& entry : added)
        uidAppearMap.emplace(entry.uid, entry);
}

// The result speaks for the save alone. Without a store, or when saving fails, it is false
// although the map has already taken the changes.
bool UidAppearCache::MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
{
    Guard guard(mutex);
    MergeUidAppearsLocked(changed, added);
    return stores.uha && stores.uha->SaveUidAppears(&changed, &added);
}

// Sorts the roster into new and changed entries by comparing it with the map, which is not touched
// until both lists are complete. The lock covers the comparison and the merge, so no other thread
// can alter the map in between.
void UidAppearCache::SyncUidAppearsFromRoster(const std::list<RosterInfo>& list)
{
    Guard guard(mutex);
    std::list<UidAppearInfo> changed;
    std::list<UidAppearInfo> added;
    std::set<int> addedUids;
    for (const RosterInfo& item : list) {
        const int uid = uidOf(item.uid);
        UidAppearInfo entry;
        entry.uid = uid;
        entry.photourl = item.photourl;
        entry.photourllocalstore = item.photourllocalstore;
        entry.signature = item.remark;
        const auto found = uidAppearMap.find(uid);
        if (found == uidAppearMap.end()) {
            // Of two items with one uid the first wins, as the map insert does.
            if (addedUids.insert(uid).second)
                added.push_back(entry);
        } else if (found->second.photourllocalstore != item.photourllocalstore ||
                   found->second.signature != item.remark) {
            // Reached when the file or the signature differs; the address is carried along but a
            // new address alone does not count as a change.
            changed.push_back(entry);
        }
    }
    // An unchanged roster ends here, without a write to the database.
    if (changed.empty() && added.empty())
        return;
    MergeUidAppearsLocked(changed, added);
    if (stores.uha)
        stores.uha->SaveUidAppears(&changed, &added);
}

void UidAppearCache::ApplyAvatarRule(AvatarRule rule, std::list<CmsMemberInfoEx>& list)
{
    // The pointers stay valid because the list neither gains nor loses elements before they are
    // used.
    std::vector<CmsMemberInfoEx*> toCheck;
    {
        Guard guard(mutex);
        for (CmsMemberInfoEx& member : list) {
            // An invited member gets no picture file under any rule, even if the map knows the
            // uid, and needs no check.
            if (member.invitedtag == 1) {
                member.photourllocalstore.clear();
                continue;
            }
            const auto found = uidAppearMap.find(static_cast<int>(member.uid));
            if (found != uidAppearMap.end()) {
                if (rule == RuleA && member.photourllocalstore.empty())
                    member.photourllocalstore = found->second.photourllocalstore;
                else if (rule == RuleC)
                    member.photourllocalstore = found->second.photourllocalstore;
                // Under rule B nothing was copied, but the member's own path is still checked. A
                // uid the map lacks is checked only under rule A.
                toCheck.push_back(&member);
            } else if (rule == RuleA) {
                toCheck.push_back(&member);
            }
        }
    }
    for (CmsMemberInfoEx* member : toCheck)
        member->photourllocalstore = ExistingOrEmpty(member->photourllocalstore);
}

void UidAppearCache::ApplyAvatarRule(AvatarRule rule, std::vector<SharedMemberInfo>& records)
{
    // The same rule as for copies; a record whose file it changes is
    // replaced by a changed copy, the others stay shared.
    struct Pending {
        // An index into records. With check false the path is final and the disk is not asked.
        size_t at;
        std::string path;
        bool check;
    };
    std::vector<Pending> pending;
    {
        Guard guard(mutex);
        for (size_t at = 0; at < records.size(); ++at) {
            // Read only: the record may be shared with other holders, so the new path is noted in
            // pending and not written here.
            const CmsMemberInfoEx& member = *records[at];
            if (member.invitedtag == 1) {
                if (!member.photourllocalstore.empty())
                    pending.push_back({at, std::string(), false});
                continue;
            }
            const auto found = uidAppearMap.find(static_cast<int>(member.uid));
            if (found != uidAppearMap.end()) {
                if ((rule == RuleA && member.photourllocalstore.empty()) || rule == RuleC)
                    pending.push_back({at, found->second.photourllocalstore, true});
                else
                    pending.push_back({at, member.photourllocalstore, true});
            } else if (rule == RuleA && !member.photourllocalstore.empty()) {
                pending.push_back({at, member.photourllocalstore, true});
            }
        }
    }
    for (Pending& one : pending) {
        if (one.check)
            one.path = ExistingOrEmpty(one.path);
        SharedMemberInfo& record = records[one.at];
        // An equal path keeps the shared record, which saves a copy for each member whose file is
        // still there.
        if (record->photourllocalstore == one.path)
            continue;
        auto changed = std::make_shared<CmsMemberInfoEx>(*record);
        changed->photourllocalstore = std::move(one.path);
        record = std::move(changed);
    }
}

// A friend the map does not know keeps its own path, and that path is not checked.
void UidAppearCache::FillFriendAppearances(std::list<RosterInfo>& friends)
{
    std::vector<RosterInfo*> toCheck;
    {
        Guard guard(mutex);
        for (RosterInfo& item : friends) {
            const auto found = uidAppearMap.find(uidOf(item.uid));
            if (found == uidAppearMap.end())
                continue;
            // Replaces the friend's own path even when the map's is empty, whereas the signature
            // below only fills a gap.
            item.photourllocalstore = found->second.photourllocalstore;
            if (item.remark.empty())
                item.remark = unescapeApos(found->second.signature);
            toCheck.push_back(&item);
        }
    }
    for (RosterInfo* item : toCheck)
        item->photourllocalstore = ExistingOrEmpty(item->photourllocalstore);
}

void UidAppearCache::FillRoomUserAppearances(std::list<RoomUserInfo>& users)
{
    std::vector<RoomUserInfo*> toCheck;
    {
        Guard guard(mutex);
        for (RoomUserInfo& user : users) {
            const auto found = uidAppearMap.find(uidOf(user.uid));
            if (found == uidAppearMap.end()) {
                user.photourllocalstore.clear();
                continue;
            }
            user.photourllocalstore = found->second.photourllocalstore;
            if (user.signature.empty())
                user.signature = unescapeApos(found->second.signature);
            toCheck.push_back(&user);
        }
    }
    for (RoomUserInfo* user : toCheck)
        user->photourllocalstore = ExistingOrEmpty(user->photourllocalstore);
}
