#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineStores.h"
#include "records/CmsMemberInfoEx.h"
#include "records/RosterInfo.h"
#include "records/RoomUserInfo.h"
#include "records/UidAppearInfo.h"

// The cached avatar map (uid to avatar address, file and signature), under
// its own lock; merges are stored in uha.db under the same lock. The map is
// read under the lock and the avatar files are looked at after it.
class UidAppearCache {
public:
    // The avatar rules of the organisation queries: A fills a member without
    // an avatar from the map and checks every file, B checks the files of
    // the members the map knows, C takes the map's file for them.
    enum AvatarRule { RuleA, RuleB, RuleC };

    explicit UidAppearCache(const EngineStores& stores) : stores(stores) {}

    void ClearUidAppearMap();
    // The map taken out; the cache is left empty.
    std::map<int, UidAppearInfo> TakeUidAppearMap();
    void SetUidAppearMap(const std::map<int, UidAppearInfo>& map);
    void GetUidAppearMap(std::map<int, UidAppearInfo>& out);
    bool LookupUidAppear(int uid, UidAppearInfo& out);
    // Kind 2 sets the address and path, kind 1 the signature, of a uid the
    // map already holds.
    void UpdateUidAppear(int uid, int kind, const std::string& value, const std::string& localPath);
    bool MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added);
    void SyncUidAppearsFromRoster(const std::list<RosterInfo>& roster);

    void ApplyAvatarRule(AvatarRule rule, std::list<CmsMemberInfoEx>& list);
    void ApplyAvatarRule(AvatarRule rule, std::vector<SharedMemberInfo>& records);
    // Friends the map knows take its file and, without a signature, its.
    void FillFriendAppearances(std::list<RosterInfo>& friends);
    // Room members take the map's file (none when the map does not know
    // them) and, without a signature, its.
    void FillRoomUserAppearances(std::list<RoomUserInfo>& users);

    // The path, or "" when no file is there.
    static std::string ExistingOrEmpty(const std::string& path);

private:
    void MergeUidAppearsLocked(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added);

    const EngineStores stores;
    std::mutex mutex;
    std::map<int, UidAppearInfo> uidAppearMap;
};
