#pragma once

#include <functional>
#include <list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/CmsCodeLoginParams.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/CmsPswdLoginParams.h"
#include "records/CmsStructOrg.h"
#include "store/CSStoreFrame.h"
#include "store/OrgGrpMembRow.h"
#include "store/OrgGrpRow.h"
#include "records/OrgInvitedInfo.h"
#include "store/RegCmsInfo.h"
#include "records/UserInfo.h"

class CppSQLite3DB;

// The per-account directory cache cms.db (Documents/Lumo/<mobile>/db/cms.db):
// cached sign-in accounts, the organisation tree, organisation invitations and
// the user's local pin-to-top choices.
//
// On the store frame (Init, GetDbFolder, DbFileExists and ClearTable come
// from it). Every public operation takes the store mutex (all but the read of
// another account's row), opens its own connection, works, closes it again
// and returns false on any failure. While the organisation tree's write holds
// the file, the account row of that file is answered from the copy the write
// took at its start, so that read never waits for the write. Every outside value
// reaches SQLite as a bound parameter. Lists handed in as out-parameters are
// appended to, never cleared first (unless an operation says so); "found"
// flags are only ever set to true.
class CSCmsDB : public CSStoreFrame {
public:
    CSCmsDB();
    CSCmsDB(const CSCmsDB&) = delete;
    CSCmsDB& operator=(const CSCmsDB&) = delete;

    bool CreateTables() override;

    // ---- cached sign-in accounts (LumoRegCmsInfo) ----
    // The user_pswd column only ever holds the hashed password that the
    // directory server accepts (md5HexLowerTriple); a typed password handed
    // in is hashed before it is written.
    bool InsertRegCmsInfo(RegCmsInfo& info);
    // selector 0: every row; 1: rows of the mobile `key`; 2: rows of the uid
    // `key` (decimal text; anything else is refused with false).
    bool SelectRegCmsInfo(int selector, std::string key, std::list<RegCmsInfo>& accounts);
    // The same, in the argument order the engine's sign-in code uses.
    bool SelectRegCmsInfo(std::list<RegCmsInfo>& accounts, std::string key, int selector)
    {
        return SelectRegCmsInfo(selector, std::move(key), accounts);
    }
    // Reads the account row of another account's own cms.db, without
    // rebinding the store and without waiting for a write of the store
    // under way (the organisation tree's). False when that file does not
    // exist or cannot be read.
    bool SelectOtherRegCmsInfo(std::string mobile, RegCmsInfo& info);
    // Code sign-in result into the row of params.mobile (or of `mobile`).
    bool UpdateRegCmsLogin(CmsCodeLoginParams& params);
    bool UpdateRegCmsLogin(std::string mobile, CmsCodeLoginParams& params);
    // Password sign-in result into the row of params.uid, which moves to `mobile`.
    bool UpdateRegCmsLoginByUid(std::string mobile, CmsPswdLoginParams& params);
    bool UpdatePassword(int uid, std::string cmsPswd, std::string userPswd);
    bool ClearPassword(int uid);
    bool SetSavePswd(std::string mobile, int flag);
    bool SetAutoLogin(std::string mobile, int flag);
    bool UpdateImProfile(std::string mobile, RegCmsInfo& info);
    bool UpdateCmsUserInfo(std::string mobile, std::string userInfo);
    // selector 0 empties the table, 1 deletes the mobile's rows, others nothing.
    bool DeleteRegCmsInfo(int selector, std::string mobile);
    bool UpdateUserName(std::string mobile, std::string userName);

