// The whole warm sign-in of an account whose organisation has 50,000 members
// (its second and later sign-ins: the organisation is already in the
// account's store), from the click on the sign-in button to the main panel
// filled (the organisation rows and the friend rows in place) and painted,
// on the local stack (Prosody with our modules, the directory double)
// against a bare client doing the same exchanges: the directory requests
// the client made at a warm sign-in sent again with curl, one connection
// each as the client does, and the same chat sign-in with libstrophe (TLS,
// SASL with the directory's token, bind, the roster and the initial
// presence), nothing else. The two sides alternate in one run.
//
// The client's side also watches the window thread: a timer due every 5 ms
// notes how late it runs, from the click until the panel is filled and for
// a second after it (the engine's later events land there too); the longest
// lateness is the longest time the window could not answer input
// (stall_max_ms until filled, stall_after_max_ms in the second after), and
// busy_max_ms the most the window thread itself worked between two ticks
// (lateness beyond that is waiting for a core).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <curl/curl.h>
#include <json/json.h>
#include <malloc.h>
#include <strophe.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/CSAppUpgrade.h"
#include "app/LumoApp.h"
#include "app/MainPain.h"
#include "app/MainWidget.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgBase.h"
#include "engine/CSLMWork.h"
#include "engine/EventBroadcaster.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "prosody/ProsodyServer.h"
#include "stack/LocalStack.h"
#include "support/TempDir.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/signin/widgets/Login.h"

#include "../PairedRuns.h"

namespace {

using lumo::testing::CmsTestFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::LocalStack;

constexpr int kMembers = 50000;
constexpr int kGroups = 2000;

// Runs Qt's events until done() holds or `ms` have passed.
bool runUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || clock.elapsed() > ms)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return held;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// How late a timer due every few milliseconds runs on the window thread,
// and how much of that lateness the window thread spent working (the rest
// it waited for a core, which on a loaded machine is most of it).
class StallWatch {
public:
    StallWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        longest = 0;
        busiest = 0;
        clock.start();
        last = clock.nsecsElapsed();
        lastCpu = threadCpuMs();
        tick.start(kPeriodMs);
    }
    // The longest lateness so far, counting the time since the last tick.
    double stop()
    {
        tick.stop();
        note();
        return longest;
    }
    // The most window-thread work between two ticks, and when it ended.
    double busiest = 0;
    double busiestAt = 0;

private:
    void note()
    {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        longest = std::max(longest, (now - last) / 1e6 - kPeriodMs);
        if (cpu - lastCpu > busiest) {
            busiest = cpu - lastCpu;
            busiestAt = now / 1e6;
        }
        last = now;
        lastCpu = cpu;
    }
    static constexpr int kPeriodMs = 5;
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = 0;
    double longest = 0;
};

void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// The local stack with a second organisation of kMembers members, the
// program's files, the engine and the main window, as the program starts.
struct World {
    World()
    {
        mkdir(install.file("config").c_str(), 0700);
        copyFile(lumo::testing::sourceDir() + "/config/AppProvider.json", install.file("AppProvider.json"));
        copyFile(lumo::testing::sourceDir() + "/config/cms.rpc.json", install.file("config/cms.rpc.json"));
        std::string error;
        if (!stack.start(&error)) {
            fprintf(stderr, "the local stack did not start: %s\n", error.c_str());
            std::exit(1);
        }
        stack.exportSettings();
        stack.directory().fixture().orgs.append(CmsTestFixture::largeOrganisation(2, kMembers, kGroups));
        CSLMWork::GetInstance()->SetInstallDir(install.path());
        CSAppUpgrade start;
        window = new MainWidget;
        window->resize(280, 600);
        window->show();
    }

    const lumo::testing::DemoAccount& account() const { return stack.accounts()[0]; }

