// ReplaceOrgTree + LoadAll of a large organisation, beside a bare SQLite bulk
// insert of the same rows in one transaction and one ordered read of them
// back, the two sides alternated in one run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "store/CSCmsDB.h"
#include "support/TempDir.h"

#include "CmsTree.h"

#include "../PairedRuns.h"

namespace {

using cmstree::kGroups;
using cmstree::kMembers;
using cmstree::makeTree;
using cmstree::Tree;

// Ends the process on a result other than OK or DONE, so a benchmark never goes on to time a
// half-done write. SQLITE_ROW counts as a failure too, so a step may pass through here only for
// statements that return no rows, such as the inserts; the select loops compare with SQLITE_ROW
// themselves.
void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The same rows, the same columns, prepared once, one transaction: the floor
// that the store's replacement is measured against.
void bareInsert(const std::string& path, const Tree& tree)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // The deletes belong to the same transaction as the inserts, so every round starts from empty
    // tables and leaves the same rows behind. Without them a second round would add to the first
    // one's rows, and the row count checked in BM_LoadAllAgainstBareRead would no longer hold.
    check(sqlite3_exec(db, "begin transaction; delete from LumoOrg; delete from LumoGrp; delete from LumoOrgGrpMemb;",
                       nullptr, nullptr, nullptr),
          db);
    // The length is passed along, so SQLite need not look for a terminator, and an empty string is
    // stored as empty text, not as NULL. SQLITE_TRANSIENT makes SQLite take its own copy during
    // the bind, so the string need not outlive the call.
    auto text = [](sqlite3_stmt* st, int i, const std::string& v) {
        sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    // One handle serves the three inserts in turn; each statement is finalized before the next
    // prepare overwrites the pointer, or it would leak and hold the connection open.
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "insert into LumoOrg(orgid,name,creator_uid,invite_flag,open_mobile,root_grpid,"
                             "json_admin,version,ntop,topdate,pyq_name,pyf_name,hide) "
                             "values(?,?,?,?,?,?,?,?,?,?,?,?,?);",
                             -1, &st, nullptr),
          db);
    for (const CmsOrgInfo& o : tree.orgs) {
        sqlite3_bind_int(st, 1, o.orgid);
        text(st, 2, o.name);
        sqlite3_bind_int(st, 3, o.creator_uid);
        sqlite3_bind_int(st, 4, o.invite_flag);
        sqlite3_bind_int(st, 5, o.open_mobile);
        sqlite3_bind_int(st, 6, o.root_grpid);
        text(st, 7, o.json_admin);
        // SQLite integers are signed 64-bit. The cast keeps the bits, and bareRecords casts back:
        // a version of 2^64 - 1 is stored as -1 and read again as 2^64 - 1.
        sqlite3_bind_int64(st, 8, static_cast<sqlite3_int64>(o.version));
        sqlite3_bind_int(st, 9, o.ntop);
        text(st, 10, o.topdate);
        text(st, 11, o.pyq_name);
        text(st, 12, o.pyf_name);
        sqlite3_bind_int(st, 13, o.hide);
        check(sqlite3_step(st), db);
        // The reset makes the statement ready for the next row's binds, which SQLite refuses on a
        // statement that has been stepped and not reset. Old bindings survive a reset, so every
        // parameter is bound again for each row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_prepare_v2(db,
                             "insert into LumoGrp(orgid,grpid,pgrpid,name,location,version,level,havechildren,"
                             "childrensize,ntop,topdate,pyq_name,pyf_name,hide) "
                             "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
                             -1, &st, nullptr),
          db);
    for (const CmsGroupInfo& g : tree.groups) {
        sqlite3_bind_int(st, 1, g.orgid);
        sqlite3_bind_int(st, 2, g.grpid);
        sqlite3_bind_int(st, 3, g.pgrpid);
        text(st, 4, g.name);
        sqlite3_bind_int(st, 5, g.location);
        sqlite3_bind_int64(st, 6, static_cast<sqlite3_int64>(g.version));
        sqlite3_bind_int(st, 7, g.level);
        sqlite3_bind_int(st, 8, g.havechildren);
        sqlite3_bind_int(st, 9, g.childrensize);
        sqlite3_bind_int(st, 10, g.ntop);
        text(st, 11, g.topdate);
        text(st, 12, g.pyq_name);
        text(st, 13, g.pyf_name);
        sqlite3_bind_int(st, 14, g.hide);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_prepare_v2(
              db,
              "insert into LumoOrgGrpMemb(orgid,grpid,uid,mid,memblocation,name,open_mobile,email,mobile,telphone,"
              "sex,position,ntop,topdate,udata_sex,udata_realname,photourl,photourllocalstore,photostatus,"
              "invitedtag,invitedid,invitedfromuid,invitedReason,isAgreeInvited,pyq_name,pyf_name,udatapyq_name,"
              "udatapyf_name) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
              -1, &st, nullptr),
          db);
    // The column grplocation is not in this list, so its value in the file is the schema's
    // default, whatever the record holds.
    for (const CmsMemberInfoEx& m : tree.members) {
        sqlite3_bind_int(st, 1, m.orgid);
        sqlite3_bind_int(st, 2, m.grpid);
        sqlite3_bind_int(st, 3, m.uid);
        sqlite3_bind_int(st, 4, m.mid);
        sqlite3_bind_int(st, 5, m.memblocation);
        text(st, 6, m.name);
        sqlite3_bind_int(st, 7, m.open_mobile);
        text(st, 8, m.email);
        text(st, 9, m.mobile);
        text(st, 10, m.telphone);
        sqlite3_bind_int(st, 11, m.sex);
        text(st, 12, m.position);
        sqlite3_bind_int(st, 13, m.ntop);
        text(st, 14, m.topdate);
        sqlite3_bind_int(st, 15, m.udata_sex);
        text(st, 16, m.udata_realname);
        text(st, 17, m.photourl);
        text(st, 18, m.photourllocalstore);
        sqlite3_bind_int(st, 19, m.photostatus);
        sqlite3_bind_int(st, 20, m.invitedtag);
        sqlite3_bind_int(st, 21, m.invitedid);
        sqlite3_bind_int(st, 22, m.invitedfromuid);
        text(st, 23, m.invitedReason);
        sqlite3_bind_int(st, 24, m.isAgreeInvited);
        text(st, 25, m.pyq_name);
        text(st, 26, m.pyf_name);
        text(st, 27, m.udatapyq_name);
        text(st, 28, m.udatapyf_name);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // All rows of the three tables become visible and are committed together here, so the cost of
    // committing is paid once per round and not once per row.
    check(sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr), db);
    // Every statement is finalized by now; with one still open, sqlite3_close would return
    // SQLITE_BUSY and leave the connection open.
    sqlite3_close(db);
}