    // ---- organisation tree ----
    // In one transaction replaces LumoOrg, LumoGrp and LumoOrgGrpMemb with the
    // lists, adds missing pin rows, and reloads the three lists in display
    // order with the local pin flags. On failure the file keeps its previous
    // tree.
    bool ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                        std::list<CmsMemberInfoEx>& members);
    // Runs one step of a long write; false, when it did not run it, ends the
    // write.
    using WriteStep = std::function<bool(const std::function<void()>&)>;
    // The same, its work done in short steps each run through `step`: the
    // rows a slice at a time, the pin rows, each reload and the commit. A
    // step not run ends the call with false and the transaction rolled back.
    bool ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                        std::list<CmsMemberInfoEx>& members, const WriteStep& step);
    // The same with the commit run through `commitStep`; a commit that fails
    // is rolled back inside that step, so the file is free again when it ends.
    bool ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                        std::list<CmsMemberInfoEx>& members, const WriteStep& step, const WriteStep& commitStep);
    // Start-up load: members, invitation count, organisations, groups and the
    // account's own profile fields.
    bool LoadAll(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups, std::list<CmsMemberInfoEx>& members,
                 UserInfo& profile, int& invitedCount);
    // The same in two reads, for a sign-in that waits for the first only:
    // all but the members, then the members alone, read in parts so that
    // the store's other operations need not wait for the whole read. Its
    // caller keeps other writers of the members away until it returns.
    bool LoadAllButMembers(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups, UserInfo& profile,
                           int& invitedCount);
    bool LoadMembers(std::list<CmsMemberInfoEx>& members);
    // Steps on an open connection; they throw on failure.
    bool LoadOrgList(CppSQLite3DB& db, std::list<CmsOrgInfo>& orgs);
    bool LoadGroupList(CppSQLite3DB& db, std::list<CmsGroupInfo>& groups);
    bool LoadGroupMemberList(CppSQLite3DB& db, std::list<CmsMemberInfoEx>& members);
    bool LoadAccountProfile(CppSQLite3DB& db, UserInfo& profile);
    bool ClearOrgTree();
    bool SelectOrgGrpsAndMemb(std::string orgid, std::string uid, std::list<OrgGrpRow>& groups,
                              std::list<OrgGrpMembRow>& members);

    // ---- organisation and group rows ----
    // pin != 0 pins (location := `location`, top 1); 0 unpins (location
    // emptied, top 0). Then appends the organisation (group) list.
    bool SetOrgTop(int orgid, int pin, std::string location, std::list<CmsOrgInfo>& orgs);
    bool SetGrpTop(int orgid, int grpid, int pin, std::string location, std::list<CmsGroupInfo>& groups);
    bool InsertOrg(CmsOrgInfo org);
    // selector 0 all, 1 orgid, 2 creator_uid, 5 root_grpid, 6 name; others false.
    bool SelectOrgsByText(int selector, std::string key, std::list<CmsOrgInfo>& orgs);
    bool SelectOrgsByNumber(int selector, int key, std::list<CmsOrgInfo>& orgs);
    // selector 0 empties the table, 1 deletes by orgid, others nothing.
    bool DeleteOrgsByText(int selector, std::string key);
    bool DeleteOrgsByNumber(int selector, int key);
    bool UpdateOrg(CmsOrgInfo org);
    bool ExistsOrg(int orgid, bool& exists);
    bool SelectOrgList(std::list<CmsStructOrg>& orgs);
    bool SetOrgNtop(int orgid, int pin, std::string topdate);
    bool InsertGrp(CmsGroupInfo group);
    bool ExistsGrp(int orgid, int grpid, bool& exists);
    bool UpdateGrp(CmsGroupInfo group);
    bool DeleteGrp(int orgid, int grpid);
    bool SelectGrp(int orgid, int grpid, CmsGroupInfo& group);
    bool SelectTopGrps(int orgid, std::list<CmsGroupInfo>& groups);
    bool SelectChildGrps(int orgid, int pgrpid, std::list<CmsGroupInfo>& groups);
    bool RenameGrp(int grpid, std::string name);
    bool DeleteGrpById(int grpid);
    bool SelectGrpsByParent(int pgrpid, std::list<CmsGroupInfo>& groups);
    bool SetGrpNtop(int orgid, int grpid, int pin, std::string topdate);

    // ---- invitations and organisation removal ----
    bool DeleteOrg(int orgid);
    // Updates date and giveorgname of the stored invitation of the same
    // (orgid, grpid), or inserts it; `existed` tells which.
    bool SaveOrgInvited(const OrgInvitedInfo& info, bool* existed);
    bool SelectOrgInviteds(std::list<OrgInvitedInfo>& invites);
    bool DeleteOrgInvited(std::string orgid, std::string grpid);
    bool SelectOrgInvited(std::string orgid, std::string grpid, OrgInvitedInfo& info);
    // Step on an open connection; false (count untouched) on failure.
    bool CountOrgInviteds(CppSQLite3DB& db, int& count);

    // ---- organisation member rows (LumoOrgMemb, which cms.db never creates) ----
    bool InsertOrgMemb(CmsMemberInfo member);
    bool ExistsOrgMemb(int orgid, int uid, bool* found);
    bool UpdateOrgMemb(CmsMemberInfo member);
    bool SetOrgMembTop(int orgid, int uid, int top, std::string topdate);
    bool SelectOrgMembsByText(int selector, std::string uid, std::list<CmsMemberInfo>* members);
    bool SelectOrgMembs(int selector, int id, std::list<CmsMemberInfo>* members);
    bool SelectOrgMemb(int uid, CmsMemberInfo* member);
    bool DeleteOrgMembs(int selector, std::string orgid);
    bool DeleteOrgMemb(int orgid, int uid);
    bool RemoveOrgMemb(int orgid, int uid);
    bool DeleteOrgMembsOfOrg(int orgid);
    bool DeleteOrgMembsOfGrp(int grpid);
    bool SetOrgMembMid(int orgid, int uid, int mid);
    bool SetOrgMembsAdmin(int orgid, std::vector<int> uids, bool admin);
    bool IsOrgMembAdmin(int orgid, int uid, bool* admin);
    bool IsOrgCreator(int orgid, int uid, bool* creator);

    // ---- group member rows (LumoOrgGrpMemb) ----
    bool InsertOrgGrpMemb(CmsMemberInfoEx member);
    bool ExistsOrgGrpMemb(int orgid, int grpid, int uid, int mid, bool* found);
    bool UpdateOrgGrpMemb(CmsMemberInfoEx member);
    bool SetOrgGrpMembTop(int orgid, int grpid, int uid, int top, std::string topdate);
    bool UpdateOrgGrpMembName(int orgid, int uid, std::string name);
    bool UpdateOrgGrpMembInfo(CmsMemberInfo member);
    bool SelectOrgGrpMembs(int orgid, int grpid, std::list<CmsMemberInfoEx>* members);
    bool DeleteOrgGrpMemb(int orgid, int grpid, int uid);
    bool RemoveOrgGrpMemb(int orgid, int grpid, int uid);
    bool SetOrgGrpLocation(int orgid, int grpid, int grplocation);
    bool SetOrgGrpMembLocation(int orgid, int grpid, int uid, int memblocation);
    bool UpdateOrgGrpMembByUid(CmsMemberInfoEx member);

