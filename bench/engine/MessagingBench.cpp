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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/PathUtil.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

lumo::testing::TempDir& home()
{
    static lumo::testing::TempDir dir;
    static bool set = [] {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        return true;
    }();
    (void)set;
    return dir;
}

std::string dbFile(const std::string& account)
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + account + "/db/im.db";
}

std::string stamp(long n)
{
    char buf[64];
    snprintf(buf, sizeof buf, "2014-%02ld-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + n / 2592000000 % 12,
             1 + n / 86400000 % 28, n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000);
    return buf;
}

MsgInfo offlineText(const std::string& peer, const std::string& msgid, const std::string& date)
{
    MsgInfo m;
    m.msgtype = MSG_SINGLE_TEXT;
    m.msgstate = MSGSTATE_RECEIVED;
    m.msgid = msgid;
    m.roomid = peer;
    m.fromjid = peer + "@lumo.im/pc";
    m.fromuid = peer;
    m.tojid = "1001@lumo.im";
    m.touid = "1001";
    m.msgdata = "你好，明天上午十点在三楼会议室开会，请带上季度报告 &apos;草稿&apos;。";
    m.sendnick = "王小明";
    m.isroomchat = 0;
    m.isread = 0;
    m.delay = 1;
    m.msgdate = date;
    return m;
}

struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("open");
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

const char* kBareInsert =
    "insert into LumoMsgTable(roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,isroomchat,isread,"
    "msgdate,delay,sendnick,tellpeerread,cache) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

void bindMsg(sqlite3_stmt* st, const MsgInfo& m)
{
    int i = 1;
    for (const std::string* text : {&m.roomid, &m.msgid, &m.msgdata, &m.fromjid, &m.tojid, &m.fromuid, &m.touid})
        sqlite3_bind_text(st, i++, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.msgtype);
    sqlite3_bind_int(st, i++, m.msgstate);
    sqlite3_bind_int(st, i++, m.isroomchat);
    sqlite3_bind_int(st, i++, m.isread);
    sqlite3_bind_text(st, i++, m.msgdate.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.delay);
    sqlite3_bind_text(st, i++, m.sendnick.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.tellpeerread);
    sqlite3_bind_int(st, i++, m.cache);
}

// Counts the one-to-one events and wakes the waiter at the target.
class Counter : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (msg->category == 1 && msg->kind == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            if (++count >= target)
                done.notify_all();
        }
        msg->Release();
    }
    bool waitFor(long n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        target = n;
        return done.wait_for(lock, std::chrono::minutes(10), [&] { return count >= target; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    long count = 0;
    long target = 0;
};

constexpr long kStorm = 10000;

void BM_OfflineStorm(benchmark::State& state)
{
    home();
    static int run = 0;
    const std::string storeAccount = "1391000" + std::to_string(1000 + run);
    const std::string bareAccount = "1391001" + std::to_string(1000 + run++);
    CSImDB store;
    {
        CSImDB schemaOnly;  // the bare side's file gets the same tables and indexes
        if (!schemaOnly.Init(bareAccount) || !store.Init(storeAccount))
            throw std::runtime_error("init");
    }
    CSLMWork engine;
    engine.MessagingServices().SetMessageStore(&store);
    engine.Account().SetImDomain("lumo.im");
    engine.Account().SetOwnUid(1001);
    // Both people are known to the contact caches, so no directory look-up runs.
    std::list<RosterInfo> roster;
    for (const char* uid : {"1001", "2002"}) {
        RosterInfo item;
        item.uid = uid;
        item.jid = std::string(uid) + "@lumo.im";
        item.displayname = std::string("user") + uid;
        item.mobile = "1380000" + std::string(uid);
        roster.push_back(item);
    }
    engine.Caches().SetRosterList(roster);
    Counter events;
    engine.AddEventListener(&events);
    if (!engine.CreateRecvMsgThread())
        throw std::runtime_error("thread");

    Bare bare(dbFile(bareAccount));
    // The store's journal settings: the file is in WAL mode already (the
    // store made it); sync is set per connection.
    bare.exec("PRAGMA synchronous=NORMAL;");
    sqlite3_stmt* insert = bare.prepare(kBareInsert);
    double engineSeconds = 0, bareSeconds = 0;
    long sent = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (long i = 0; i < kStorm; ++i, ++sent)
            engine.OnRecvSingleChat(offlineText("2002", "off-" + std::to_string(sent), stamp(sent * 1000)));
        if (!events.waitFor(sent))
            state.SkipWithError("events missing");
        const Clock::time_point t1 = Clock::now();
        for (long i = sent - kStorm; i < sent; ++i) {
            bindMsg(insert, offlineText("2002", "off-" + std::to_string(i), stamp(i * 1000)));
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("bare insert");
            sqlite3_reset(insert);
        }
        const Clock::time_point t2 = Clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_finalize(insert);
    engine.StopThreads();
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&events);
    const double n = static_cast<double>(state.iterations()) * kStorm;
    state.counters["engine_msgs_per_s"] = n / engineSeconds;
    state.counters["bare_msgs_per_s"] = n / bareSeconds;
    state.counters["ratio"] = engineSeconds / bareSeconds;
}
BENCHMARK(BM_OfflineStorm)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr long kBigRoom = 1000000;

void BM_OpenConversation(benchmark::State& state)
{
    home();
    static const std::string account = "13910020000";
    static CSImDB* store = [] {
        auto* s = new CSImDB();
        if (!s->Init(account))
            throw std::runtime_error("init");
        Bare bare(dbFile(account));
        sqlite3_stmt* st = bare.prepare(kBareInsert);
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
            for (int c = 0; c < 34; ++c) {
                sqlite3_column_text(select, c);
                bytes += static_cast<size_t>(sqlite3_column_bytes(select, c));
            }
            ++rows;
        }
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
BENCHMARK(BM_OpenConversation)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
