// What received pictures and voice clips cost the receiver, with the engine
// as in the client (without the chat server: messages are handed to its
// sink as the chat thread hands them out) and a file server on 127.0.0.1.
//
// BM_MessagesNamingOneAddress/<messages>: that many picture messages from one
// stranger naming one 200 KB picture; the time until every message is shown
// and the file is there. Counters: requests (to the file server), files (in the
// full-picture folder), written_kb.
//
// BM_FriendFilesBehindStalledStrangers/<pictures>/<senders>/<colleagues>:
// that many pictures from `senders` strangers (colleagues, the organisation's
// members, when `colleagues` is 1) whose file server never answers, then a
// friend's picture, voice clip and text; the time from the friend's
// picture until both of his files are there (friend_files_ms, the manual
// time) and until his text is shown (text_ms); stalled_fetches, the
// others' fetches under way by then.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "SignedInReceiver.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "records/CmsMemberInfoEx.h"
#include "store/CSImDB.h"
#include "support/TestHttpServer.h"
#include "support/TestPictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using lumo::testing::CmsTestServer;
using lumo::testing::TestHttpServer;

using signedin::kDomain;

// The files told there, and the texts shown, by message id.
class Watch : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (auto* file = dynamic_cast<CMsgMsgFile*>(msg)) {
                if (file->state == MsgFileState::kThere)
                    there.insert(file->msgid);
            } else if (auto* text = dynamic_cast<CMsgSingleChat*>(msg)) {
                shown.insert(text->msg.msgid);
            }
        }
        changed.notify_all();
        msg->Release();
    }
    template <class Done>
    void wait(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::minutes(10), [&] { return done(); }))
            throw std::runtime_error("never came");
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> there;
    std::set<std::string> shown;
};

// A file server whose /p/ answers at once (an AMR clip for ".amr") and
// whose /silent/ never does.
class FileServer {
public:
    FileServer()
    {
        auto& server = http.server();
        server.Get(R"(/p/.*)", [](const httplib::Request& req, httplib::Response& res) {
            static const std::string picture = [] {
                std::string png = lumo::testing::pngPicture(640, 480);
                // About 200 KB, as a phone's picture scaled for chat.
                const std::string filler(200 * 1024 - png.size(), 'x');
                return png.substr(0, png.size() - 12) + lumo::testing::pngChunk("tEXt", filler) +
                       png.substr(png.size() - 12);
            }();
            const bool clip = req.path.size() > 4 && req.path.compare(req.path.size() - 4, 4, ".amr") == 0;
            res.set_content(clip ? std::string("#!AMR\n") + std::string(320, '\x3c') : picture, "image/png");
        });
        server.Get(R"(/silent/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++silentStarted;
            http.hold(std::chrono::minutes(10));
            res.set_content("late", "image/png");
        });
        http.start();
    }
    int requestsFor(const std::string& prefix)
    {
        int n = 0;
        for (const auto& request : http.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    TestHttpServer http;
    std::atomic<int> silentStarted{0};
};

// An engine signed in as 1001 with 2002 as its one friend, its file server
// the double, its receive thread running.
class Receiver {
public:
    Receiver(CmsTestServer& directory, FileServer& files)
    {
        signedin::signIn(engine, directory, files.http.port(), "139" + std::to_string(10000000 + ++runs));
        engine.CreatePictDir();
        engine.CreateVoiceDir();
        if (!store.Init("files" + std::to_string(runs)))
            throw std::runtime_error("store");
        engine.MessagingServices().SetMessageStore(&store);
        engine.AddEventListener(&watch);
        if (!engine.CreateRecvMsgThread())
            throw std::runtime_error("thread");
    }
    ~Receiver() { signedin::stopReceiving(engine, watch); }

    static MsgInfo Message(const std::string& from, const std::string& msgid) { return signedin::text(from, msgid); }
    static MsgInfo Picture(const std::string& from, const std::string& msgid, const std::string& url)
    {
        MsgInfo m = Message(from, msgid);
        m.msgtype = MSG_SINGLE_PICTURE;
        m.msgdata = "iVBORw0KGgo=";
        m.picturl = url;
        m.pictext = "png";
        return m;
    }
    static MsgInfo Voice(const std::string& from, const std::string& msgid, const std::string& url)
    {
        MsgInfo m = Message(from, msgid);
        m.msgtype = MSG_SINGLE_VOICE;
        m.msgdata.clear();
        m.voiceurl = url;
        m.pictext = "amr";
        return m;
    }

    CSLMWork engine;
    Watch watch;

private:
    static int runs;
    CSImDB store;
};

int Receiver::runs = 0;

void BM_MessagesNamingOneAddress(benchmark::State& state)
{
    const long messages = state.range(0);
    CmsTestServer directory;
    FileServer files;
    int run = 0;
    for (auto _ : state) {
        Receiver receiver(directory, files);
        const std::string path = "/p/one-" + std::to_string(run++) + ".png";
        const std::string url = files.http.url(path);
        const auto start = Clock::now();
        for (long i = 0; i < messages; ++i)
            receiver.engine.OnRecvSingleChat(
                Receiver::Picture("3003", "one" + std::to_string(run) + "-" + std::to_string(i), url));
        // Every message stored and shown, and the one fetch over (a message
        // arriving once the file is there finds it so, and is told nothing).
        receiver.watch.wait([&] {
            return receiver.watch.shown.size() == static_cast<size_t>(messages) && !receiver.watch.there.empty() &&
                   receiver.engine.MessageFileFetches().Pending() == 0;
        });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        long long written = 0;
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(receiver.engine.GetPictDir() + "yt")) {
            ++count;
            written += static_cast<long long>(entry.file_size());
        }
        state.counters["requests"] = files.requestsFor(path);
        state.counters["files"] = count;
        state.counters["written_kb"] = static_cast<double>(written / 1024);
    }
}

