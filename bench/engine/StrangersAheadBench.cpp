// How long a friend's text waits on the receive path behind what strangers
// sent just before it: texts from people the user does not know (each one a
// directory request) with a directory that takes its time, and cards whose
// icons are held by servers that never answer, drip or redirect to
// themselves.
//
// The engine runs as in the client, without the chat server: the texts and
// cards are handed to its sink as the chat thread hands them out, the
// directory double answers who each stranger is, and a picture server on
// 127.0.0.1 (the account's file server) holds the icons. Each iteration
// hands over the strangers' messages, then the friend's text, and times the
// friend's text from its handing over until it has been shown (its event).
//
// BM_FriendTextBehindStrangers/<texts>/<directory ms>/<room>: `texts`
// texts from as many strangers (in a room when room is 1), the directory
// answering each request after `directory ms`.
// BM_FriendTextBehindCards/<kind>: three cards whose icons stall (0), drip a
// byte a second (1) or redirect to themselves (2).
//
// Counters: friend_ms (the wait; the manual time), directory_requests (the
// requests asked by the time the friend's text was shown; the rest go on
// beside) and icon_requests (of the loop: all its fetches' requests).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "SignedInReceiver.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TestPictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using lumo::testing::CmsTestServer;
using lumo::testing::TestHttpServer;

using signedin::kDomain;
const std::string kRoom = "lobby";

// Tells when the message `msgid` has been shown.
class Watch : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (msg->category == 1 && (msg->kind == 0 || msg->kind == 1)) {
            const std::string& id = msg->kind == 0 ? static_cast<CMsgSingleChat*>(msg)->msg.msgid
                                                   : static_cast<CMsgRoomChat*>(msg)->msg.msgid;
            std::lock_guard<std::mutex> lock(mutex);
            if (id == wanted) {
                shown = true;
                done.notify_all();
            }
        }
        msg->Release();
    }
    void expect(const std::string& msgid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        wanted = msgid;
        shown = false;
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, limit, [&] { return shown; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    std::string wanted;
    bool shown = false;
};

// Icons that never answer, drip a byte a second, or send to themselves.
class IconServer {
public:
    IconServer()
    {
        auto& server = http.server();
        server.Get(R"(/silent/.*)", [this](const httplib::Request&, httplib::Response& res) {
            http.hold(std::chrono::minutes(5));
            res.set_content("late", "image/png");
        });
        server.Get(R"(/drip/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png", [this](size_t offset, httplib::DataSink& sink) {
                static const std::string png = lumo::testing::pngPicture(100, 100);
                if (offset >= png.size() || over)
                    return false;
                if (!sink.write(png.data() + offset, 1))
                    return false;
                std::unique_lock<std::mutex> lock(mutex);
                return !changed.wait_for(lock, std::chrono::seconds(1), [this] { return over.load(); });
            });
        });
        server.Get(R"(/loop/.*)",
                   [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path); });
        http.start();
    }
    ~IconServer()
    {
        over = true;
        changed.notify_all();
        http.stop();
    }
    TestHttpServer http;

private:
    std::atomic<bool> over{false};
    std::mutex mutex;
    std::condition_variable changed;
};

// An engine signed in as 1001 with 2002 as its one friend, its directory the
// double, its file server the icon server, its receive thread running.
class Receiver {
public:
    Receiver(CmsTestServer& directory, IconServer& icons)
    {
        signedin::signIn(engine, directory, icons.http.port(), "13900001001");
        if (!store.Init("strangers" + std::to_string(++runs)))
            throw std::runtime_error("store");
        RoomInfo room;
        room.roomid = kRoom;
        room.roomname = "大厅";
        room.roomtype = ROOMTYPE_GROUP;
        room.roomstate = RoomState::Active;
        room.roomsrv = kRoom + "@conference." + kDomain;
        store.InsertRoom(room);
        engine.MessagingServices().SetMessageStore(&store);
        engine.AddEventListener(&watch);
        if (!engine.CreateRecvMsgThread())
            throw std::runtime_error("thread");
    }
    ~Receiver() { signedin::stopReceiving(engine, watch); }

