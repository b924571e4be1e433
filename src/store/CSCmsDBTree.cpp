// The organisation tree as a whole: replacement after a synchronisation and
// the start-up load.
#include "store/CSCmsDB.h"

#include <set>
#include <utility>

#include "store/CmsRows.h"

namespace {

std::string idText(unsigned id)
{
    // Matches how a bound 32-bit id is stored.
    return std::to_string(static_cast<int>(id));
}

// Adds a pin row (empty location, no top value) for every organisation and
// group that has none yet. Group pin rows are keyed by organisation and group,
// so equal group ids of two organisations each get their own row.
void addMissingPinRows(CppSQLite3DB& db, const std::list<CmsOrgInfo>& orgs, const std::list<CmsGroupInfo>& groups)
{
    std::set<std::string> orgPins;
    cmssql::forEachRow(db, "select orgid from LumoOrgLocalTopSet;",
                       [&](CppSQLite3Query& row) { orgPins.insert(cmssql::text(row, 0)); });
    std::set<std::pair<std::string, std::string>> grpPins;
    cmssql::forEachRow(db, "select orgid,grpid from LumoGrpLocalTopSet;",
                       [&](CppSQLite3Query& row) { grpPins.emplace(cmssql::text(row, 0), cmssql::text(row, 1)); });

    CppSQLite3Statement orgSt = db.makeStatement("insert into LumoOrgLocalTopSet(orgid,location) values(?,'');");
    for (const CmsOrgInfo& o : orgs) {
        if (orgPins.insert(idText(o.orgid)).second) {
            cmssql::bindAll(orgSt, o.orgid);
            orgSt.execute();
        }
    }
    CppSQLite3Statement grpSt =
        db.makeStatement("insert into LumoGrpLocalTopSet(orgid,grpid,location) values(?,?,'');");
    for (const CmsGroupInfo& g : groups) {
        if (grpPins.emplace(idText(g.orgid), idText(g.grpid)).second) {
            cmssql::bindAll(grpSt, g.orgid, g.grpid);
            grpSt.execute();
        }
    }
}

// Pinned organisations first, latest pin on top (location is the pin time,
// empty once unpinned), then by the pinyin of the name; ntop is the pin flag.
const std::string kOrgListSql = "select " + cmssql::kOrgRecord.List("A.") +
                                ",A.pyq_name,B.top from LumoOrg as A,LumoOrgLocalTopSet as B "
                                "where A.hide = 0 and A.orgid = B.orgid order by B.location desc,A.pyq_name asc;";

void readOrgListRow(CppSQLite3Query& row, CmsOrgInfo& org)
{
    cmssql::readOrg(row, org);
    const int after = cmssql::kOrgRecord.Size();
    org.pyq_name = cmssql::text(row, after);
    org.ntop = row.getInt(after + 1, 0);
}

// Pinned groups first, then the server's position descending, then pinyin.
const std::string kGroupListSql = "select " + cmssql::kGroupRecord.List("A.") +
                                  ",A.pyq_name,B.top from LumoGrp as A,LumoGrpLocalTopSet as B "
                                  "where A.hide=0 and A.orgid = B.orgid and A.grpid = B.grpid "
                                  "order by B.location desc,A.location desc,A.pyq_name asc;";

void readGroupListRow(CppSQLite3Query& row, CmsGroupInfo& group)
{
    cmssql::readGroup(row, group);
    const int after = cmssql::kGroupRecord.Size();
    group.pyq_name = cmssql::text(row, after);
    group.ntop = row.getInt(after + 1, 0);
}

// Members before invitations, then position in the group descending, then
// pinyin; rows equal in all three keep the order they were written in, so the
// order is fully determined (sortWrittenMembers relies on it).
const std::string kGroupMemberListSql =
    cmssql::kGroupMembers.Select() + " order by invitedtag asc,memblocation desc,pyq_name asc,rowid asc;";

// Whether the rows just written to the emptied LumoOrgGrpMemb read back byte
// for byte and in insertion order: texts are kept as given only in a UTF-8
// file, and a trigger could change or add rows behind the inserts.
bool writtenMembersReadBackAsWritten(CppSQLite3DB& db)
{
    bool utf8 = false;
    cmssql::forEachRow(db, "PRAGMA encoding;", [&](CppSQLite3Query& row) { utf8 = cmssql::text(row, 0) == "UTF-8"; });
    return utf8 && !cmssql::hasRow(db, "select 1 from sqlite_master where type = 'trigger';");
}

// Puts the member records just written into the order and form the member list
// load would give back, without reading them again. The table was emptied
// first, so rowids follow the list order, and a stable sort on the load's keys
// (pyq_name compared byte-wise, as SQLite's binary collation does) gives the
// load's order, ties included.
void sortWrittenMembers(std::list<CmsMemberInfoEx>& members)
{
    members.sort([](const CmsMemberInfoEx& a, const CmsMemberInfoEx& b) {
        if (a.invitedtag != b.invitedtag) {
            return a.invitedtag < b.invitedtag;
        }
        if (a.memblocation != b.memblocation) {
            return a.memblocation > b.memblocation;
        }
        return a.pyq_name.compare(b.pyq_name) < 0;
    });
    for (CmsMemberInfoEx& member : members) {
        cmssql::memberAsReadBack(member);
    }
}

void readGroupMemberListRow(CppSQLite3Query& row, CmsMemberInfoEx& member)
{
    cmssql::readGroupMember(row, member, true);
}

// Appends one record (constructor defaults, then the row) per row, read
// straight into its list node; a row that fails to read leaves no record.
template <typename T, typename Read>
void append(CppSQLite3DB& db, std::list<T>& list, const std::string& sql, Read read)
{
    cmssql::forEachRow(db, sql.c_str(), [&](CppSQLite3Query& row) {
        list.emplace_back();
        try {
            read(row, list.back());
        } catch (...) {
            list.pop_back();
            throw;
        }
    });
}

// Replaces the list's content by one record per row, reusing the list's own
// nodes and text buffers: a large tree is reloaded without growing the heap.
// On failure the list holds the records read so far.
template <typename T, typename Read>
void refill(CppSQLite3DB& db, std::list<T>& list, const std::string& sql, Read read)
{
    auto next = list.begin();
    try {
        cmssql::forEachRow(db, sql.c_str(), [&](CppSQLite3Query& row) {
            if (next == list.end()) {
                next = list.emplace(list.end());
            }
            // Assigning a fresh record resets every field while the strings keep their buffers.
            *next = T();
            read(row, *next);
            ++next;
        });
    } catch (...) {
        list.erase(next, list.end());
        throw;
    }
    list.erase(next, list.end());
}

// Step of the tree operations: empties the three tree tables (not the pin rows).
void emptyTree(CSCmsDB& store, CppSQLite3DB& db)
{
    for (const char* table : {"LumoOrg", "LumoGrp", "LumoOrgGrpMemb"}) {
        if (!store.ClearTable(table, db)) {
            cmssql::fail("Unable to empty the organisation tree");
        }
    }
}

// The ordered reads of a large tree sort every row: keep that sort in memory
// instead of spilling it to temporary files. This touches only temporary
// storage, never the journal or how a commit reaches the disk. (A larger page
// cache looked faster alone but, freed at every close, made the process fault
// its heap back in on every call.)
void prepareForBulk(CppSQLite3DB& db)
{
    db.execute("PRAGMA temp_store = MEMORY;");
}

}  // namespace