private:
    using Work = std::function<void(CppSQLite3DB&)>;

    // The operation pattern: mutex, fresh connection, work, close; false on
    // any exception (an open transaction is rolled back by the guard).
    bool Run(const Work& work);
    // The bound account's rows as the organisation tree's write found them,
    // read on its connection once it holds the file against other writers;
    // SelectOtherRegCmsInfo answers from them until the write has let the
    // file go (the write may lock it against readers from its first page
    // written out to its commit or rollback).
    struct HeldAccountRows {
        std::string path;
        std::string mobile;
        std::vector<RegCmsInfo> rows;
    };
    void HoldAccountRows(CppSQLite3DB& db);
    void ReleaseAccountRows();
    // Shared by the reads of account rows for as long as they read a file,
    // so the write's copy is taken after every read of the file began.
    std::shared_mutex m_heldRowsMutex;
    std::optional<HeldAccountRows> m_heldRows;

    // Steps of the invitation and organisation-removal operations on an open
    // connection; they throw on failure, so the operation reports it.
    bool DeleteOrgFromOrgs(CppSQLite3DB& db, int orgid);
    bool DeleteOrgFromGrps(CppSQLite3DB& db, int orgid);
    bool DeleteOrgFromMembs(CppSQLite3DB& db, int orgid);
    // Sets `found` when the (orgid, grpid) pair of the invitation is stored.
    bool ExistsOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info, bool& found);
    bool UpdateOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info);
    bool InsertOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info);
    bool LoadOrgInviteds(CppSQLite3DB& db, std::list<OrgInvitedInfo>& invites);
    // One statement with bound values, as a whole operation.
    template <typename... Args>
    bool Exec(const char* sql, const Args&... args);
    template <typename Key>
    bool SelectOrgsBy(int selector, const Key& key, std::list<CmsOrgInfo>& orgs);
    template <typename Key>
    bool DeleteOrgsBy(int selector, const Key& key);
    // selector 0 empties the table; `keySelector` deletes the rows whose
    // `column` equals key; any other selector changes nothing.
    template <typename Key>
    bool DeleteRows(const char* table, int selector, int keySelector, const char* column, const Key& key);
    template <typename Key>
    bool SelectOrgMembsBy(const char* where, const Key* key, std::list<CmsMemberInfo>* members);
    // One query as a whole operation: onRow(cursor) per row.
    template <typename OnRow, typename... Args>
    bool Query(const char* sql, OnRow onRow, const Args&... args);
};

// The process-wide store, created before main and never destroyed.
extern CSCmsDB* cmsDB;