// Every row of the three tables back, in the order the store's load gives,
// every column copied out.
size_t bareLoad(const std::string& path)
{
    sqlite3* db = nullptr;
    // Read-only also means that a missing file is not created: the open fails and check ends the
    // process.
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    // The total of the copied bytes is the function's result, which gives the caller something to
    // keep alive so that the copying is not optimized away.
    size_t bytes = 0;
    for (const char* sql :
         {"select * from LumoOrg order by pyq_name asc;", "select * from LumoGrp order by location desc,pyq_name asc;",
          "select * from LumoOrgGrpMemb order by invitedtag asc,memblocation desc,pyq_name "
          "asc,rowid asc;"}) {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
        // Declared inside the loop over the tables, so one table's rows are freed before the next
        // is read. That freeing is part of the measured time.
        std::list<std::vector<std::string>> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            std::vector<std::string> row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) {
                // Each value is asked for as text whatever its type, so SQLite turns integers into
                // digits: an orgid of 12 arrives as "12" and adds 2 to the total. NULL gives a
                // null pointer, which becomes an empty string.
                const unsigned char* text = sqlite3_column_text(st, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                bytes += row.back().size();
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return bytes;
}

// Holds what both benchmarks share. The order of the members matters: the folder is declared
// before the store, so it is built first and destroyed last, after the store that has its file
// inside it.
struct Fixture {
    Fixture()
    {
        // The environment is set before the first Init, so that the databases land in the
        // temporary folder, where barePath expects them. The members are already constructed when
        // this body runs; only Init comes after the change.
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
        // The bare insert writes into a file with the same schema.
        CSCmsDB schema;
        // Two accounts give two separate files: store keeps the first for the whole run, while
        // schema serves only to create the second and ends with this constructor, before a bare
        // connection opens that file.
        if (!schema.Init("13800000002") || !store.Init("13800000001")) {
            std::abort();
        }
        barePath = home.path() + "/Documents/Lumo/13800000002/db/cms.db";
    }

    lumo::testing::TempDir home;
    CSCmsDB store;
    std::string barePath;
    Tree tree = makeTree();
};

// Built on the first call and shared from then on, so the tree is generated once and both
// benchmarks work on the same two files. Each benchmark therefore fills the tables itself before
// it reads them.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_ReplaceOrgTreeAndLoadAll(benchmark::State& state)
{
    Fixture& f = fixture();
    bool failed = false;
    auto store = [&] {
        // The caller hands over copies of its caches.
        Tree copy = f.tree;
        // The copy above stays outside the timing. The lists below are locals of the timed part,
        // so freeing the loaded records counts, as freeing the rows does in bareLoad.
        return pairedruns::msOf([&] {
            std::list<CmsOrgInfo> orgs;
            std::list<CmsGroupInfo> groups;
            std::list<CmsMemberInfoEx> members;
            UserInfo profile;
            int invited = 0;
            // The chain stops at the first failure: a failed replace skips the load, and after one
            // bad round the later ones do no store work at all. The flag then turns the whole
            // result into an error below.
            failed = failed || !f.store.ReplaceOrgTree(copy.orgs, copy.groups, copy.members) ||
                     !f.store.LoadAll(orgs, groups, members, profile, invited) || members.size() != kMembers;
        });
    };
    auto bare = [&] {
        return pairedruns::msOf([&] {
            // Each half opens and closes its own connection, and that cost is inside the bare
            // side's time.
            bareInsert(f.barePath, f.tree);
            benchmark::DoNotOptimize(bareLoad(f.barePath));
        });
    };
    pairedruns::run(state, store, bare);
    if (failed)
        state.SkipWithError("ReplaceOrgTree or LoadAll failed");
    // The 1 is the single organisation; groups and members make up the rest.
    state.counters["rows"] = 1 + kGroups + kMembers;
}
// Twelve rounds are fixed, so the library does not pick a count of its own, and the time it
// reports is the one handed to it, not the loop's wall time.
BENCHMARK(BM_ReplaceOrgTreeAndLoadAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace

namespace {

// The order of the two calls matters: sqlite3_column_text first converts the value to text, and
// only then does sqlite3_column_bytes give the length of that text. Taking the length keeps zero
// bytes inside a value, and NULL becomes an empty string.
std::string columnText(sqlite3_stmt* st, int i)
{
    const unsigned char* text = sqlite3_column_text(st, i);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st, i)))
                : std::string();
}

// The warm sign-in's read: every organisation, group and member record back
// from the file, in the load's orders, as a hand-written reader fills the
// same records (one prepared statement per table, each column read once).
size_t bareRecords(const std::string& path, Tree& into)
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    std::list<CmsOrgInfo>& orgs = into.orgs;
    check(sqlite3_prepare_v2(db,
                             "select orgid,name,creator_uid,invite_flag,open_mobile,root_grpid,json_admin,version,"
                             "ntop,topdate,pyq_name from LumoOrg order by pyq_name asc;",
                             -1, &st, nullptr),
          db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The record is created in the list and filled in place, so no finished record is copied.
        // Column indexes start at 0 and follow the select's own column list, whereas bind indexes
        // start at 1.
        CmsOrgInfo& o = orgs.emplace_back();
        o.orgid = sqlite3_column_int(st, 0);
        o.name = columnText(st, 1);
        o.creator_uid = sqlite3_column_int(st, 2);
        o.invite_flag = sqlite3_column_int(st, 3);
        o.open_mobile = sqlite3_column_int(st, 4);
        o.root_grpid = sqlite3_column_int(st, 5);
        o.json_admin = columnText(st, 6);
        o.version = static_cast<uint64_t>(sqlite3_column_int64(st, 7));
        o.ntop = sqlite3_column_int(st, 8);
        o.topdate = columnText(st, 9);
        o.pyq_name = columnText(st, 10);
    }
    sqlite3_finalize(st);
    std::list<CmsGroupInfo>& groups = into.groups;
    check(sqlite3_prepare_v2(db,
                             "select orgid,grpid,pgrpid,name,location,version,level,havechildren,childrensize,ntop,"
                             "topdate,pyq_name from LumoGrp order by location desc,pyq_name asc;",
                             -1, &st, nullptr),
          db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        CmsGroupInfo& g = groups.emplace_back();
        g.orgid = sqlite3_column_int(st, 0);
        g.grpid = sqlite3_column_int(st, 1);
        g.pgrpid = sqlite3_column_int(st, 2);
        g.name = columnText(st, 3);
        g.location = sqlite3_column_int(st, 4);
        g.version = static_cast<uint64_t>(sqlite3_column_int64(st, 5));
        g.level = sqlite3_column_int(st, 6);
        g.havechildren = sqlite3_column_int(st, 7);
        g.childrensize = sqlite3_column_int(st, 8);
        g.ntop = sqlite3_column_int(st, 9);
        g.topdate = columnText(st, 10);
        g.pyq_name = columnText(st, 11);
    }
    sqlite3_finalize(st);
    std::list<CmsMemberInfoEx>& members = into.members;
    check(sqlite3_prepare_v2(
              db,
              "select orgid,grpid,uid,mid,grplocation,memblocation,name,open_mobile,email,mobile,telphone,sex,"
              "position,ntop,topdate,udata_sex,udata_realname,photourl,photourllocalstore,photostatus,invitedtag,"
              "invitedid,invitedfromuid,invitedReason,isAgreeInvited,pyq_name,pyf_name,udatapyq_name,udatapyf_name "
              "from LumoOrgGrpMemb order by invitedtag asc,memblocation desc,pyq_name asc,rowid asc;",
              -1, &st, nullptr),
          db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        CmsMemberInfoEx& m = members.emplace_back();
        m.orgid = sqlite3_column_int(st, 0);
        m.grpid = sqlite3_column_int(st, 1);
        m.uid = sqlite3_column_int(st, 2);
        m.mid = sqlite3_column_int(st, 3);
        // bareInsert leaves this column unset, so the schema's default comes back; a NULL would
        // read as 0.
        m.grplocation = sqlite3_column_int(st, 4);
        m.memblocation = sqlite3_column_int(st, 5);
        m.name = columnText(st, 6);
        m.open_mobile = sqlite3_column_int(st, 7);
        m.email = columnText(st, 8);
        m.mobile = columnText(st, 9);
        m.telphone = columnText(st, 10);
        m.sex = sqlite3_column_int(st, 11);
        m.position = columnText(st, 12);
        m.ntop = sqlite3_column_int(st, 13);
        m.topdate = columnText(st, 14);
        m.udata_sex = sqlite3_column_int(st, 15);
        m.udata_realname = columnText(st, 16);
        m.photourl = columnText(st, 17);
        m.photourllocalstore = columnText(st, 18);
        m.photostatus = sqlite3_column_int(st, 19);
        m.invitedtag = sqlite3_column_int(st, 20);
        m.invitedid = sqlite3_column_int(st, 21);
        m.invitedfromuid = sqlite3_column_int(st, 22);
        m.invitedReason = columnText(st, 23);
        m.isAgreeInvited = sqlite3_column_int(st, 24);
        m.pyq_name = columnText(st, 25);
        m.pyf_name = columnText(st, 26);
        m.udatapyq_name = columnText(st, 27);
        m.udatapyf_name = columnText(st, 28);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The sizes count what the lists hold, not what this call added, so the caller must pass an
    // empty Tree for the number to equal the rows read.
    return orgs.size() + groups.size() + members.size();
}

// The store's start-up load of a large organisation (what a warm sign-in
// waits for) against the hand-written read of the same records.
void BM_LoadAllAgainstBareRead(benchmark::State& state)
{
    Fixture& f = fixture();
    {
        // Both files are filled with the same tree before the rounds begin and outside the timing,
        // so this benchmark does not depend on the other having run first. The block frees the
        // copy before the loads start.
        Tree copy = f.tree;
        if (!f.store.ReplaceOrgTree(copy.orgs, copy.groups, copy.members)) {
            state.SkipWithError("ReplaceOrgTree failed");
            return;
        }
        bareInsert(f.barePath, f.tree);
    }
    bool failed = false;
    auto store = [&] {
        // Declared outside the timed call, unlike in BM_ReplaceOrgTreeAndLoadAll, so only the
        // filling of the lists is measured and not their destruction.
        std::list<CmsOrgInfo> orgs;
        std::list<CmsGroupInfo> groups;
        std::list<CmsMemberInfoEx> members;
        UserInfo profile;
        int invited = 0;
        const double ms =
            pairedruns::msOf([&] { failed = failed || !f.store.LoadAll(orgs, groups, members, profile, invited); });
        failed = failed || members.size() != kMembers;
        return ms;
    };
    auto bare = [&] {
        size_t rows = 0;
        // A fresh tree for each round keeps the count right, and it is freed only after the time
        // has been taken.
        Tree read;
        const double ms = pairedruns::msOf([&] { rows = bareRecords(f.barePath, read); });
        // A step that fails ends the reading loops just as the end of a table does, so this count
        // is what reveals a short read.
        failed = failed || rows != 1 + kGroups + kMembers;
        return ms;
    };
    pairedruns::run(state, store, bare);
    if (failed)
        state.SkipWithError("a load failed");
}
BENCHMARK(BM_LoadAllAgainstBareRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
