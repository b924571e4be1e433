// The send road of one-to-one texts through a local Prosody: 1,000 texts
// from the engine's send entry to the peer engine's (1,0) event, beside the
// chat adapter and client alone carrying the same texts between two other
// accounts in the same run, and the time until the sender has the server's
// receipt of every text (all_confirmed_ms). Argument: 1 with Nagle off at the
// server, 0 with its defaults.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#include "BenchHome.h"
#include "chat/IMLogic.h"
#include "chat/RecordingSink.h"
#include "chat/TextMsgInfo.h"
#include "chatcore/XmppIMClient.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchhome::home;
using chatcore::XmppIMClient;
using lumo::testing::ProsodyServer;

constexpr long kTexts = 1000;

std::string tokenOf(const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"tk" + uid + "\",\n   \"uid\" : " + uid + "\n}\n";
}

class Waiter {
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool waitFor(long n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [&] { return count >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
};

class ChatEvents : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (msg->category == 1 && msg->kind == 0)
            waiter.add();
        else if (msg->category == 1 && msg->kind == 2)
            confirmed.add();
        msg->Release();
    }
    Waiter waiter;
    Waiter confirmed;  // the server's receipts of own texts
};

// The bare side's sink: counts texts and keeps nothing, not even the
// adapter's log lines and the server's receipts, which a recording sink
// would copy into an ever-growing list on the chat thread (the engine's own
// sink writes no log either).
class CountingSink : public lumo::testing::RecordingSink {
public:
    void OnRecvSingleChat(const MsgInfo&) override { waiter.add(); }
    void OnRecvSingleChatBack(std::string, std::string, std::string) override {}
    bool Log(const std::string&, const std::string&, int, bool) override { return true; }
    void OnConnectImResult(int result) override { online = result == 0; }
    Waiter waiter;
    std::atomic<bool> online{false};
};

struct Side {
    std::unique_ptr<CSImDB> store;
    std::unique_ptr<CSLMWork> engine;
    ChatEvents events;
};

bool waitOnline(CSLMWork& engine)
{
    for (int i = 0; i < 2000 && engine.IsOffline(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !engine.IsOffline();
}

void BM_SendPath(benchmark::State& state)
{
    home();
    std::signal(SIGPIPE, SIG_IGN);
    ProsodyServer server;
    if (state.range(0) == 1)
        server.disableNagle();
    for (const char* uid : {"20001", "20002", "20003", "20004"})
        server.addUser(uid, XmppIMClient::SaslPassword(tokenOf(uid)));
    if (!server.start()) {
        state.SkipWithError(("prosody: " + server.lastError()).c_str());
        return;
    }
    XmppIMClient::SetDefaultCaFile(server.caFile());

    Side sides[2];
    const char* uids[2] = {"20001", "20002"};
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        side.store = std::make_unique<CSImDB>();
        side.store->Init(std::string("acct") + uids[i] + std::to_string(state.range(0)));
        side.engine = std::make_unique<CSLMWork>();
        CSLMWork& engine = *side.engine;
        engine.MessagingServices().SetMessageStore(side.store.get());
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::atoi(uids[i]));
        // Friends of each other: names come from the contact caches.
        std::list<RosterInfo> roster;
        for (const char* uid : uids) {
            RosterInfo item;
            item.uid = uid;
            item.jid = server.jid(uid);
            item.displayname = std::string("user") + uid;
            item.mobile = std::string("1380000") + uid;
            roster.push_back(item);
        }
        engine.Caches().SetRosterList(roster);
        engine.SetOffline(true);
        engine.ImLogic().Init(true);
        engine.ImLogic().SetSink(&engine);
        engine.AddEventListener(&side.events);
        engine.CreateSendMsgThread();
        engine.CreateRecvMsgThread();
        engine.CreateRecvPeerReadThread();
        engine.ImLogic().SetAccount(server.jid(uids[i]).c_str(), tokenOf(uids[i]).c_str(), "pc_b");
        engine.ImLogic().Connect(server.host().c_str(), server.port());
        if (!waitOnline(engine)) {
            state.SkipWithError("engine sign-in");
            return;
        }
    }

    CountingSink bareSinks[2];
    chatcore::IMLogic bare[2];
    const char* bareUids[2] = {"20003", "20004"};
    for (int i = 0; i < 2; ++i) {
        bare[i].Init(true);
        bare[i].SetSink(&bareSinks[i]);
        bare[i].SetAccount(server.jid(bareUids[i]).c_str(), tokenOf(bareUids[i]).c_str(), "pc_b");
        bare[i].Connect(server.host().c_str(), server.port());
    }
    // Texts sent before the sign-in finished would be lost.
    for (int i = 0; i < 2000 && !(bareSinks[0].online && bareSinks[1].online); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!bareSinks[0].online || !bareSinks[1].online) {
        state.SkipWithError("bare sign-in");
        return;
    }

    const std::string body = "你好，明天上午十点在三楼会议室开会，请带上季度报告。";
    double engineSeconds = 0, bareSeconds = 0, confirmedSeconds = 0;
    long done = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (long i = 0; i < kTexts; ++i) {
            std::string msgid;
            double ole = 0;
            sides[0].engine->SendSingleText(msgid, ole, "20002", body);
        }
        if (!sides[1].events.waiter.waitFor(done + kTexts))
            state.SkipWithError("engine texts missing");
        const Clock::time_point t1 = Clock::now();
        // The receipts follow the receiver's count of what it has stored.
        if (!sides[0].events.confirmed.waitFor(done + kTexts))
            state.SkipWithError("receipts missing");
        confirmedSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        const Clock::time_point t1b = Clock::now();
        for (long i = 0; i < kTexts; ++i) {
            TextMsgInfo text;
            text.msgId = CSLMWork::MakeUniqueId();
            text.fromJid = server.jid("20003");
            text.toJid = server.jid("20004");
            text.nick = "user";
            text.body = body;
            bare[0].SendText(text);
        }
        if (!bareSinks[1].waiter.waitFor(done + kTexts))
            state.SkipWithError("bare texts missing");
        const Clock::time_point t2 = Clock::now();
        done += kTexts;
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1b).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    for (Side& side : sides) {
        side.engine->ImLogic().Logout();
        side.engine->StopThreads();
        for (auto thread : {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
            side.engine->Thread(thread).join();
        side.engine->RemoveEventListener(&side.events);
    }
    for (auto& logic : bare)
        logic.Logout();
    const double n = static_cast<double>(state.iterations()) * kTexts;
    state.counters["engine_msgs_per_s"] = n / engineSeconds;
    state.counters["bare_msgs_per_s"] = n / bareSeconds;
    state.counters["throughput_ratio"] = bareSeconds / engineSeconds;
    // From the first send to the last of the sender's receipts.
    state.counters["all_confirmed_ms"] = confirmedSeconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SendPath)->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
