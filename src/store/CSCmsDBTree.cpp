// The organisation tree as a whole: replacement after a synchronisation and
// the start-up load.
#include "store/CSCmsDB.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

// One value of a sort key as SQLite orders it: by storage class first (NULL,
// then numbers, then texts, then blobs), then numbers by value and texts and
// blobs byte by byte, shorter first (the binary collation of the columns).
struct SortValue {
    int rank = 0;  // 0 NULL, 1 number, 2 text, 3 blob
    bool real = false;
    long long integer = 0;
    double number = 0;
    std::string bytes;
    const std::string* text = nullptr;  // else `bytes`
    const std::string& Bytes() const { return text ? *text : bytes; }
};

// Read before anything else of its column: a conversion would change its
// type. A text read whole by the record's reader (no NUL in it) is left in
// the record, where `same` points, and not copied.
SortValue sortValue(CppSQLite3Query& row, int column, const std::string* same = nullptr)
{
    SortValue value;
    switch (row.columnType(column)) {
    case SQLITE_INTEGER:
        value.rank = 1;
        value.integer = row.getInt64(column);
        break;
    case SQLITE_FLOAT:
        value.rank = 1;
        value.real = true;
        value.number = row.getDouble(column);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        value.rank = row.columnType(column) == SQLITE_TEXT ? 2 : 3;
        int length = 0;
        const unsigned char* bytes = row.getBlob(column, length);
        if (value.rank == 2 && same && same->size() == static_cast<size_t>(length))
            value.text = same;
        else if (bytes && length > 0)
            value.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        break;
    }
    default:
        break;
    }
    return value;
}

int compareSortValues(const SortValue& a, const SortValue& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1) {
        if (!a.real && !b.real)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        // Exact for every 64-bit integer beside any double.
        const long double x = a.real ? a.number : a.integer;
        const long double y = b.real ? b.number : b.integer;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.rank >= 2) {
        const std::string& x = a.Bytes();
        const std::string& y = b.Bytes();
        const size_t common = std::min(x.size(), y.size());
        const int bytes = common ? std::memcmp(x.data(), y.data(), common) : 0;
        if (bytes != 0)
            return bytes;
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    return 0;
}

// The member list in the order of kGroupMemberListSql, sorted here rather
// than by SQLite: read in rowid order (no sort under the file's lock, and
// the read can go in parts), the rows are put in order by the same keys
// compared as SQLite compares them, rowid ties kept by a stable sort.
// SQLite's sort of whole rows took as long as the read itself.
class MembersInListOrder {
public:
    // Reads the rows after rowid `after`, at most `limit` of them (0: all);
    // the rowid of the last row read, `after` when there was none.
    long long Read(CppSQLite3DB& db, long long after, int limit)
    {
        const int first = cmssql::kGroupMembers.Size();
        const std::string sql = "select " + cmssql::kGroupMembers.List() +
                                ",invitedtag,memblocation,pyq_name,rowid from LumoOrgGrpMemb where rowid > ? "
                                "order by rowid" +
                                (limit > 0 ? " limit " + std::to_string(limit) : std::string()) + ";";
        long long last = after;
        cmssql::forEachRow(
            db, sql.c_str(),
            [&](CppSQLite3Query& row) {
                read.emplace_back();
                try {
                    // The keys are columns of their own, so the record's reads leave their types.
                    readGroupMemberListRow(row, read.back());
                    keys.push_back({sortValue(row, first), sortValue(row, first + 1),
                                    sortValue(row, first + 2, &read.back().pyq_name), std::prev(read.end())});
                    last = row.getInt64(first + 3);
                } catch (...) {
                    read.pop_back();
                    throw;
                }
            },
            after);
        return last;
    }
    size_t Count() const { return keys.size(); }
    // Appends the rows read, in the list's order.
    void AppendTo(std::list<CmsMemberInfoEx>& members)
    {
        std::vector<unsigned> order(keys.size());
        for (unsigned i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](unsigned i, unsigned j) {
            const Keys& a = keys[i];
            const Keys& b = keys[j];
            if (const int c = compareSortValues(a.invited, b.invited))
                return c < 0;
            if (const int c = compareSortValues(a.location, b.location))
                return c > 0;
            return compareSortValues(a.pinyin, b.pinyin) < 0;
        });
        for (unsigned i : order)
            members.splice(members.end(), read, keys[i].member);
        keys.clear();
    }

private:
    struct Keys {
        SortValue invited;
        SortValue location;
        SortValue pinyin;
        std::list<CmsMemberInfoEx>::iterator member;
    };
    std::list<CmsMemberInfoEx> read;
    std::vector<Keys> keys;
};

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
//
// The pages the write changes go out to the file as the page cache fills,
// as any write's do: held back until the commit they took as much memory as
// the file itself, and the heap growing for them was the write's slowest
// part. The one read that must not wait for the locked file, the account
// row's, is answered from a copy meanwhile (HoldAccountRows).
void prepareForBulk(CppSQLite3DB& db)
{
    db.execute("PRAGMA temp_store = MEMORY;");
}

}  // namespace