bool CSCmsDB::ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                             std::list<CmsMemberInfoEx>& members)
{
    return Run([&](CppSQLite3DB& db) {
        prepareForBulk(db);
        cmssql::Transaction transaction(db);
        emptyTree(*this, db);
        cmssql::kOrgs.InsertAll(db, orgs);
        cmssql::kGroups.InsertAll(db, groups);
        cmssql::kGroupMembers.InsertAll(db, members);
        addMissingPinRows(db, orgs, groups);
        // The reload reads the new tree inside the transaction; committing only
        // after it means a false result always leaves the previous tree in the
        // file. The caller's lists are first touched here.
        refill(db, orgs, kOrgListSql, readOrgListRow);
        refill(db, groups, kGroupListSql, readGroupListRow);
        if (writtenMembersReadBackAsWritten(db)) {
            sortWrittenMembers(members);
        } else {
            refill(db, members, kGroupMemberListSql, readGroupMemberListRow);
        }
        transaction.commit();
    });
}

bool CSCmsDB::LoadOrgList(CppSQLite3DB& db, std::list<CmsOrgInfo>& orgs)
{
    append(db, orgs, kOrgListSql, readOrgListRow);
    return true;
}

bool CSCmsDB::LoadGroupList(CppSQLite3DB& db, std::list<CmsGroupInfo>& groups)
{
    append(db, groups, kGroupListSql, readGroupListRow);
    return true;
}

