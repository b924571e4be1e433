// The contacts views on a large account: one keystroke of the local search
// over 50,000 members and 2,000 friends (the index walk, the matching and the
// placing of the result rows) beside a bare substring scan of the same
// fields; loading the contacts data cache of the organisation tree and
// filling its first level and one group of 2,000 members beside filling a
// bare QTreeWidget with the same rows; and the contacts data cache's load of
// an organisation of 50,000 members in 2,000 groups from the engine's caches
// (what the main panel waits for at sign-in, on the window thread) beside
// one pass sorting copies of the same rows into their groups and indexing
// them for the search. The last two run both sides alternately in one run.
// A person's new picture reaching the search index beside a hash map's
// assignment. Last, the heap the organisation takes once signed in (engine
// caches, the contacts data cache and its search index) beside one indexed copy.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/CSSessionList.h"
#include "engine/ContactCaches.h"
#include "foundation/CSServerClock.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/logic/PinyinIndex.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/shell/logic/Singleton.h"

#include "../PairedRuns.h"
#include "../engine/OrgMembers.h"

namespace {

constexpr int kMembers = 50000;
constexpr int kFriends = 2000;
constexpr int kGroups = 25;
constexpr int kGroupMembers = 2000;

const char* const kSyllables[] = {"zhang", "wang", "li", "zhao", "chen", "liu", "yang", "huang", "zhou", "wu",
                                  "xu",    "sun",  "ma", "zhu",  "hu",   "guo", "he",   "lin",   "luo",  "gao"};
const char* const kHanzi[] = {"张", "王", "李", "赵", "陈", "刘", "杨", "黄", "周", "吴",
                              "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高"};

// A three-syllable name, its pinyin and initials, from a number.
void nameOf(int n, std::string& name, std::string& pinyin, std::string& initials)
{
    name.clear();
    pinyin.clear();
    initials.clear();
    for (int i = 0; i < 3; ++i) {
        const int s = (n / (i == 0 ? 1 : i == 1 ? 20 : 400)) % 20;
        name += kHanzi[s];
        pinyin += kSyllables[s];
        initials += kSyllables[s][0];
    }
    pinyin += std::to_string(n);  // distinct keys: every person is indexed
}

struct People {
    People()
    {
        std::string name, py, pyf;
        for (int i = 0; i < kFriends; ++i) {
            RosterInfo r;
            nameOf(i * 7 + 3, name, py, pyf);
            r.uid = std::to_string(100000 + i);
            r.displayname = name;
            r.zmpyq = py;
            r.zmpyf = pyf;
            r.mobile = "139" + std::to_string(10000000 + i);
            friends.push_back(r);
        }
        for (int i = 0; i < kMembers; ++i) {
            CmsMemberInfoEx m;
            nameOf(i, name, py, pyf);
            m.uid = 200000 + i;
            m.orgid = 1;
            m.grpid = 10 + i % kGroups;
            m.name = name;
            m.udata_realname = name;
            m.pyq_name = py;
            m.pyf_name = pyf;
            m.mobile = "138" + std::to_string(10000000 + i);
            members.push_back(m);
        }
        for (const RosterInfo& r : friends)
            index.addFriend(&r, nullptr);
        for (const CmsMemberInfoEx& m : members)
            index.addMember(&m, nullptr);
    }
    std::list<RosterInfo> friends;
    std::list<CmsMemberInfoEx> members;
    PinyinIndex index;
};

People& people()
{
    static People p;
    return p;
}

const char* const kKeystrokes[] = {"z", "zh", "zhang", "张", "li", "w", "xyz"};

void BM_SearchKeystroke(benchmark::State& state)
{
    People& p = people();
    const std::string keyword = kKeystrokes[state.range(0)];
    int height = 0;
    for (auto _ : state) {
        height = p.index.search(keyword);
        benchmark::DoNotOptimize(height);
    }
    state.SetLabel(keyword + " rows " + std::to_string(height / 30));
}
BENCHMARK(BM_SearchKeystroke)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The same fields of the same people scanned for the keyword, nothing else.
void BM_BareSubstringScan(benchmark::State& state)
{
    People& p = people();
    const std::string keyword = kKeystrokes[state.range(0)];
    std::vector<const RosterInfo*> friends;
    std::vector<const CmsMemberInfoEx*> members;
    for (const RosterInfo& r : p.friends)
        friends.push_back(&r);
    for (const CmsMemberInfoEx& m : p.members)
        members.push_back(&m);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const RosterInfo* r : friends)
            hits += r->displayname.find(keyword) != std::string::npos || r->zmpyq.find(keyword) != std::string::npos ||
                    r->zmpyf.find(keyword) != std::string::npos;
        for (const CmsMemberInfoEx* m : members)
            hits += m->name.find(keyword) != std::string::npos ||
                    m->udata_realname.find(keyword) != std::string::npos ||
                    m->pyq_name.find(keyword) != std::string::npos || m->pyf_name.find(keyword) != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(keyword + " hits " + std::to_string(hits));
}
BENCHMARK(BM_BareSubstringScan)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// A new picture for each of the kFriends friends and for 100 members, on an
// index freshly filled with them and the kMembers members (the first change
// after the load included), as the friend tree's picture events reach it on
// the window thread; beside setting the same pictures in a hash map of every
// person made beforehand. Alternated in one run.
void BM_PictureChanges(benchmark::State& state)
{
    People& p = people();
    std::vector<unsigned> changed;
    for (const RosterInfo& r : p.friends)
        changed.push_back(static_cast<unsigned>(std::stoul(r.uid)));
    for (int i = 0; i < 100; ++i)
        changed.push_back(200000u + static_cast<unsigned>(i) * (kMembers / 100));
    QImage picture;
    std::unordered_map<unsigned, QImage*> bareMap;
    for (const RosterInfo& r : p.friends)
        bareMap[static_cast<unsigned>(std::stoul(r.uid))] = nullptr;
    for (const CmsMemberInfoEx& m : p.members)
        bareMap[m.uid] = nullptr;
    auto lumo = [&] {
        PinyinIndex index;
        for (const RosterInfo& r : p.friends)
            index.addFriend(&r, nullptr);
        for (const CmsMemberInfoEx& m : p.members)
            index.addMember(&m, nullptr);
        return pairedruns::msOf([&] {
            for (unsigned uid : changed)
                index.setPictureOf(uid, &picture);
        });
    };
    auto bare = [&] {
        return pairedruns::msOf([&] {
            for (unsigned uid : changed) {
                auto it = bareMap.find(uid);
                if (it != bareMap.end())
                    it->second = &picture;
            }
            benchmark::DoNotOptimize(bareMap.size());
        });
    };
    pairedruns::run(state, lumo, bare);
}
BENCHMARK(BM_PictureChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One organisation: the top group holds kGroups groups, the first of which
// holds kGroupMembers members.
class TreeContacts : public WorkEngineContacts {
public:
    TreeContacts() : WorkEngineContacts(nullptr)
    {
        CmsOrgInfo org;
        org.orgid = 1;
        org.root_grpid = 1;
        org.name = "示例科技有限公司";
        org.pyq_name = "shilikeji";
        orgs.push_back(org);
        std::string name, py, pyf;
        for (int g = 0; g < kGroups; ++g) {
            CmsGroupInfo group;
            group.orgid = 1;
            group.grpid = 10 + g;
            group.pgrpid = 1;
            group.name = "部门" + std::to_string(g);
            group.pyq_name = "bumen" + std::to_string(g);
            top.groups.push_back(group);
        }
        for (int i = 0; i < kGroupMembers; ++i) {
            CmsMemberInfoEx m;
            nameOf(i, name, py, pyf);
            m.uid = 200000 + i;
            m.orgid = 1;
            m.grpid = 10;
            m.name = name;
            m.pyq_name = py;
            first.members.push_back(m);
        }
    }
    bool GetOrgList(std::list<CmsOrgInfo>& out) override
    {
        out = orgs;
        return true;
    }
    bool GetOrgContent(int, int grpid, OrgContent& out) override
    {
        if (grpid == 1)
            out = top;
        else if (grpid == 10)
            out = first;
        return true;
    }

    std::list<CmsOrgInfo> orgs;
    OrgContent top;
    OrgContent first;
};

// The tree's first level and the first group's rows, as the user opens them.
int fillTree(QTreeWidget*& made, QWidget& host)
{
    auto* tree = new QTreeWidget(&host);
    tree->setObjectName("treeOrg");
    made = tree;
    OrgTreeUI orgs;
    orgs.attach(&host, true);
    orgs.loadOrgs();
    QTreeWidgetItem* org = tree->topLevelItem(0);
    orgs.openRow(org);
    orgs.openRow(org->child(0));
    return org->child(0)->childCount();
}

// The same rows as plain items with their text and a pointer in Qt::UserRole.
int bareTreeFill(TreeContacts& contacts)
{
    QWidget host;
    auto* tree = new QTreeWidget(&host);
    tree->setUpdatesEnabled(false);
    auto* org = new QTreeWidgetItem(tree);
    org->setText(0, QString::fromStdString(contacts.orgs.front().name));
    org->setSizeHint(0, QSize(0, 26));
    for (CmsGroupInfo& g : contacts.top.groups) {
        auto* row = new QTreeWidgetItem(org);
        row->setText(0, QString::fromStdString(g.name));
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&g)));
        row->setSizeHint(0, QSize(0, 26));
    }
    QTreeWidgetItem* group = org->child(0);
    for (CmsMemberInfoEx& m : contacts.first.members) {
        auto* row = new QTreeWidgetItem(group);
        row->setText(0, QString::fromStdString(m.name));
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&m)));
    }
    org->setExpanded(true);
    group->setExpanded(true);
    tree->setUpdatesEnabled(true);
    return group->childCount();
}