    template <typename T>
    T* signInPart(const char* name) const
    {
        Login* login = window->loginPanel();
        return login ? login->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // The organisation rows (one per organisation) and the friend rows in
    // the main panel.
    bool filled() const
    {
        MainPain* panel = window->mainPanel();
        if (!panel)
            return false;
        auto* orgs = panel->findChild<QTreeWidget*>("treeOrg");
        auto* friends = panel->findChild<QTreeWidget*>("treeFriend");
        if (!orgs || !friends || orgs->topLevelItemCount() < 2)
            return false;
        int friendRows = 0;
        for (int i = 0; i < friends->topLevelItemCount(); ++i)
            friendRows += friends->topLevelItem(i)->childCount();
        return friendRows > 0;
    }

    // Click to the filled panel painted, in milliseconds; -1 when it does not come.
    double signIn(int waitMs)
    {
        if (!runUntil([&] { return signInPart<QComboBox>("cbxAccount") && signInPart<QPushButton>("btnLogin"); },
                      60000))
            return -1;
        signInPart<QComboBox>("cbxAccount")->setEditText(QString::fromStdString(account().mobile));
        signInPart<QLineEdit>("editPwd")->setText(QString::fromStdString(account().password));
        QElapsedTimer clock;
        clock.start();
        signInPart<QPushButton>("btnLogin")->click();
        clickMs = clock.nsecsElapsed() / 1e6;
        panelMs = -1;
        if (!runUntil(
                [&] {
                    if (panelMs < 0 && window->mainPanel())
                        panelMs = clock.nsecsElapsed() / 1e6;
                    return filled();
                },
                waitMs))
            return -1;
        window->repaint();
        return clock.nsecsElapsed() / 1e6;
    }

    bool signOut()
    {
        MainPain* panel = window->mainPanel();
        if (!panel)
            return false;
        for (QAction* action : panel->statusMenu()->actions()) {
            if (action->text() == QString::fromUtf8("切换用户"))
                action->trigger();
        }
        if (!runUntil([&] { return window->loginPanel() != nullptr; }, 60000))
            return false;
        // What the sign-out sets going settles before the next side runs.
        std::size_t seen = stack.directory().count();
        QElapsedTimer quiet;
        quiet.start();
        runUntil(
            [&] {
                if (stack.directory().count() != seen) {
                    seen = stack.directory().count();
                    quiet.start();
                }
                return quiet.elapsed() > 300;
            },
            5000);
        return true;
    }

    // Of the last sign-in: the click's own handler, and the main panel there.
    double clickMs = 0;
    double panelMs = 0;

    lumo::testing::TempDir install;
    LocalStack stack;
    MainWidget* window = nullptr;
};

World* world = nullptr;

// The directory requests of one warm sign-in, as the client sent them.
std::vector<std::string> warmRequests;

size_t keepAnswer(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// One request on a connection of its own, verified as the client does.
bool post(const std::string& url, const std::string& ca, const std::string& body, std::string& answer)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    answer.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    return ok;
}

// The bare chat sign-in: connected, the roster answered and the own
// presence back.
struct BareChat {
    xmpp_ctx_t* ctx = nullptr;
    bool failed = false;
    bool roster = false;
    bool presence = false;
    std::string jid;

    static void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* self)
    {
        auto* chat = static_cast<BareChat*>(self);
        if (status != XMPP_CONN_CONNECT) {
            chat->failed = true;
            return;
        }
        xmpp_send_raw_string(conn, "<iq type='get' id='roster1'><query xmlns='jabber:iq:roster'/></iq>");
        xmpp_send_raw_string(conn, "<presence/>");
    }
    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self)
    {
        auto* chat = static_cast<BareChat*>(self);
        const char* name = xmpp_stanza_get_name(stanza);
        const char* id = xmpp_stanza_get_id(stanza);
        const char* from = xmpp_stanza_get_from(stanza);
        if (name && std::string(name) == "iq" && id && std::string(id) == "roster1")
            chat->roster = true;
        if (name && std::string(name) == "presence" && from && chat->jid == from)
            chat->presence = true;
        return 1;
    }
};

