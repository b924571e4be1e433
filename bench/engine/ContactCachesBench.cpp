// The contact caches of one organisation of 50,000 members in 2,000 groups
// and 2,000 friends, each beside its bare baseline in the same run,
// alternated:
//  - the sign-in load (LoadCaches and the organisation queries the main
//    panel makes next) against bare SQLite reading the same rows in one pass;
//  - the tree the contacts views take, every group's content as the views ask
//    for it one group at a time, against one pass sorting copies of the same
//    rows into their groups;
//  - the sender look-up each incoming text makes in the member cache, with
//    the organisation loaded against a cache holding only the sender.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <list>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/CSSessionList.h"
#include "engine/ContactCaches.h"
#include "engine/ContactDetails.h"
#include "foundation/CSServerClock.h"
#include "foundation/PathUtil.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"
#include "support/TempDir.h"

#include "../PairedRuns.h"
#include "OrgMembers.h"

namespace {

// The count includes the organisation's root group, which is no other group's child; the row check
// in BM_OrgContentOfEveryGroup relies on that.
constexpr int kGroups = 2000;
constexpr int kMembers = 50000;
constexpr int kFriends = 2000;
// The account's phone number and also the name of its folder, from which bareSqliteOnePass builds
// the database paths.
const char* const kMobile = "13800000000";

struct World {
    World()
    {
        // HOME must point at the temporary folder before SetPhone, so that the account's databases
        // are made there and not in the user's own documents.
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        sessions.Init();
        if (!account.SetPhone(kMobile))
            std::abort();
        std::list<CmsOrgInfo> orgs{orgmembers::organisation()};
        std::list<CmsGroupInfo> groups = orgmembers::groups(kGroups);
        std::list<CmsMemberInfoEx> members = orgmembers::make(kMembers, kGroups, 20000);
        // The rows go straight into the stores and not through the caches, so LoadCaches has real
        // reading to do. A failed write aborts, as times over a part-filled database would mean
        // nothing.
        if (!cmsDB->ReplaceOrgTree(orgs, groups, members))
            std::abort();
        std::list<RosterInfo> roster;
        for (int f = 0; f < kFriends; ++f) {
            RosterInfo item;
            item.uid = std::to_string(20000 + f);
            item.jid = item.uid + "@lumo.im";
            item.displayname = "好友" + std::to_string(f);
            item.sub = "both";
            item.photourl = "https://files.example/" + item.uid + ".png";
            item.zmpyq = "haoyou" + std::to_string(f);
            roster.push_back(item);
        }
        if (!rstDB->ReplaceRoster(roster))
            std::abort();
    }

    lumo::testing::TempDir home;
    CSCmsClient cmsClient;
    AccountData account{EngineStores::Process()};
    // The folder is asked for at each call and not stored, so the phone number set later in the
    // constructor's body takes effect.
    AccountFolders folders{[this] { return account.GetAccountFolder(); }};
    CSSessionList sessions;
    CSServerClock clock;
    // Declared last because it is built from the members above it, and so it is also destroyed
    // before them.
    ContactCaches caches{account, folders, sessions, clock, cmsClient, EngineStores::Process()};
};

World& world()
{
    // One filled world serves all the benchmarks in the process. They call world() before timing
    // starts, so filling the databases is not measured.
    static World* instance = new World;
    return *instance;
}

double loadCachesAndMainPanelQueries(World& w)
{
    return pairedruns::msOf([&] {
        w.caches.LoadCaches();
        std::list<CmsOrgInfo> orgs;
        w.caches.GetOrgList(orgs);
        OrgContent content;
        // The arguments are the organisation and the group, here the top one, so this asks for the
        // first level of the tree only.
        w.caches.GetOrgContent(1, 1, content, 0);
        std::list<RosterInfo> friends;
        w.caches.GetFriendList(friends);
        benchmark::DoNotOptimize(content.members.size() + friends.size() + orgs.size());
    });
}

// Every row of the four tables, every column copied out, one pass each.
size_t readAll(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    // A missing table ends the run here, and so does a database that failed to open, since the
    // open calls' results are not looked at.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    size_t bytes = 0;
    // The rows are kept until the end, so the baseline also pays for holding the data in memory
    // and not just for stepping through it.
    std::list<std::vector<std::string>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        std::vector<std::string> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            // SQLite turns numbers into text here and gives null for an SQL NULL, which becomes an
            // empty string. The pointer holds only until the next step, so the text is copied at
            // once.
            const unsigned char* text = sqlite3_column_text(st, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            bytes += row.back().size();
        }
        rows.push_back(std::move(row));
    }
    // The statement must be finalised before the caller's sqlite3_close, which refuses to close a
    // connection with statements left open.
    sqlite3_finalize(st);
    return bytes;
}

