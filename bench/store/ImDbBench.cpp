// im.db on the receive path and in the history window, each beside the same
// work done with bare SQLite in the same loop, so both see the same disk and
// caches. Reported: store time per operation, bare time, and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/PathUtil.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A private HOME, so the store's account folders land in a temporary folder.
lumo::testing::TempDir& home()
{
    static lumo::testing::TempDir dir;
    // The initialiser of a local static runs once, so the environment is set on the first call and
    // later calls only return the folder. A benchmark calls this before its first Init, since a
    // store opened earlier would resolve its paths from the real HOME.
    static bool set = [] {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        setenv("XDG_CONFIG_HOME", (dir.path() + "/.config").c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

// Must name the same file the store opens for the account. sqlite3_open creates a file that does
// not exist, so a wrong path would show up only later, when a statement is prepared against a
// missing table.
std::string dbFile(const std::string& account)
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + account + "/db/im.db";
}

// Turns a count of milliseconds into a date text that sorts in time order, which the history
// query's "order by msgdate" needs. For example, 2000000000 gives 2014-01-24T03:33:20.000Z. Months
// are counted as 30 days and days wrap after 28, so the order holds for n below 2,419,200,000 (28
// days); the seeds stay under 100,000,000.
std::string stamp(long n)
{
    char buf[64];
    snprintf(buf, sizeof buf, "2014-%02ld-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + n / 2592000000 % 12,
             1 + n / 86400000 % 28, n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000);
    return buf;
}

MsgInfo receivedMsg(const std::string& roomid, const std::string& msgid, const std::string& date)
{
    MsgInfo m;
    m.msgtype = MSG_SINGLE_TEXT;
    m.msgstate = MSGSTATE_RECEIVED;
    m.msgid = msgid;
    m.roomid = roomid;
    m.fromjid = roomid + "@im.example.com";
    m.tojid = "13800000000@im.example.com";
    m.fromuid = roomid;
    m.touid = "13800000000";
    m.msgdata = "你好，明天上午十点在三楼会议室开会，请带上季度报告 &apos;草稿&apos;。";
    m.sendnick = "王小明";
    m.isroomchat = 0;
    m.isread = 0;
    m.msgdate = date;
    return m;
}

// Owns one plain SQLite connection, closed by the destructor, so a Bare must not be copied.
struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("open");
        // The store holds its own connection to some of these files, so a statement that meets a
        // lock retries for up to 60 seconds before it gives SQLITE_BUSY.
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
    "insert into LumoMsgTable(roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,picturl,voiceurl,"
    "pictpath,voicepath,isroomchat,isread,msgdate,pictext,delay,sendnick,voicelen,tellpeerread,cache,filename,"
    "filestore,filehash,filetransid,fileexpires,filehostport,filesize,isecho,fileup,filedown,nat,szatlst) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

// Binds the 34 parameters in the column order of kBareInsert; a column moved there has to move
// here too. The statement must be fresh or reset, as SQLite refuses to bind to one that is still
// stepping.
void bindMsg(sqlite3_stmt* st, const MsgInfo& m)
{
    // A null entry marks an integer column, whose value stands at the same index in ints. Index 7,
    // for instance, is null here and holds msgtype there, which goes to parameter 8. The ints
    // array can stop at index 21 because the entries from 22 to 28 are all texts.
    const std::string* texts[] = {&m.roomid,      &m.msgid,       &m.msgdata,      &m.fromjid,   &m.tojid,
                                  &m.fromuid,     &m.touid,       nullptr,         nullptr,      &m.picturl,
                                  &m.voiceurl,    &m.pictpath,    &m.voicepath,    nullptr,      nullptr,
                                  &m.msgdate,     &m.pictext,     nullptr,         &m.sendnick,  nullptr,
                                  nullptr,        nullptr,        &m.filename,     &m.filestore, &m.filehash,
                                  &m.filetransid, &m.fileexpires, &m.filehostport, &m.filesize};
    const int ints[] = {0,         0,          0, 0,       0, 0,          0,
                        m.msgtype, m.msgstate, 0, 0,       0, 0,          m.isroomchat,
                        m.isread,  0,          0, m.delay, 0, m.voicelen, m.tellpeerread,
                        m.cache};
    for (int i = 0; i < 29; ++i) {
        if (texts[i])
            sqlite3_bind_text(st, i + 1, texts[i]->c_str(), static_cast<int>(texts[i]->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_int(st, i + 1, ints[i]);
    }
    sqlite3_bind_int(st, 30, m.isecho ? 1 : 0);
    sqlite3_bind_int(st, 31, m.fileup);
    sqlite3_bind_int(st, 32, m.filedown);
    sqlite3_bind_int(st, 33, m.nat);
    sqlite3_bind_text(st, 34, m.szatlst.c_str(), static_cast<int>(m.szatlst.size()), SQLITE_TRANSIENT);
}

// Fills a room with `count` read messages in one transaction.
void seedRoom(const std::string& path, const std::string& roomid, long count)
{
    Bare bare(path);
    sqlite3_stmt* st = bare.prepare(kBareInsert);
    // Without the transaction each insert would commit by itself, and seeding 100,000 rows would
    // take far longer.
    bare.exec("begin");
    for (long i = 0; i < count; ++i) {
        // Seeds lie one second apart, so no two share a date and the newest-first order is
        // unambiguous. The room's name in the msgid keeps them apart from the "in-" ids of the
        // timed saves.
        MsgInfo m = receivedMsg(roomid, roomid + "-seed" + std::to_string(i), stamp(i * 1000));
        m.isread = 1;
        bindMsg(st, m);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    bare.exec("commit");
    sqlite3_finalize(st);
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Turns the summed seconds into a mean per iteration: 0.05 s over 100 iterations is 500
// microseconds. A bare total of zero gives ratio 0 instead of a division by zero.
void report(benchmark::State& state, double storeSeconds, double bareSeconds)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["store_us"] = storeSeconds / n * 1e6;
    state.counters["bare_us"] = bareSeconds / n * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}

// The receive worker's save of one incoming one-to-one message
// (CSImDB::SaveSingleChatMsg: duplicate test, insert, unread count and the
// conversation row in one transaction) beside a bare autocommit insert of the
// same row into a table of the same layout.
void BM_ReceiveSave(benchmark::State& state)
{
    home();
    // The library may call this function several times while it looks for an iteration count. Each
    // call takes a new pair of accounts (13900001000 and 13900011000 first), so it starts from
    // 1,000 seeded rows and its "in-0" is not a duplicate from an earlier call.
    static int run = 0;
    const std::string storeAccount = "1390000" + std::to_string(1000 + run);
    const std::string bareAccount = "1390001" + std::to_string(1000 + run++);
    CSImDB store;
    {
        CSImDB schemaOnly;  // the bare side's file gets the same tables and indexes
        if (!schemaOnly.Init(bareAccount) || !store.Init(storeAccount))
            throw std::runtime_error("init");
    }
    seedRoom(dbFile(storeAccount), "peer", 1000);
    seedRoom(dbFile(bareAccount), "peer", 1000);
    {
        RoomInfo room;
        room.roomid = "peer";
        room.roomtype = ROOMTYPE_SINGLE;
        store.InsertRoom(room);
    }
    Bare bare(dbFile(bareAccount));
    sqlite3_stmt* insert = bare.prepare(kBareInsert);
    Bare reader(dbFile(storeAccount));

    double storeSeconds = 0, bareSeconds = 0;
    long i = 0;
    for (auto _ : state) {
        // One millisecond per message, starting well after the last seed (999,000), so each
        // incoming message is the newest in its room.
        const std::string date = stamp(2000000000L + i);
        RoomInfo room;
        room.roomid = "peer";
        room.roomtype = ROOMTYPE_SINGLE;
        room.roomdate = date;
        room.lastmsg = receivedMsg("peer", "in-" + std::to_string(i), date);
        // Starts as Duplicate, so the check below passes only if the call itself reports Stored.
        ReceivedSave outcome = ReceivedSave::Duplicate;
        Clock::time_point t0 = Clock::now();
        bool ok = store.SaveSingleChatMsg(room, &outcome);
        Clock::time_point t1 = Clock::now();
        // The bare time covers binding, step and reset. No transaction is open on this connection,
        // so each step commits its own row, and the reset lets the next round bind again.
        bindMsg(insert, room.lastmsg);
        int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        Clock::time_point t2 = Clock::now();
        if (!ok || outcome != ReceivedSave::Stored || rc != SQLITE_DONE)
            state.SkipWithError("save failed");
        storeSeconds += seconds(t0, t1);
        bareSeconds += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        // The user reads the conversation now and then (not timed).
        if (++i % 200 == 0)
            reader.exec("update LumoMsgTable set isread=1 where roomid='peer' and isread=0;");
    }
    sqlite3_finalize(insert);
    report(state, storeSeconds, bareSeconds);
}
BENCHMARK(BM_ReceiveSave)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One 20-message history page of a room holding 100,000 messages
// (CSImDB::SelectRoomSummaryPage, the page read behind the history window)
// beside a bare indexed SELECT of the same rows and columns on the same file.
// The argument is the page number.
void BM_HistoryPage(benchmark::State& state)
{
    home();
    static const std::string account = "13900020000";
    // Built once and kept for the whole process, so both page arguments and any repeated call
    // share the one costly seeding. Init comes before seedRoom because the insert needs the tables
    // it makes.
    static CSImDB* store = [] {
        auto* s = new CSImDB();
        if (!s->Init(account))
            throw std::runtime_error("init");
        seedRoom(dbFile(account), "big", 100000);
        return s;
    }();
    const int page = static_cast<int>(state.range(0));
    Bare bare(dbFile(account));
    sqlite3_stmt* select = bare.prepare(
        "select roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,picturl,voiceurl,pictpath,"
        "voicepath,isroomchat,isread,msgdate,pictext,delay,sendnick,voicelen,tellpeerread,cache,filename,filestore,"
        "filehash,filetransid,fileexpires,filehostport,filesize,isecho,fileup,filedown,nat,szatlst from "
        "LumoMsgTable where roomid = ? and cache<2 order by msgdate desc limit 20 offset ?;");

    CppSQLite3DB unused;
    double storeSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        std::list<MsgInfo> msgs;
        Clock::time_point t0 = Clock::now();
        bool ok = store->SelectRoomSummaryPage(unused, 0, "big", 20, page, msgs);
        Clock::time_point t1 = Clock::now();
        sqlite3_bind_text(select, 1, "big", 3, SQLITE_STATIC);
        // Pages count from 1: page 1 skips nothing and page 50 skips 980 rows, which leaves seeds
        // 99019 down to 99000.
        sqlite3_bind_int(select, 2, (page - 1) * 20);
        size_t bytes = 0;
        int rows = 0;
        // Fetches every column as text so that the bare side also pays for reading the values, not
        // just for finding the rows. The text call comes first because sqlite3_column_bytes then
        // gives the length of that text.
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < 34; ++c) {
                sqlite3_column_text(select, c);
                bytes += static_cast<size_t>(sqlite3_column_bytes(select, c));
            }
            ++rows;
        }
        // Ends the read and makes the statement ready for the next round's binds.
        sqlite3_reset(select);
        Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(bytes);
        // Both sides must return a full page, or the times would compare unequal work; page 50
        // needs 1,000 messages in the room.
        if (!ok || msgs.size() != 20 || rows != 20)
            state.SkipWithError("page read failed");
        storeSeconds += seconds(t0, t1);
        bareSeconds += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    sqlite3_finalize(select);
    report(state, storeSeconds, bareSeconds);
}
BENCHMARK(BM_HistoryPage)->Arg(1)->Arg(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