bool bareChatSignIn(const std::string& credential, const std::string& jid)
{
    BareChat chat;
    chat.jid = jid;
    chat.ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(chat.ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_cafile(conn, world->stack.caFile().c_str());
    xmpp_conn_set_jid(conn, jid.c_str());
    const std::string password = chatcore::XmppIMClient::SaslPassword(credential);
    xmpp_conn_set_pass(conn, password.c_str());
    xmpp_handler_add(conn, &BareChat::onStanza, nullptr, nullptr, nullptr, &chat);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (xmpp_connect_client(conn, world->stack.chat().host().c_str(),
                            static_cast<unsigned short>(world->stack.chat().port()), &BareChat::onConnection,
                            &chat) != XMPP_EOK)
        chat.failed = true;
    while (!chat.failed && !(chat.roster && chat.presence) && std::chrono::steady_clock::now() < deadline)
        xmpp_run_once(chat.ctx, 1);
    const bool ok = chat.roster && chat.presence;
    if (xmpp_conn_is_connected(conn)) {
        xmpp_disconnect(conn);
        for (int i = 0; i < 100 && xmpp_conn_is_connected(conn); ++i)
            xmpp_run_once(chat.ctx, 5);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(chat.ctx);
    return ok;
}

// The same directory requests, then the chat sign-in with the token the
// sign-in answer carries, as the client's document of it.
double bareSignIn(bool& failed)
{
    const std::string url = world->stack.directory().url();
    const std::string& ca = world->stack.caFile();
    const std::string jid = std::to_string(world->account().uid) + "@" + world->stack.chat().domain() + "/bare";
    return pairedruns::msOf([&] {
        std::string credential;
        std::string answer;
        for (const std::string& body : warmRequests) {
            if (!post(url, ca, body, answer)) {
                failed = true;
                return;
            }
            Json::Value parsed;
            Json::Reader reader;
            if (credential.empty() && reader.parse(answer, parsed) && parsed["rawdata"]["passport"].isObject()) {
                const Json::Value& passport = parsed["rawdata"]["passport"];
                Json::Value document(Json::objectValue);
                document["uid"] = passport["uid"].asInt();
                document["token"] = passport["token"].asString();
                document["expires"] = passport["expires"].asInt();
                credential = Json::StyledWriter().write(document);
            }
        }
        if (credential.empty() || !bareChatSignIn(credential, jid))
            failed = true;
    });
}

void BM_WarmSignInWith50000MembersAgainstBareClient(benchmark::State& state)
{
    bool failed = false;
    std::vector<double> stalls;
    std::vector<double> stallsAfter;
    std::vector<double> busy;
    std::vector<double> clicks;
    std::vector<double> panels;
    StallWatch watch;
    auto lumo = [&] {
        watch.start();
        const double ms = world->signIn(120000);
        stalls.push_back(watch.stop());
        busy.push_back(watch.busiest);
        if (std::getenv("LUMO_BENCH_TRACE"))
            fprintf(stderr, "busiest %.1f ms ending at %.1f ms; panel at %.1f ms, filled at %.1f ms\n", watch.busiest,
                    watch.busiestAt, world->panelMs, ms);
        clicks.push_back(world->clickMs);
        panels.push_back(world->panelMs);
        watch.start();
        runUntil([] { return false; }, 1000);
        stallsAfter.push_back(watch.stop());
        busy.push_back(watch.busiest);
        if (std::getenv("LUMO_BENCH_TRACE"))
            fprintf(stderr, "after: busiest %.1f ms ending at %.1f ms\n", watch.busiest, watch.busiestAt);
        failed = failed || ms < 0 || !world->signOut();
        return ms;
    };
    auto bare = [&] { return bareSignIn(failed); };
    pairedruns::run(state, lumo, bare);
    state.counters["stall_max_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["stall_median_ms"] = pairedruns::median(stalls);
    state.counters["stall_after_max_ms"] = *std::max_element(stallsAfter.begin(), stallsAfter.end());
    state.counters["busy_max_ms"] = *std::max_element(busy.begin(), busy.end());
    state.counters["click_ms"] = pairedruns::median(clicks);
    state.counters["panel_ms"] = pairedruns::median(panels);
    state.counters["requests"] = static_cast<double>(warmRequests.size());
    if (failed)
        state.SkipWithError("a sign-in did not complete");
}
BENCHMARK(BM_WarmSignInWith50000MembersAgainstBareClient)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Resident memory of this process in MB.
double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts the one-to-one texts the engine shows.
class ShownTexts : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (msg->category == 1 && msg->kind == 0)
            ++count;
        msg->Release();
    }
    std::atomic<long> count{0};
};

// The demo person `peerIndex` sends `n` texts to the first as fast as the
// chat server takes them, from a thread of its own. Each burst's ids are its
// own: the client drops a text whose id it has already stored, so a burst
// that reused an earlier one's ids would never be shown.
void sendBurst(size_t peerIndex, int n, std::atomic<bool>& sent, std::atomic<bool>& failed)
{
    static int bursts = 0;
    const std::string idPrefix = "burst-" + std::to_string(++bursts) + "-";
    const auto& peer = world->stack.accounts()[peerIndex];
    const std::string to = std::to_string(world->account().uid) + "@" + world->stack.chat().domain();
    const std::string jid = std::to_string(peer.uid) + "@" + world->stack.chat().domain() + "/pc";
    const std::string password = chatcore::XmppIMClient::SaslPassword(world->stack.chatCredential(peer.uid));
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_cafile(conn, world->stack.caFile().c_str());
    xmpp_conn_set_jid(conn, jid.c_str());
    xmpp_conn_set_pass(conn, password.c_str());
    struct State {
        bool connected = false;
        bool failed = false;
    } state;
    auto onConnection = [](xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* self) {
        auto* s = static_cast<State*>(self);
        (status == XMPP_CONN_CONNECT ? s->connected : s->failed) = true;
    };
    if (xmpp_connect_client(conn, world->stack.chat().host().c_str(),
                            static_cast<unsigned short>(world->stack.chat().port()), onConnection, &state) != XMPP_EOK)
        state.failed = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state.connected && !state.failed && std::chrono::steady_clock::now() < deadline)
        xmpp_run_once(ctx, 5);
    if (state.connected) {
        for (int i = 0; i < n && !state.failed; ++i) {
            const std::string xml = "<message type='chat' id='" + idPrefix + std::to_string(i) + "' to='" + to +
                                    "'><body>第 " + std::to_string(i) + " 条：明天上午十点开会。</body></message>";
            xmpp_send_raw_string(conn, "%s", xml.c_str());
            // Written as the socket takes it, so the queue stays short.
            while (xmpp_conn_send_queue_len(conn) > 256 && !state.failed)
                xmpp_run_once(ctx, 1);
        }
        while (xmpp_conn_send_queue_len(conn) > 0 && !state.failed)
            xmpp_run_once(ctx, 1);
    }
    failed = failed || !state.connected || state.failed;
    if (xmpp_conn_is_connected(conn)) {
        xmpp_disconnect(conn);
        for (int i = 0; i < 100 && xmpp_conn_is_connected(conn); ++i)
            xmpp_run_once(ctx, 5);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
    sent = true;
}

// How many texts of a burst the chat window shows, counted from the burst's
// first text while they stand in the order sent (the first out of order ends
// the count); the history shown on opening comes before it.
long burstTextsInOrder(BaseChatWnd* wnd)
{
    if (!wnd || !wnd->view())
        return 0;
    long next = 0;
    const QString prefix = QStringLiteral("第 ");
    for (QTextBlock b = wnd->view()->document()->begin(); b.isValid(); b = b.next()) {
        // The view shows a space as a no-break space.
        const QString text = b.text().replace(QChar(0x00a0), QLatin1Char(' '));
        if (!text.startsWith(prefix) || !text.contains(QStringLiteral("条：明天上午十点开会。")))
            continue;
        const long number = text.mid(prefix.size(), text.indexOf(QStringLiteral("条")) - prefix.size()).toLong();
        if (next == 0 && number != 0)
            continue;
        if (number != next)
            return next;
        ++next;
    }
    return next;
}

// The window's side of a burst of texts from one peer: resident memory
// once the burst is taken against before it (signed in, idle), and the
// window thread's longest stall while it comes in, without and with a chat
// window open on the peer (range 0 and 1). The count is LUMO_BURST_TEXTS,
// 100,000 unless set. With the window open the burst is taken when the
// window shows every text, and the bench fails unless it shows each once,
// in order. The two come from different peers: a window opened on the
// first burst's peer would begin by showing that burst's unread texts.
void BM_TextBurstWindowSide(benchmark::State& state)
{
    const int n = std::getenv("LUMO_BURST_TEXTS") ? std::atoi(std::getenv("LUMO_BURST_TEXTS")) : 100000;
    // LUMO_BURST_TRIM=1: both figures after the allocator has given freed
    // memory back, so they count what the client holds rather than what
    // the allocator kept (which swings by hundreds of MB from run to run).
    const bool trimmed = std::getenv("LUMO_BURST_TRIM") && std::atoi(std::getenv("LUMO_BURST_TRIM")) == 1;
    bool failed = false;
    ShownTexts shown;
    for (auto _ : state) {
        if (!world->window->mainPanel() && world->signIn(120000) < 0) {
            failed = true;
            break;
        }
        runUntil([] { return false; }, 3000);
        if (trimmed)
            malloc_trim(0);
        const double idle = residentMb();
        const size_t peerIndex = state.range(0) == 1 ? 2 : 1;
        const std::string peerUid = std::to_string(world->stack.accounts()[peerIndex].uid);
        if (state.range(0) == 1 && contactsWindows())
            contactsWindows()->openSingleChat(peerUid, 0);
        runUntil([] { return false; }, 500);
        CSLMWork::GetInstance()->Broadcaster().AddEventListener(&shown);
        shown.count = 0;
        StallWatch watch;
        watch.start();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        std::atomic<bool> sent{false};
        std::atomic<bool> sendFailed{false};
        std::thread peer(sendBurst, peerIndex, n, std::ref(sent), std::ref(sendFailed));
        // With the window open the burst is taken once the window has
        // written every text it holds back.
        BaseChatWnd* wnd = state.range(0) == 1 ? BaseChatWnd::findChatWnd(peerUid) : nullptr;
        const bool taken =
            runUntil([&] { return shown.count >= n && (!wnd || wnd->pendingArrivals() == 0); }, 30 * 60 * 1000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double windowCpu = (threadCpuMs() - cpuBefore) / 1e3;
        runUntil([&] { return sent.load(); }, 60000);
        peer.join();
        // What is still queued for the window runs before the figure
        // (LUMO_BURST_SETTLE_MS, 2 s unless set).
        runUntil([] { return false; },
                 std::getenv("LUMO_BURST_SETTLE_MS") ? std::atoi(std::getenv("LUMO_BURST_SETTLE_MS")) : 2000);
        const double stall = watch.stop();
        CSLMWork::GetInstance()->Broadcaster().RemoveEventListener(&shown);
        if (trimmed)
            malloc_trim(0);
        const double after = residentMb();
        failed = failed || !taken || sendFailed;
        state.SetIterationTime(seconds);
        state.counters["idle_mb"] = idle;
        state.counters["after_mb"] = after;
        state.counters["ratio"] = idle > 0 ? after / idle : 0;
        state.counters["stall_max_ms"] = stall;
        state.counters["busy_max_ms"] = watch.busiest;
        state.counters["shown"] = static_cast<double>(shown.count);
        if (wnd) {
            const long inView = burstTextsInOrder(wnd);
            state.counters["in_window"] = static_cast<double>(inView);
            failed = failed || inView != n;
            if (inView != n)
                fprintf(stderr, "the window shows %ld of the %d texts in order (%zu held back)\n", inView, n,
                        wnd->pendingArrivals());
        }
        state.counters["texts_per_s"] = seconds > 0 ? shown.count / seconds : 0;
        // The window thread's share of the burst's time: near 1 it is what
        // holds the burst back.
        state.counters["window_busy"] = seconds > 0 ? windowCpu / seconds : 0;
    }
    if (failed)
        state.SkipWithError("the burst was not taken");
}
BENCHMARK(BM_TextBurstWindowSide)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    lumo::testing::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    auto* app = new LumoApp(argc, argv);
    (void)app;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    world = new World;

    // The first sign-in takes the organisation from the directory; the
    // next is warm, and its requests are the bare client's.
    QElapsedTimer cold;
    cold.start();
    if (world->signIn(600000) < 0 || !world->signOut()) {
        fprintf(stderr, "the first sign-in did not complete\n");
        return 1;
    }
    fprintf(stderr, "first sign-in (organisation taken from the directory): %.0f ms\n", cold.nsecsElapsed() / 1e6);
    const std::size_t before = world->stack.directory().count();
    if (world->signIn(120000) < 0) {
        fprintf(stderr, "the warm sign-in did not complete\n");
        return 1;
    }
    runUntil([] { return false; }, 1000);
    const auto received = world->stack.directory().received();
    for (std::size_t i = before; i < received.size(); ++i) {
        warmRequests.push_back(received[i].body);
        fprintf(stderr, "warm request: %s\n", received[i].name.c_str());
    }
    if (!world->signOut())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leave without tearing the engine's threads down.
    std::fflush(nullptr);
    _exit(0);
}