double bareSqliteOnePass()
{
    std::string folder;
    // This must lead to the folder the account wrote to, so world() has to have set HOME first.
    // The paths are worked out before the timing starts.
    getMyDocumentsPath(folder);
    folder += std::string("/Lumo/") + kMobile + "/db";
    const std::string cms = folder + "/cms.db";
    const std::string rst = folder + "/rst.db";
    return pairedruns::msOf([&] {
        sqlite3* db = nullptr;
        // Read-only, so a missing file is not created as an empty database. Opening and closing
        // are inside the timed part.
        sqlite3_open_v2(cms.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        size_t bytes = readAll(db, "select * from LumoOrg;") + readAll(db, "select * from LumoGrp;") +
                       readAll(db, "select * from LumoOrgGrpMemb;");
        sqlite3_close(db);
        sqlite3_open_v2(rst.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        bytes += readAll(db, "select * from LumoRosterInfo;");
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    });
}

void BM_LoadCachesAndMainPanelQueries(benchmark::State& state)
{
    World& w = world();
    pairedruns::run(
        state, [&] { return loadCachesAndMainPanelQueries(w); }, [] { return bareSqliteOnePass(); });
}
BENCHMARK(BM_LoadCachesAndMainPanelQueries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Every group's child groups and members, asked group by group from the top
// down as the contacts views load the tree.
void BM_OrgContentOfEveryGroup(benchmark::State& state)
{
    World& w = world();
    w.caches.LoadCaches();
    std::list<CmsOrgInfo> orgs;
    w.caches.GetOrgList(orgs);
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    // Copied out before timing, so the bare pass starts from rows already in memory and is charged
    // only for sorting them into groups.
    w.caches.CopyGroupList(groups);
    w.caches.GetMemberList(members);
    auto lumo = [&] {
        size_t rows = 0;
        const double ms = pairedruns::msOf([&] {
            // A queue of organisation and group ids still to be asked for, starting at each root.
            // Child groups join at the back, so the tree is walked level by level.
            std::list<std::pair<unsigned, unsigned>> pending;
            for (const CmsOrgInfo& org : orgs)
                pending.emplace_back(org.orgid, org.root_grpid);
            // Every answer is kept, as a view holding the whole tree would keep it, and a list
            // lets each one stay in place as others are added.
            std::list<OrgContent> contents;
            while (!pending.empty()) {
                contents.emplace_back();
                w.caches.GetOrgContent(static_cast<int>(pending.front().first),
                                       static_cast<int>(pending.front().second), contents.back(), 0);
                // The entry is removed only after both its ids have been passed on.
                pending.pop_front();
                for (const CmsGroupInfo& group : contents.back().groups)
                    pending.emplace_back(group.orgid, group.grpid);
                rows += contents.back().groups.size() + contents.back().members.size();
            }
        });
        // Each group but the root must turn up once as a child and each member once: 1,999 +
        // 50,000 = 51,999 rows. Any other total means the walk missed or repeated something, so
        // its time would not compare.
        if (rows != kGroups - 1 + kMembers)
            std::abort();
        return ms;
    };
    auto bare = [&] {
        return pairedruns::msOf([&] {
            std::map<unsigned, OrgContent> byGroup;
            // Groups are filed under their parent and members under their own group, which is the
            // shape GetOrgContent answers in: a group whose parent is 5 goes into the groups of
            // entry 5.
            for (const CmsGroupInfo& group : groups)
                byGroup[group.pgrpid].groups.push_back(group);
            for (const CmsMemberInfoEx& member : members)
                byGroup[member.grpid].members.push_back(member);
            benchmark::DoNotOptimize(byGroup.size());
        });
    };
    pairedruns::run(state, lumo, bare);
}
BENCHMARK(BM_OrgContentOfEveryGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 1,000 incoming texts' sender look-ups, senders spread over the members.
void BM_SenderLookUpPerText(benchmark::State& state)
{
    World& w = world();
    w.caches.LoadCaches();
    ContactDetails withOrg(w.caches, w.account, w.cmsClient, EngineStores::Process());
    // A second cache over the same account and stores. LoadCaches is not called on it, so its
    // members are those given by SetMemberList below.
    ContactCaches alone{w.account, w.folders, w.sessions, w.clock, w.cmsClient, EngineStores::Process()};
    ContactDetails withoutOrg(alone, w.account, w.cmsClient, EngineStores::Process());
    std::list<CmsMemberInfoEx> members;
    w.caches.GetMemberList(members);
    std::vector<std::string> senders;
    std::list<CmsMemberInfoEx> sendersOnly;
    int i = 0;
    for (const CmsMemberInfoEx& member : members) {
        // Takes every 50th member (50,000 / 1,000), at positions 0, 50 and so on to 49,950, which
        // gives 1,000 senders spread over the whole list.
        if (i++ % (kMembers / 1000) == 0) {
            senders.push_back(std::to_string(member.uid));
            sendersOnly.push_back(member);
        }
    }
    alone.SetMemberList(sendersOnly);
    // The same senders in the same order go to both sides, so the two times differ by the cache
    // behind the look-up and not by the work asked for.
    auto lookUps = [&](ContactDetails& details) {
        return pairedruns::msOf([&] {
            for (const std::string& uid : senders) {
                RoomUserInfo sender;
                // Every sender was put in both caches, so a miss means a broken set-up and stops
                // the run instead of being timed as a quick answer.
                if (!details.FindMemberContact(uid, sender))
                    std::abort();
                benchmark::DoNotOptimize(sender.name.size());
            }
        });
    };
    pairedruns::run(
        state, [&] { return lookUps(withOrg); }, [&] { return lookUps(withoutOrg); });
    // Must come after pairedruns::run, as it reads the lumo_ms counter. With 1,000 senders, 2 ms
    // gives 1000 * 1000 / 2 = 500,000 texts a second; a zero or absent time gives 0 instead of a
    // division by zero.
    state.counters["texts_per_s_with_org"] =
        state.counters["lumo_ms"] > 0 ? 1000.0 * senders.size() / state.counters["lumo_ms"] : 0;
}
BENCHMARK(BM_SenderLookUpPerText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
