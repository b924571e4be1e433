// The messaging engine on its two heaviest roads, each beside bare SQLite
// doing the same rows on the same disk:
//  - an offline storm: 10,000 one-to-one texts handed to the engine's sink
//    as the chat adapter would, through the receive queue and worker into
//    im.db with one event each, against bare autocommit inserts of the same
//    rows (the store's own journal settings on both files);
//  - opening a conversation: GetRoomMsgPage page 1 with its total on a room
//    of 1,000,000 messages, against the bare indexed query of the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "ReceivedTexts.h"
#include "engine/CSLMWork.h"
#include "store/CSImDB.h"

namespace {

using namespace receivedtexts;

using Clock = std::chrono::steady_clock;

std::string dbFile(const std::string& account)
{
    // The bare connections open the file that CSImDB::Init made for the account, so Init has to
    // run first to have the tables there.
    return accountFolder(account) + "/db/im.db";
}

// Owns one plain SQLite connection for the bare side. Statements from prepare belong to the
// caller, who finalizes them before this object closes the connection.
struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("open");
        // In the conversation benchmark the store has the same file open, so a locked database is
        // waited for, up to 60 seconds, before a call gives SQLITE_BUSY.
        sqlite3_busy_timeout(db, 60000);
    }
    ~Bare() { sqlite3_close_v2(db); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return st;
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

constexpr long kStorm = 10000;

void BM_OfflineStorm(benchmark::State& state)
{
    home();
    // Kept across calls, so a repeated call gets fresh accounts. The first takes 13910001000 for
    // the store and 13910011000 for the bare side; only the second name advances the number, which
    // keeps the pair matched.
    static int run = 0;
    const std::string storeAccount = "1391000" + std::to_string(1000 + run);
    const std::string bareAccount = "1391001" + std::to_string(1000 + run++);
    // Declared before the engine, which is given a pointer to it, and therefore destroyed after
    // it.
    CSImDB store;
    {
        CSImDB schemaOnly;  // the bare side's file gets the same tables and indexes
        if (!schemaOnly.Init(bareAccount) || !store.Init(storeAccount))
            throw std::runtime_error("init");
    }
    CSLMWork engine;
    engine.MessagingServices().SetMessageStore(&store);
    knowBoth(engine);
    Shown events;
    engine.AddEventListener(&events);
    if (!engine.CreateRecvMsgThread())
        throw std::runtime_error("thread");

    Bare bare(dbFile(bareAccount));
    // The store's journal settings: the file is in WAL mode already (the
    // store made it); sync is set per connection.
    bare.exec("PRAGMA synchronous=NORMAL;");
    sqlite3_stmt* insert = bare.prepare(kBareInsert);
    double engineSeconds = 0, bareSeconds = 0;
    // Runs on across iterations, so message ids stay unique. The events are not reset either, so
    // the second iteration waits for 20,000 in total.
    long sent = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (long i = 0; i < kStorm; ++i, ++sent)
            engine.OnRecvSingleChat(offlineText("2002", "off-" + std::to_string(sent), stamp(sent * 1000)));
        if (!events.waitFor(sent, std::chrono::minutes(10)))
            state.SkipWithError("events missing");
        const Clock::time_point t1 = Clock::now();
        // Replays the numbers the engine has just been given, 10000 to 19999 in the second
        // iteration. No transaction is open, so each step commits its own row.
        for (long i = sent - kStorm; i < sent; ++i) {
            bindMsg(insert, offlineText("2002", "off-" + std::to_string(i), stamp(i * 1000)));
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("bare insert");
            // A stepped statement must be reset before it can be bound again.
            sqlite3_reset(insert);
        }
        const Clock::time_point t2 = Clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        // The reported time is the engine's alone; the bare time shows only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_finalize(insert);
    engine.StopThreads();
    // The receive thread has to end before its listener is removed and the engine, events and
    // store leave scope.
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&events);
    const double n = static_cast<double>(state.iterations()) * kStorm;
    state.counters["engine_msgs_per_s"] = n / engineSeconds;
    state.counters["bare_msgs_per_s"] = n / bareSeconds;
    // Time over time: 2 means the engine took twice as long as bare SQLite.
    state.counters["ratio"] = engineSeconds / bareSeconds;
}
BENCHMARK(BM_OfflineStorm)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr long kBigRoom = 1000000;

void BM_OpenConversation(benchmark::State& state)
{
    home();
    static const std::string account = "13910020000";
    // Filling a million rows is slow and the library may call this function several times, so the
    // store is built once and kept for the life of the process.
    static CSImDB* store = [] {
        auto* s = new CSImDB();
        if (!s->Init(account))
            throw std::runtime_error("init");
        Bare bare(dbFile(account));
        sqlite3_stmt* st = bare.prepare(kBareInsert);
        // One transaction for the whole fill; otherwise each of the million rows would be a commit
        // of its own.
        bare.exec("begin");
        for (long i = 0; i < kBigRoom; ++i) {
            MsgInfo m = offlineText("big", "big-" + std::to_string(i), stamp(i * 1000));
            m.isread = 1;
            m.delay = 0;
            bindMsg(st, m);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        bare.exec("commit");
        sqlite3_finalize(st);
        // Opened again, as at the next sign-in.
        if (!s->Init(account))
            throw std::runtime_error("reopen");
        return s;
    }();
    static CSLMWork* engine = [] {
        auto* e = new CSLMWork;
        e->MessagingServices().SetMessageStore(store);
        return e;
    }();
    Bare bare(dbFile(account));
    // Prepared once, outside the timed part. It reads the 20 newest rows without counting the
    // room, while the engine's call also has to return the total.
    sqlite3_stmt* select = bare.prepare(
        "select roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,picturl,voiceurl,pictpath,"
        "voicepath,isroomchat,isread,msgdate,pictext,delay,sendnick,voicelen,tellpeerread,cache,filename,filestore,"
        "filehash,filetransid,fileexpires,filehostport,filesize,isecho,fileup,filedown,nat,szatlst from "
        "LumoMsgTable where roomid = ? and cache<2 order by msgdate desc limit 20;");
    double engineSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        std::list<MsgInfo> msgs;
        int total = 0;
        const Clock::time_point t0 = Clock::now();
        engine->GetRoomMsgPage("big", 20, 1, msgs, total);
        const Clock::time_point t1 = Clock::now();
        sqlite3_bind_text(select, 1, "big", 3, SQLITE_STATIC);
        size_t bytes = 0;
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Reads all 34 selected columns as text, so the bare side fetches the values too and
            // does not merely step over the rows. Asking for the text first makes the byte count
            // that of the text form.
            for (int c = 0; c < 34; ++c) {
                sqlite3_column_text(select, c);
                bytes += static_cast<size_t>(sqlite3_column_bytes(select, c));
            }
            ++rows;
        }
        // Inside the timed span, as it ends the read and readies the statement for the next
        // iteration.
        sqlite3_reset(select);
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(bytes);
        if (msgs.size() != 20 || rows != 20 || total != kBigRoom)
            state.SkipWithError("page read failed");
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_finalize(select);
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_us"] = engineSeconds / n * 1e6;
    state.counters["bare_us"] = bareSeconds / n * 1e6;
    state.counters["ratio"] = engineSeconds / bareSeconds;
}
// With no fixed iteration count the library chooses one, calling the function again with larger
// counts as needed.
BENCHMARK(BM_OpenConversation)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