    // Hands the friend's text over and times it until shown, in ms.
    double FriendText(const std::string& msgid)
    {
        watch.expect(msgid);
        const auto start = Clock::now();
        engine.OnRecvSingleChat(Text("2002", msgid));
        if (!watch.wait(std::chrono::seconds(600)))
            throw std::runtime_error("the friend's text never came");
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    static MsgInfo Text(const std::string& from, const std::string& msgid) { return signedin::text(from, msgid); }

    static MsgInfo RoomText(const std::string& from, const std::string& msgid)
    {
        MsgInfo m = Text(from, msgid);
        m.msgtype = MSG_ROOM_TEXT;
        m.roomid = kRoom;
        m.roomsrv = kRoom + "@conference." + kDomain;
        m.fromjid = m.roomsrv + "/" + from;
        m.isroomchat = 1;
        return m;
    }

    CSLMWork engine;

private:
    static int runs;
    CSImDB store;
    Watch watch;
};

int Receiver::runs = 0;

void BM_FriendTextBehindStrangers(benchmark::State& state)
{
    const long texts = state.range(0);
    const bool inRoom = state.range(2) == 1;
    CmsTestServer directory;
    directory.setAnswerDelay(std::chrono::milliseconds(state.range(1)));
    IconServer icons;
    long next = 100000;
    for (auto _ : state) {
        // A fresh engine each time: nobody is remembered from the last.
        Receiver receiver(directory, icons);
        for (long i = 0; i < texts; ++i, ++next) {
            const std::string uid = std::to_string(next);
            if (inRoom)
                receiver.engine.OnRecvRoomChat(Receiver::RoomText(uid, "s" + uid));
            else
                receiver.engine.OnRecvSingleChat(Receiver::Text(uid, "s" + uid));
        }
        const double ms = receiver.FriendText("friend" + std::to_string(next));
        state.SetIterationTime(ms / 1000);
        state.counters["friend_ms"] = ms;
        state.counters["directory_requests"] = receiver.engine.Details().DirectoryLookups();
        directory.releaseAll();
        directory.setAnswerDelay(std::chrono::milliseconds(state.range(1)));
    }
}

void BM_FriendTextBehindCards(benchmark::State& state)
{
    static const char* kinds[] = {"silent", "drip", "loop"};
    const std::string kind = kinds[state.range(0)];
    CmsTestServer directory;
    IconServer icons;
    int run = 0;
    for (auto _ : state) {
        Receiver receiver(directory, icons);
        const size_t before = icons.http.requestCount();
        for (int i = 0; i < 3; ++i) {
            MsgInfo card = Receiver::Text("2002", "card" + std::to_string(run) + "-" + std::to_string(i));
            card.msgtype = MSG_SINGLE_FRIEND_CARD;
            card.msgdata.clear();
            card.card.type = 0;
            card.card.uid = "2002";
            card.card.jid = "2002@" + kDomain;
            card.card.icon = icons.http.url("/" + kind + "/" + std::to_string(run) + "-" + std::to_string(i) + ".png");
            receiver.engine.OnRecvSingleChat(card);
        }
        const double ms = receiver.FriendText("friend-after-cards" + std::to_string(run++));
        state.SetIterationTime(ms / 1000);
        state.counters["friend_ms"] = ms;
        // The loop's requests are over once its fetch has ended; the others are cut.
        if (kind == "loop") {
            while (receiver.engine.CardIconFetches().Pending() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        state.counters["icon_requests"] = static_cast<double>(icons.http.requestCount() - before);
    }
}

BENCHMARK(BM_FriendTextBehindStrangers)
    ->Args({30, 3000, 1})
    ->Args({30, 3000, 0})
    ->Args({10000, 0, 1})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FriendTextBehindCards)->DenseRange(0, 2)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