// The cache's load (the engine's answers and the search index) and the fill,
// against the bare fill.
void BM_OrgTreeFill(benchmark::State& state)
{
    TreeContacts contacts;
    setContactsEngine(&contacts);
    auto lumo = [&] {
        // A fresh cache each time: its nodes remember that their rows were
        // filled.
        Singleton<OrgDataCache>::destroyInstance();
        QWidget host;
        QTreeWidget* tree = nullptr;
        return pairedruns::msOf([&] { benchmark::DoNotOptimize(fillTree(tree, host)); });
    };
    auto bare = [&] { return pairedruns::msOf([&] { benchmark::DoNotOptimize(bareTreeFill(contacts)); }); };
    pairedruns::run(state, lumo, bare);
    Singleton<OrgDataCache>::destroyInstance();
    setContactsEngine(nullptr);
}
BENCHMARK(BM_OrgTreeFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int kOrgGroups = 2000;

// The engine's caches of one organisation of kMembers members in kOrgGroups
// groups (a tree ten wide), answering as the client's engine does.
class CachesContacts : public WorkEngineContacts {
public:
    CachesContacts() : WorkEngineContacts(nullptr)
    {
        orgs.push_back(orgmembers::organisation());
        groups = orgmembers::groups(kOrgGroups);
        std::string name, py, pyf;
        for (int m = 0; m < kMembers; ++m) {
            CmsMemberInfoEx member;
            nameOf(m, name, py, pyf);
            member.orgid = 1;
            member.grpid = 1 + m % kOrgGroups;
            member.uid = 200000 + m;
            member.name = name;
            member.udata_realname = name;
            member.pyq_name = py;
            member.pyf_name = pyf;
            member.mobile = "138" + std::to_string(10000000 + m);
            members.push_back(member);
        }
        caches.SetOrgList(orgs);
        caches.SetGroupList(groups);
        caches.SetMemberList(members);
    }
    bool GetOrgList(std::list<CmsOrgInfo>& out) override { return caches.GetOrgList(out); }
    bool GetOrgContent(int orgid, int grpid, OrgContent& out) override
    {
        return caches.GetOrgContent(orgid, grpid, out, 0);
    }

    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    CSCmsClient cmsClient;
    AccountData account{EngineStores::Process()};
    AccountFolders folders{[] { return std::string(); }};
    CSSessionList sessions;
    CSServerClock clock;
    ContactCaches caches{account, folders, sessions, clock, cmsClient, EngineStores::Process()};
};

void BM_OrgCacheLoadAtSignIn(benchmark::State& state)
{
    CachesContacts contacts;
    setContactsEngine(&contacts);
    auto lumo = [&] {
        Singleton<OrgDataCache>::destroyInstance();
        OrgDataCache* cache = Singleton<OrgDataCache>::getInstance(true);
        return pairedruns::msOf([&] { cache->loadOrganisations(); });
    };
    auto bare = [&] {
        std::map<unsigned, OrgGroupContent> byGroup;
        PinyinIndex index;
        const double ms = pairedruns::msOf([&] {
            for (const CmsGroupInfo& group : contacts.groups)
                byGroup[group.pgrpid].groups.push_back(group);
            for (const CmsMemberInfoEx& member : contacts.members) {
                OrgGroupContent& content = byGroup[member.grpid];
                content.members.push_back(member);
                index.addMember(&content.members.back(), nullptr);
            }
        });
        benchmark::DoNotOptimize(byGroup.size());
        return ms;
    };
    pairedruns::run(state, lumo, bare);
    Singleton<OrgDataCache>::destroyInstance();
    setContactsEngine(nullptr);
}
BENCHMARK(BM_OrgCacheLoadAtSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Heap bytes in use (malloc's arenas and its mapped blocks).
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The memory an organisation of kMembers members takes once signed in: the
// engine's caches loaded, the contacts data cache loaded from them and its
// search index built, against one copy of the same rows sorted into their
// groups with the same index built over them. Alternated; each side's bytes
// are what it still holds when done.
void BM_OrgMemoryAtSignIn(benchmark::State& state)
{
    std::vector<double> lumoMb;
    std::vector<double> bareMb;
    // Where lumo's bytes sit: the engine's caches, the contacts data cache
    // with its index entries, the search texts the first search builds.
    std::vector<double> engineMb;
    std::vector<double> viewsMb;
    std::vector<double> textsMb;
    std::unique_ptr<CachesContacts> source = std::make_unique<CachesContacts>();
    const std::list<CmsGroupInfo> groups = source->groups;
    const std::list<CmsMemberInfoEx> members = source->members;
    source.reset();
    auto lumo = [&] {
        const double before = heapMb();
        auto contacts = std::make_unique<CachesContacts>();
        // The fixture's own copies stand in for the store's rows, which
        // sign-in reads and lets go.
        contacts->members.clear();
        contacts->groups.clear();
        setContactsEngine(contacts.get());
        Singleton<OrgDataCache>::destroyInstance();
        const double engine = heapMb();
        OrgDataCache* cache = Singleton<OrgDataCache>::getInstance(true);
        cache->loadOrganisations();
        const double views = heapMb();
        cache->pinyinIndex().search("zh");
        const double held = heapMb() - before;
        engineMb.push_back(engine - before);
        viewsMb.push_back(views - engine);
        textsMb.push_back(held - (views - before));
        Singleton<OrgDataCache>::destroyInstance();
        setContactsEngine(nullptr);
        return held;
    };
    auto bare = [&] {
        const double before = heapMb();
        double held = 0;
        {
            std::map<unsigned, OrgGroupContent> byGroup;
            PinyinIndex index;
            for (const CmsGroupInfo& group : groups)
                byGroup[group.pgrpid].groups.push_back(group);
            for (const CmsMemberInfoEx& member : members) {
                OrgGroupContent& content = byGroup[member.grpid];
                content.members.push_back(member);
                index.addMember(&content.members.back(), nullptr);
            }
            index.search("zh");
            held = heapMb() - before;
        }
        return held;
    };
    bool lumoFirst = true;
    for (auto _ : state) {
        if (lumoFirst) {
            lumoMb.push_back(lumo());
            bareMb.push_back(bare());
        } else {
            bareMb.push_back(bare());
            lumoMb.push_back(lumo());
        }
        lumoFirst = !lumoFirst;
    }
    const double l = pairedruns::median(lumoMb);
    const double b = pairedruns::median(bareMb);
    state.counters["lumo_mb"] = l;
    state.counters["bare_mb"] = b;
    state.counters["ratio"] = b > 0 ? l / b : 0;
    state.counters["engine_mb"] = pairedruns::median(engineMb);
    state.counters["views_mb"] = pairedruns::median(viewsMb);
    state.counters["texts_mb"] = pairedruns::median(textsMb);
}
BENCHMARK(BM_OrgMemoryAtSignIn)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