void BM_FriendFilesBehindStalledStrangers(benchmark::State& state)
{
    const long pictures = state.range(0);
    const long strangers = state.range(1);
    const bool colleagues = state.range(2) == 1;
    CmsTestServer directory;
    FileServer files;
    int run = 0;
    for (auto _ : state) {
        Receiver receiver(directory, files);
        if (colleagues) {
            std::list<CmsMemberInfoEx> members;
            for (long i = 0; i < strangers; ++i) {
                CmsMemberInfoEx member;
                member.orgid = 1;
                member.grpid = 10;
                member.uid = static_cast<unsigned>(100000 + i);
                member.name = "同事";
                members.push_back(member);
            }
            receiver.engine.Caches().SetMemberList(members);
        }
        const std::string tag = std::to_string(run++);
        for (long i = 0; i < pictures; ++i) {
            const std::string uid = std::to_string(100000 + i % strangers);
            const std::string id = "s" + tag + "-" + std::to_string(i);
            receiver.engine.OnRecvSingleChat(Receiver::Picture(uid, id, files.http.url("/silent/" + id + ".png")));
        }
        const std::string picture = "fp" + tag;
        const std::string voice = "fv" + tag;
        const std::string text = "ft" + tag;
        const auto start = Clock::now();
        receiver.engine.OnRecvSingleChat(Receiver::Picture("2002", picture, files.http.url("/p/" + picture + ".png")));
        receiver.engine.OnRecvSingleChat(Receiver::Voice("2002", voice, files.http.url("/p/" + voice + ".amr")));
        receiver.engine.OnRecvSingleChat(Receiver::Message("2002", text));
        receiver.watch.wait([&] { return receiver.watch.shown.count(text) != 0; });
        const double textMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        receiver.watch.wait(
            [&] { return receiver.watch.there.count(picture) != 0 && receiver.watch.there.count(voice) != 0; });
        const double filesMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(filesMs / 1000);
        state.counters["friend_files_ms"] = filesMs;
        state.counters["text_ms"] = textMs;
        state.counters["stalled_fetches"] = files.silentStarted.exchange(0);
    }
}

BENCHMARK(BM_MessagesNamingOneAddress)->Arg(2000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FriendFilesBehindStalledStrangers)
    ->Args({1000, 1, 0})
    ->Args({1000, 1000, 0})
    ->Args({20, 2, 1})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
