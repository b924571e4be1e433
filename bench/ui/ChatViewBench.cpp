// Opening a one-to-one conversation whose room holds 100,000 messages: the
// window's own first page (the page query through the engine, the messages
// turned into the chat view's HTML and appended, headers and all) beside the
// bare indexed SELECT of the same page and the same HTML appended to a bare
// QTextBrowser, in the same loop. Reported: window time per open, bare time,
// and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QTextBrowser>
#include <QTextCursor>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/CSLMWork.h"
#include "foundation/PathUtil.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/ChatText.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100000;
constexpr int kPage = 20;  // the window's first page when nothing is unread
const char* const kAccount = "13900030000";
const char* const kOwnUid = "10001";
const char* const kPeer = "10002";

// Both statics are set up on the first call, in this order, because the lambda needs the finished
// directory's path. Later calls return the same directory and leave the environment alone.
lumo::testing::TempDir& home()
{
    static lumo::testing::TempDir dir;
    static bool set = [] {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        setenv("XDG_CONFIG_HOME", (dir.path() + "/.config").c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

// The path has to match the file that store.Init opens for kAccount. sqlite3_open creates a
// missing file, so a mismatch would show up as a failed prepare on an absent table, not as an open
// error.
std::string dbFile()
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + kAccount + "/db/im.db";
}

// Message n's time: one a minute, so every message gets its header.
std::string stamp(long n)
{
    // Months count as 28 days, 40320 minutes, so each date is valid and text order equals message
    // order, which "order by msgdate desc" relies on. Message 99999 gives month 1 + 2, day 1 + 69
    // % 28 = 14, hour 1666 % 24 = 10 and minute 39: "2015-03-14 10:39:00". The dates repeat from n
    // = 483840, far above kMessages.
    char buf[64];
    snprintf(buf, sizeof buf, "2015-%02ld-%02ld %02ld:%02ld:00", 1 + n / 40320 % 12, 1 + n / 1440 % 28, n / 60 % 24,
             n % 60);
    return buf;
}

// Owns one connection of its own, apart from the store's. Statements from prepare belong to the
// caller, who finalizes them.
struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("open");
        // A lock held by another connection makes calls here wait up to 60 seconds before they
        // report busy.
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

// The conversation with the peer: text messages both ways, some with an
// emoticon, read long ago.
void seed()
{
    // Needs the table to exist already, so the store is initialised first. The nine parameters
    // skip the literals: msgdate is parameter 8 and sendnick 9. The literal cache value 0 passes
    // the benchmark's cache<2 filter.
    Bare bare(dbFile());
    sqlite3_stmt* st = bare.prepare(
        "insert into LumoMsgTable(roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,isroomchat,"
        "isread,msgdate,sendnick,cache) values(?,?,?,?,?,?,?,0,3,0,1,?,?,0);");
    // One transaction spans all the inserts; otherwise each row would be committed separately.
    bare.exec("begin");
    for (long i = 0; i < kMessages; ++i) {
        // Messages 0, 3, 6 and so on are the account's own, the rest the peer's. The room id stays
        // kPeer in both directions.
        const bool mine = i % 3 == 0;
        const std::string id = "seed" + std::to_string(i);
        // Every fourth text carries an emoticon code, angle brackets and an entity, so the HTML
        // conversion has more than plain text to handle.
        const std::string text = i % 4 == 0
                                     ? "好的[微笑]，明天上午十点 <三楼> 会议室见 &amp; 带上报告" + std::to_string(i)
                                     : "收到，季度报告的草稿已经发到你的邮箱了，请查收。" + std::to_string(i);
        const std::string date = stamp(i);
        const std::string from = mine ? kOwnUid : kPeer;
        const std::string to = mine ? kPeer : kOwnUid;
        const std::string fromJid = from + "@lumo.im";
        const std::string toJid = to + "@lumo.im";
        const char* nick = mine ? "李明" : "王小红";
        // Indexed by parameter number minus one. Slot 0 is empty because the room id is bound
        // separately.
        const std::string* texts[] = {nullptr, &id, &text, &fromJid, &toJid, &from, &to, &date};
        sqlite3_bind_text(st, 1, kPeer, -1, SQLITE_STATIC);
        // SQLite copies these strings: the reset below keeps the bindings, while the strings die
        // at the end of each pass.
        for (int c = 2; c <= 8; ++c)
            sqlite3_bind_text(st, c, texts[c - 1]->c_str(), static_cast<int>(texts[c - 1]->size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 9, nick, -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(bare.db));
        sqlite3_reset(st);
    }
    bare.exec("commit");
    sqlite3_finalize(st);
}

// The engine behind the window with the calls that change the conversation
// (read marks, receipts) left out, so every open finds the same room.
class BenchChat : public EngineChat {
public:
    using EngineChat::EngineChat;
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override
    {
        out.uid = uid;
        out.name = "王小红";
        return true;
    }
    bool MarkSessionRead(const std::string&) override { return true; }
    void PostPeerRead(const std::string&) override {}
    void RemovePeerRead(const std::string&) override {}
};

struct Conversation {
    Conversation()
    {
        // The environment has to point at the temporary home before the store or dbFile works out
        // a path.
        home();
        if (!store.Init(kAccount))
            throw std::runtime_error("init");
        seed();
        engine.MessagingServices().SetMessageStore(&store);
        engine.Account().SetOwnUid(std::atoi(kOwnUid));
    }
    CSImDB store;
    CSLMWork engine;
};

// Built on the first call and kept for the whole process. The library may call the benchmark
// function several times, and a new seeding each time would insert the same message ids again.
Conversation& conversation()
{
    static Conversation* c = new Conversation();
    return *c;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// What the window shows for one message, as HTML: its header and its text.
QString messageHtml(const MsgInfo& m)
{
    const bool own = m.fromuid == kOwnUid;
    // The three-argument arg fills all places in one pass, so a "%1" inside a message stays as
    // text. The header is escaped here; the body arrives as HTML and is inserted as it is.
    return QStringLiteral("<p style=\"margin:0\"><span style=\"color:%1\">%2</span></p><p style=\"margin:0\">%3</p>")
        .arg(own ? "#008040" : "#0000ff",
             QString::fromStdString(m.sendnick + "  " + headerTimePart(m.msgdate, false)).toHtmlEscaped(),
             chatTextToHtml(m.msgdata, *Singleton<FaceTable>::getInstance()));
}

void BM_OpenConversationFirstPage(benchmark::State& state)
{
    Conversation& c = conversation();
    BenchChat chat(&c.engine);
    setChatEngine(&chat);

    // The same page's HTML for the bare side, made once, untimed.
    std::vector<QString> html;
    {
        std::list<MsgInfo> page;
        int total = 0;
        c.engine.GetRoomMsgPage(kPeer, kPage, 1, page, total);
        for (auto it = page.rbegin(); it != page.rend(); ++it)
            html.push_back(messageHtml(*it));
    }
    Bare bare(dbFile());
    sqlite3_stmt* select = bare.prepare(
        "select roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,picturl,voiceurl,pictpath,"
        "voicepath,isroomchat,isread,msgdate,pictext,delay,sendnick,voicelen,tellpeerread,cache,filename,filestore,"
        "filehash,filetransid,fileexpires,filehostport,filesize,isecho,fileup,filedown,nat,szatlst from "
        "LumoMsgTable where roomid = ? and cache<2 order by msgdate desc limit ?;");

    double windowSeconds = 0, bareSeconds = 0;
    int blocks = 0;
    for (auto _ : state) {
        // The window as SimpleChatWnd::open leaves it before the history.
        state.PauseTiming();
        auto* wnd = new SimpleChatWnd(kPeer, 0);
        wnd->resize(600, 500);
        wnd->show();
        QTextBrowser browser;
        // Equal sizes make both sides wrap their text at the same width.
        browser.resize(wnd->view()->size());
        browser.show();
        // Handles the pending show and resize events now, so they are not charged to loadHistory.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        const Clock::time_point t0 = Clock::now();
        wnd->loadHistory();
        // Ends the window's time and starts the bare side's.
        const Clock::time_point t1 = Clock::now();
        sqlite3_bind_text(select, 1, kPeer, -1, SQLITE_STATIC);
        sqlite3_bind_int(select, 2, kPage);
        int rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The bound is the number of columns in the select. Text is fetched before its byte
            // count, so the count is that of the UTF-8 form.
            for (int col = 0; col < 34; ++col) {
                sqlite3_column_text(select, col);
                bytes += static_cast<size_t>(sqlite3_column_bytes(select, col));
            }
            ++rows;
        }
        // Without the reset, the next pass could not bind the parameters again.
        sqlite3_reset(select);
        QTextCursor cursor(browser.document());
        for (const QString& piece : html) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertHtml(piece);
            cursor.insertBlock();
        }
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(bytes);

        state.PauseTiming();
        // The document goes with the window, so its blocks are counted before the delete.
        blocks = wnd->view()->document()->blockCount();
        delete wnd;
        // Each message must give at least one block, so fewer than 20 means an incomplete page,
        // and its times are not added.
        if (rows != kPage || blocks < kPage) {
            state.SkipWithError(
                ("the page did not load: rows " + std::to_string(rows) + ", blocks " + std::to_string(blocks)).c_str());
            break;
        }
        windowSeconds += seconds(t0, t1);
        bareSeconds += seconds(t1, t2);
        // With UseManualTime this value is the reported time; the bare side appears only in the
        // counters.
        state.SetIterationTime(seconds(t0, t1));
        state.ResumeTiming();
    }
    sqlite3_finalize(select);
    // The engine set above is a local of this function, so the pointer is cleared before it goes.
    setChatEngine(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["window_ms"] = windowSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = bareSeconds > 0 ? windowSeconds / bareSeconds : 0;
    state.SetLabel(std::to_string(blocks) + " blocks");
}
BENCHMARK(BM_OpenConversationFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, since the constructor chooses the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Singleton<ThemeManager>::getInstance(true)->load();
    // messageHtml and the window's text need the face table, so it is loaded before the benchmarks
    // run.
    Singleton<FaceTable>::getInstance()->load();
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(9);
    QApplication::setFont(font);
    createCurrentUser();
    // The same uid as the engine's own and the one messageHtml compares senders with.
    currentUser->userInfo().uid = kOwnUid;
    currentUser->userInfo().displayName = "李明";
    currentUser->setNetState(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