bool CSCmsDB::ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                             std::list<CmsMemberInfoEx>& members)
{
    return ReplaceOrgTree(orgs, groups, members, [](const std::function<void()>& work) {
        work();
        return true;
    });
}

bool CSCmsDB::ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                             std::list<CmsMemberInfoEx>& members, const WriteStep& step)
{
    return ReplaceOrgTree(orgs, groups, members, step, step);
}

bool CSCmsDB::ReplaceOrgTree(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups,
                             std::list<CmsMemberInfoEx>& members, const WriteStep& step, const WriteStep& commitStep)
{
    // A step this long takes a few milliseconds, so whoever stops the write
    // waits no longer than that.
    constexpr size_t kRowsAtOnce = 1000;
    auto inStep = [&step](const std::function<void()>& work) {
        if (!step(work)) {
            cmssql::fail("The organisation tree's write was stopped");
        }
    };
    // The previous rows go a slice at a time as well: a large table emptied
    // at once holds its step as long as the whole tree's rows take.
    auto emptyInSlices = [&](CppSQLite3DB& db, const std::string& table) {
        const std::string sql = "delete from " + table + " where rowid in (select rowid from " + table + " limit " +
                                std::to_string(kRowsAtOnce) + ");";
        int deleted = 0;
        do {
            inStep([&] { deleted = db.execute(sql); });
        } while (deleted > 0);
    };
    auto inSlices = [&](const auto& table, CppSQLite3DB& db, const auto& rows) {
        CppSQLite3Statement st = db.makeStatement(table.Insert());
        auto from = rows.begin();
        while (from != rows.end()) {
            auto to = from;
            for (size_t n = 0; n < kRowsAtOnce && to != rows.end(); ++n) {
                ++to;
            }
            inStep([&] { table.InsertEach(st, from, to); });
            from = to;
        }
    };
    bool sortMembers = false;
    const bool stored = Run([&](CppSQLite3DB& db) {
        prepareForBulk(db);
        cmssql::Transaction transaction(db);
        inStep([&] {
            if (!ClearTable("LumoOrg", db)) {
                cmssql::fail("Unable to empty the organisation tree");
            }
            // From the first change on no other writer can change them.
            HoldAccountRows(db);
        });
        emptyInSlices(db, "LumoGrp");
        emptyInSlices(db, "LumoOrgGrpMemb");
        inStep([&] { cmssql::kOrgs.InsertAll(db, orgs); });
        inSlices(cmssql::kGroups, db, groups);
        inSlices(cmssql::kGroupMembers, db, members);
        inStep([&] { addMissingPinRows(db, orgs, groups); });
        // The reload reads the new tree inside the transaction; committing only
        // after it means a false result always leaves the previous tree in the
        // file. The caller's lists are first touched here.
        inStep([&] { refill(db, orgs, kOrgListSql, readOrgListRow); });
        inStep([&] { refill(db, groups, kGroupListSql, readGroupListRow); });
        inStep([&] {
            sortMembers = writtenMembersReadBackAsWritten(db);
            if (!sortMembers) {
                refill(db, members, kGroupMemberListSql, readGroupMemberListRow);
            }
        });
        const bool committed = commitStep([&] {
            try {
                transaction.commit();
            } catch (...) {
                transaction.rollback();
                throw;
            }
        });
        if (!committed) {
            cmssql::fail("The organisation tree's write was stopped");
        }
    });
    ReleaseAccountRows();
    // Sorted in memory, after the store is free again.
    if (stored && sortMembers) {
        sortWrittenMembers(members);
    }
    return stored;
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
    MembersInListOrder rows;
    rows.Read(db, std::numeric_limits<long long>::min(), 0);
    rows.AppendTo(members);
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

bool CSCmsDB::LoadAllButMembers(std::list<CmsOrgInfo>& orgs, std::list<CmsGroupInfo>& groups, UserInfo& profile,
                                int& invitedCount)
{
    return Run([&](CppSQLite3DB& db) {
        prepareForBulk(db);
        CountOrgInviteds(db, invitedCount);
        LoadOrgList(db, orgs);
        LoadGroupList(db, groups);
        LoadAccountProfile(db, profile);
    });
}

bool CSCmsDB::LoadMembers(std::list<CmsMemberInfoEx>& members)
{
    // In parts, each under the store's lock for a moment only: the other
    // operations of the store (the window thread's among them) go on between
    // them. The caller keeps other writers of the members away meanwhile.
    constexpr int kRowsAtOnce = 4000;
    MembersInListOrder rows;
    long long after = std::numeric_limits<long long>::min();
    for (;;) {
        const size_t before = rows.Count();
        long long last = after;
        if (!Run([&](CppSQLite3DB& db) { last = rows.Read(db, after, kRowsAtOnce); }))
            return false;
        if (rows.Count() - before < static_cast<size_t>(kRowsAtOnce))
            break;
        after = last;
        // The store's mutex hands itself to whoever asks first, and a thread
        // woken for it needs a moment to run: without a pause this loop would
        // take it again every time and the waiting operation not at all.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rows.AppendTo(members);
    return true;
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
