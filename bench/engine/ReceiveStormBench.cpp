// A storm of received one-to-one texts through the engine's receive path,
// beside bare SQLite doing the same inserts with the same durability, the two
// sides alternated (PairedRuns.h).
//
// Client side: N texts handed to the engine's sink from this thread as the
// chat thread hands them out (it waits whenever the receive queue is full),
// through the queue and the RecvMsg thread's batched writes into a fresh
// im.db, timed until the N-th text has been shown (its event raised).
// Bare side: the same N rows into a fresh file of the same schema (its
// triggers included), WAL with synchronous=NORMAL, committed in transactions
// of the client's batch size, so a text is as durable on both sides when it
// is acknowledged.
//
// BM_ReceiveRoomStorm: the same with texts from 2002 in a room that knows
// 2002 as a member.
//
// Counters: lumo_ms, bare_ms, ratio (PairedRuns), lumo_msgs_per_s, and
// peak_rss_mb: the highest resident memory of the process during the client
// side (the peak is reset before each client run), with idle_rss_mb before it.
// Sizes 10,000 and 100,000; LUMO_BENCH_STORM_MILLION=1 adds 1,000,000 (both kinds).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "../PairedRuns.h"
#include "../ProcessMemory.h"
#include "ReceivedTexts.h"
#include "engine/CSLMWork.h"
#include "messaging/MessageQueues.h"
#include "store/CSImDB.h"

namespace {

using namespace receivedtexts;

using processmemory::resetPeak;
using processmemory::statusMb;

// The n-th text of the storm, written a second after the one before.
MsgInfo stormText(long n)
{
    return offlineText("2002", "storm-" + std::to_string(n), stamp(n * 1000));
}

const std::string kRoom = "team";

// The same from 2002 in the room, as the chat adapter hands it out.
MsgInfo roomStormText(long n)
{
    MsgInfo m = stormText(n);
    m.msgtype = MSG_ROOM_TEXT;
    m.roomid = kRoom;
    m.roomsrv = kRoom + "@conference.lumo.im";
    m.fromjid = m.roomsrv + "/2002";
    m.isroomchat = 1;
    return m;
}

// The room with 2002 as its member.
void addRoom(CSImDB& store)
{
    RoomInfo room;
    room.roomid = kRoom;
    room.roomname = "团队";
    room.roomtype = ROOMTYPE_GROUP;
    room.roomstate = RoomState::Active;
    room.roomsrv = kRoom + "@conference.lumo.im";
    RoomUserInfo member;
    member.roomid = kRoom;
    member.uid = "2002";
    member.jid = "2002@lumo.im";
    member.name = "王小明";
    if (!store.InsertRoom(room) || !store.InsertRoomUser(member))
        throw std::runtime_error("room");
}

int g_run = 0;

std::string nextAccount()
{
    return "1392" + std::to_string(1000000 + g_run++);
}

void storm(benchmark::State& state, bool inRoom)
{
    home();
    const long n = state.range(0);
    CSLMWork engine;
    knowBoth(engine);
    Shown shown;
    engine.AddEventListener(&shown);
    if (!engine.CreateRecvMsgThread())
        throw std::runtime_error("thread");

    double peakMb = 0;
    double idleMb = 0;
    bool failed = false;
    auto lumo = [&] {
        const std::string account = nextAccount();
        auto store = std::make_unique<CSImDB>();
        if (!store->Init(account))
            throw std::runtime_error("init");
        if (inRoom)
            addRoom(*store);
        engine.MessagingServices().SetMessageStore(store.get());
        shown.reset();
        idleMb = statusMb("VmRSS");
        resetPeak();
        const double ms = pairedruns::msOf([&] {
            for (long i = 0; i < n; ++i) {
                if (inRoom)
                    engine.OnRecvRoomChat(roomStormText(i));
                else
                    engine.OnRecvSingleChat(stormText(i));
            }
            failed = !shown.waitFor(n, std::chrono::minutes(30)) || failed;
        });
        peakMb = std::max(peakMb, statusMb("VmHWM"));
        // Every job taken (the last posts find nothing) before the store goes.
        while (engine.Queues().RecvQueueSize() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int rows = 0;
        store->CountRoomMsgs(inRoom ? kRoom : "2002", &rows);
        failed = rows != n || failed;
        engine.MessagingServices().SetMessageStore(nullptr);
        store.reset();
        std::filesystem::remove_all(accountFolder(account));
        return ms;
    };
    auto bare = [&] {
        const std::string account = nextAccount();
        {
            CSImDB schemaOnly;  // the same tables, indexes and triggers
            if (!schemaOnly.Init(account))
                throw std::runtime_error("init");
            if (inRoom)
                addRoom(schemaOnly);
        }
        sqlite3* db = nullptr;
        if (sqlite3_open((accountFolder(account) + "/db/im.db").c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("open");
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, kBareInsert, -1, &insert, nullptr);
        const double ms = pairedruns::msOf([&] {
            for (long i = 0; i < n;) {
                sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
                for (long k = 0; k < static_cast<long>(MessageQueues::kRecvBatch) && i < n; ++k, ++i) {
                    bindMsg(insert, inRoom ? roomStormText(i) : stormText(i));
                    if (sqlite3_step(insert) != SQLITE_DONE)
                        failed = true;
                    sqlite3_reset(insert);
                }
                sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
            }
        });
        sqlite3_finalize(insert);
        sqlite3_close_v2(db);
        std::filesystem::remove_all(accountFolder(account));
        return ms;
    };
    pairedruns::run(state, lumo, bare);
    engine.StopThreads();
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&shown);
    if (failed)
        state.SkipWithError("texts missing");
    state.counters["lumo_msgs_per_s"] = state.counters["lumo_ms"] > 0 ? n / (state.counters["lumo_ms"] / 1000) : 0;
    state.counters["peak_rss_mb"] = peakMb;
    state.counters["idle_rss_mb"] = idleMb;
}
void BM_ReceiveStorm(benchmark::State& state)
{
    storm(state, false);
}

void BM_ReceiveRoomStorm(benchmark::State& state)
{
    storm(state, true);
}

BENCHMARK(BM_ReceiveStorm)->Arg(10000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveStorm)->Arg(100000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReceiveRoomStorm)->Arg(10000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveRoomStorm)->Arg(100000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The full size takes minutes: only on request.
const bool g_million = [] {
    const char* on = std::getenv("LUMO_BENCH_STORM_MILLION");
    if (on && *on == '1') {
        benchmark::RegisterBenchmark("BM_ReceiveStorm", BM_ReceiveStorm)
            ->Arg(1000000)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReceiveRoomStorm", BM_ReceiveRoomStorm)
            ->Arg(1000000)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
