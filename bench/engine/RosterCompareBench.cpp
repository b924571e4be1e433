// The full roster comparison of 2,000 friends of whom 1% changed, beside a
// bare map diff of the same two lists, alternated in one run. Both start from
// the held list as it stands: the comparison from its copy of the cache,
// the diff by copying it into its map.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <map>
#include <string>

#include "engine/RosterSync.h"

#include "../PairedRuns.h"

namespace {

constexpr int kFriends = 2000;

std::list<RosterInfo> makeRoster()
{
    std::list<RosterInfo> roster;
    for (int f = 0; f < kFriends; ++f) {
        RosterInfo item;
        item.uid = std::to_string(20000 + f);
        item.jid = item.uid + "@lumo.im";
        item.displayname = "好友" + std::to_string(f);
        item.remark = "签名 " + std::to_string(f);
        item.sub = "both";
        item.photourl = "https://files.example/" + item.uid + ".png";
        item.photourllocalstore = "/home/u/Documents/Lumo/1/blob/Appear/" + item.uid + ".png";
        item.zmpyq = "haoyou" + std::to_string(f);
        item.zmpyf = "hy" + std::to_string(f);
        roster.push_back(item);
    }
    return roster;
}

std::list<RosterInfo> changedCopy(const std::list<RosterInfo>& old)
{
    std::list<RosterInfo> received = old;
    int i = 0;
    for (RosterInfo& item : received) {
        if (i++ % 100 == 0) {
            item.displayname += " new";
            item.sub = i % 200 == 1 ? "from" : "both";
        }
    }
    return received;
}

size_t compareRoster(const std::list<RosterInfo>& old, const std::list<RosterInfo>& received)
{
    // The comparison works on a copy of the cache.
    RosterSync::Merge merge = RosterSync::CompareLists(old, received, [](RosterInfo&) {});
    return merge.changes.size() + merge.merged.size();
}

size_t bareMapDiff(const std::list<RosterInfo>& old, const std::list<RosterInfo>& received)
{
    std::map<std::string, std::pair<RosterInfo, bool>> merged;  // the item, whether received
    for (const RosterInfo& item : old)
        merged.emplace(item.jid, std::make_pair(item, false));
    std::list<std::pair<int, RosterInfo>> changes;
    for (const RosterInfo& item : received) {
        auto found = merged.find(item.jid);
        if (found == merged.end()) {
            merged.emplace(item.jid, std::make_pair(item, true));
            changes.emplace_back(1, item);
            continue;
        }
        RosterInfo& known = found->second.first;
        found->second.second = true;
        const bool was = RosterCache::IsFriendSub(known.sub);
        known.displayname = item.displayname;
        known.remark = item.remark;
        known.sub = item.sub;
        const bool now = RosterCache::IsFriendSub(item.sub);
        if (was)
            changes.emplace_back(now ? 3 : 2, known);
    }
    // What the whole roster no longer holds leaves.
    for (auto it = merged.begin(); it != merged.end();) {
        if (it->second.second) {
            ++it;
            continue;
        }
        if (RosterCache::IsFriendSub(it->second.first.sub))
            changes.emplace_back(2, it->second.first);
        it = merged.erase(it);
    }
    return changes.size() + merged.size();
}

void BM_CompareRoster(benchmark::State& state)
{
    const std::list<RosterInfo> old = makeRoster();
    const std::list<RosterInfo> received = changedCopy(old);
    if (compareRoster(old, received) != bareMapDiff(old, received))
        std::abort();
    // 20 comparisons a side per sample, for a measurable time.
    auto times = [&](size_t (*compare)(const std::list<RosterInfo>&, const std::list<RosterInfo>&)) {
        return pairedruns::msOf([&] {
                   for (int i = 0; i < 20; ++i)
                       benchmark::DoNotOptimize(compare(old, received));
               }) /
               20;
    };
    pairedruns::run(
        state, [&] { return times(compareRoster); }, [&] { return times(bareMapDiff); });
}
BENCHMARK(BM_CompareRoster)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace
