// Received one-to-one texts through the engine's receive path with an
// organisation of 50,000 members in the contact caches, against the same
// texts with no organisation at all, the two sides alternated (PairedRuns.h).
//
// The texts come from 1,000 people in turn, so nearly every text of a batch
// asks the caches for its sender. With the organisation the senders are
// members (found in the member cache); without it they are friends (found in
// the roster), so neither side asks the directory. Both keep 2,000 other
// friends. Each side writes into a fresh im.db and is timed until its N-th
// text has been shown (its event raised); "ratio" is the time with the
// organisation over the time without, so the rate with it is 1/ratio of the
// rate without.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "../PairedRuns.h"
#include "OrgMembers.h"
#include "ReceivedTexts.h"
#include "engine/CSLMWork.h"
#include "messaging/MessageQueues.h"
#include "store/CSImDB.h"

namespace {

using namespace receivedtexts;

constexpr int kGroups = 2000;
constexpr int kMembers = 50000;
constexpr int kFriends = 2000;
constexpr int kSenders = 1000;
constexpr int kFirstMember = 20000;
constexpr int kFirstFriend = 80000;

std::string senderOf(long n)
{
    return std::to_string(kFirstMember + n % kSenders);
}

std::list<RosterInfo> friends(bool withSenders)
{
    std::list<RosterInfo> roster;
    auto add = [&](int uid, const std::string& name) {
        RosterInfo item;
        item.uid = std::to_string(uid);
        item.jid = item.uid + "@lumo.im";
        item.displayname = name;
        item.mobile = "139" + std::to_string(10000000 + uid);
        item.sub = "both";
        roster.push_back(item);
    };
    add(1001, "本人");
    for (int f = 0; f < kFriends; ++f)
        add(kFirstFriend + f, "好友" + std::to_string(f));
    if (withSenders)
        for (int s = 0; s < kSenders; ++s)
            add(kFirstMember + s, "张三" + std::to_string(s));
    return roster;
}

int g_run = 0;

void BM_IncomingTextsWith50000MembersAgainstNoOrganisation(benchmark::State& state)
{
    home();
    const long n = state.range(0);
    CSLMWork engine;
    engine.Account().SetImDomain("lumo.im");
    engine.Account().SetOwnUid(1001);
    Shown shown;
    engine.AddEventListener(&shown);
    if (!engine.CreateRecvMsgThread())
        throw std::runtime_error("thread");
    const std::list<CmsMemberInfoEx> organisation = orgmembers::make(kMembers, kGroups, kFirstMember);

    bool failed = false;
    auto receive = [&](bool withOrganisation) {
        if (withOrganisation) {
            engine.Caches().SetRosterList(friends(false));
            engine.Caches().SetMemberList(organisation);
        } else {
            engine.Caches().SetRosterList(friends(true));
            engine.Caches().SetMemberList(std::list<CmsMemberInfoEx>());
        }
        const std::string account = "1393" + std::to_string(1000000 + g_run++);
        auto store = std::make_unique<CSImDB>();
        if (!store->Init(account))
            throw std::runtime_error("init");
        engine.MessagingServices().SetMessageStore(store.get());
        shown.reset();
        const double ms = pairedruns::msOf([&] {
            for (long i = 0; i < n; ++i)
                engine.OnRecvSingleChat(offlineText(senderOf(i), "org-" + std::to_string(i), stamp(i * 1000)));
            failed = !shown.waitFor(n, std::chrono::minutes(30)) || failed;
        });
        while (engine.Queues().RecvQueueSize() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int rows = 0;
        store->CountRoomMsgs(senderOf(0), &rows);
        failed = rows != (n + kSenders - 1) / kSenders || failed;
        engine.MessagingServices().SetMessageStore(nullptr);
        store.reset();
        std::filesystem::remove_all(accountFolder(account));
        return ms;
    };
    pairedruns::run(
        state, [&] { return receive(true); }, [&] { return receive(false); });
    engine.StopThreads();
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&shown);
    if (failed)
        state.SkipWithError("texts missing");
    state.counters["with_org_msgs_per_s"] = state.counters["lumo_ms"] > 0 ? n / (state.counters["lumo_ms"] / 1000) : 0;
    state.counters["without_msgs_per_s"] = state.counters["bare_ms"] > 0 ? n / (state.counters["bare_ms"] / 1000) : 0;
}
BENCHMARK(BM_IncomingTextsWith50000MembersAgainstNoOrganisation)
    ->Arg(10000)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingTextsWith50000MembersAgainstNoOrganisation)
    ->Arg(100000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