bool CSCmsDB::LoadGroupMemberList(CppSQLite3DB& db, std::list<CmsMemberInfoEx>& members)
{
    append(db, members, kGroupMemberListSql, readGroupMemberListRow);
    return true;
}

bool CSCmsDB::LoadAccountProfile(CppSQLite3DB& db, UserInfo& profile)
{
    cmssql::forEachRow(
        db,
        "select mobile,user_pswd,cms_user_info,user_name,imjid,imsignature,imappearurl,imappearlocal,imremark "
        "from LumoRegCmsInfo where mobile = ?;",
        [&](CppSQLite3Query& row) {
            profile.phone = cmssql::text(row, 0);
            profile.userPswd = cmssql::text(row, 1);
            profile.cmsUserInfo = cmssql::text(row, 2);
            profile.displayName = cmssql::text(row, 3);
            profile.jid = cmssql::text(row, 4);
            profile.signature = cmssql::text(row, 5);
            profile.photoUrl = cmssql::text(row, 6);
            profile.photolocal = cmssql::text(row, 7);
            profile.remark = cmssql::text(row, 8);
        },
        m_accountId);
    return true;
}

bool CSCmsDB::LoadAll(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups, std::list<CmsMemberInfoEx>& members,
                      UserInfo& profile, int& invitedCount)
{
    return Run([&](CppSQLite3DB& db) {
        prepareForBulk(db);
        LoadGroupMemberList(db, members);
        CountOrgInviteds(db, invitedCount);
        LoadOrgList(db, orgs);
        LoadGroupList(db, groups);
        LoadAccountProfile(db, profile);
    });
}

bool CSCmsDB::ClearOrgTree()
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        emptyTree(*this, db);
        transaction.commit();
    });
}

bool CSCmsDB::SelectOrgGrpsAndMemb(std::string orgid, std::string uid, std::list<OrgGrpRow>& groups,
                                   std::list<OrgGrpMembRow>& members)
{
    // Each of the two reads stands on its own: a failing one leaves the other.
    return Run([&](CppSQLite3DB& db) {
        try {
            cmssql::forEachRow(
                db, "select orgid,grpid,pgrpid,name from LumoGrp where orgid = ?;",
                [&](CppSQLite3Query& row) {
                    OrgGrpRow group;
                    group.orgid = cmssql::text(row, 0);
                    group.grpid = cmssql::text(row, 1);
                    group.pgrpid = cmssql::text(row, 2);
                    group.name = cmssql::text(row, 3);
                    groups.push_back(group);
                },
                orgid);
        } catch (...) {
        }
        try {
            cmssql::forEachRow(
                db, "select orgid,grpid,uid,udata_realname,name from LumoOrgGrpMemb where orgid = ? and uid = ?;",
                [&](CppSQLite3Query& row) {
                    OrgGrpMembRow member;
                    member.orgid = cmssql::text(row, 0);
                    member.grpid = cmssql::text(row, 1);
                    member.uid = cmssql::text(row, 2);
                    member.udata_realname = cmssql::text(row, 3);
                    member.name = cmssql::text(row, 4);
                    members.push_back(member);
                },
                orgid, uid);
        } catch (...) {
        }
    });
}
