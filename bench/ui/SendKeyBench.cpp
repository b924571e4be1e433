// The send key of a one-to-one window whose box holds four photos (1600 x
// 1200, JPEG), over a real engine whose chat client records what it sends
// and the file-server double: how long the key's press holds the window
// thread (send_ms, the iteration's time: no timer of the window thread ticks
// meanwhile), and when the fourth picture has reached the chat client
// (sent_ms, from the press); the longest press of the run (longest_send_ms),
// and the window thread's own processor time in a press (send_processor_ms),
// which tells its work from a wait for cores the copies of the photos, or a
// busy machine, hold.
// Each iteration puts four new photos into the
// box, read as the box reads them, before its press. Built in an older tree
// too (bench/ui/send-key-against), where it measures that tree's send.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../engine/BenchHome.h"
#include "BenchPictures.h"
#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"
#include "xfercore/TransferOptions.h"

namespace {

using benchhome::home;
using Clock = std::chrono::steady_clock;
using lumo::testing::FileServer;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;
using lumo::testing::TempDir;

constexpr int kPhotos = 4;
constexpr const char* kPeer = "10002";

// The engine behind the window, signed in as 10001 and online through a
// recording chat client; pictures go up to the file-server double.
struct Sender {
    Sender()
    {
        home();
        CSHttpClient::SetCaFile(files.caFile());
        xfercore::SetTransferCaFile(files.caFile());
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(10001);
        UserInfo own;
        own.displayName = "李明";
        engine.Account().SetOwnInfo(own);
        if (!engine.SetPhone("13800000031"))
            throw std::runtime_error("account");
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = files.host();
        file.port = files.port();
        CmsAllocation offline = file;
        offline.resource_type = "com.lumo.resource.offlinefile";
        engine.Account().SetServerResources({file, offline});
        if (engine.ImLogic().Init(true) != 0 || !(client = factory.last()))
            throw std::runtime_error("chat");
        client->SetJid("10001@lumo.im/pc");
        engine.ImLogic().SetSink(&engine);
        engine.ImLogic().SetAccount("10001@lumo.im", "{\"token\":1}", "pc");
        engine.ImLogic().Connect("chat.lumo.im", 5222);
        engine.SetOffline(false);
        if (!engine.CreateSendMsgThread())
            throw std::runtime_error("send thread");
    }
    FileServer files;
    RecordingClientFactory factory;
    CSLMWork engine;
    RecordingIMClient* client = nullptr;
};

// Names the peer without the directory.
class BenchChat : public EngineChat {
public:
    using EngineChat::EngineChat;
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override
    {
        out.uid = uid;
        out.name = "王小红";
        return true;
    }
};

// Four new photo files, each of its own content, as a camera leaves them.
std::vector<QString> newPhotos(int round)
{
    static TempDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < kPhotos; ++i) {
        const QString path =
            QString::fromStdString(dir.file("photo" + std::to_string(round) + "_" + std::to_string(i) + ".jpg"));
        if (!benchpictures::photo(1600, 1200, round * kPhotos + i).save(path, "JPEG", 90))
            throw std::runtime_error("photo");
        paths.push_back(path);
    }
    return paths;
}

double threadProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool waitUntil(const std::function<bool()>& done)
{
    const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The pictures the chat client has sent: packets naming the file server.
size_t picturesSent(Sender& sender)
{
    const std::string server = sender.files.host() + ":" + std::to_string(sender.files.port());
    size_t count = 0;
    for (const auto& packet : sender.client->SentPackets())
        count += packet.xml.find(server) != std::string::npos ? 1 : 0;
    return count;
}

void BM_SendKeyWithFourPhotos(benchmark::State& state)
{
    static Sender* sender = new Sender();
    BenchChat chat(&sender->engine);
    setChatEngine(&chat);
    auto* wnd = new SimpleChatWnd(kPeer, 0);
    wnd->resize(600, 500);
    wnd->show();
    QCoreApplication::processEvents();

    double sentSeconds = 0;
    double longest = 0;
    double processorSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<QString> photos = newPhotos(round++);
        int settled = 0;
        const QMetaObject::Connection counting =
            QObject::connect(wnd->input(), &ChatTextEdit::pictureSettled, [&settled] { ++settled; });
        for (const QString& photo : photos)
            wnd->input()->insertPicture(photo);
        const bool read = waitUntil([&] { return settled >= kPhotos; });
        QObject::disconnect(counting);
        if (!read) {
            state.SkipWithError("a photo was never read into the box");
            break;
        }
        const size_t before = picturesSent(*sender);
        state.ResumeTiming();

        const double processorBefore = threadProcessorSeconds();
        QElapsedTimer held;
        held.start();
        wnd->on_btnSendMsg_clicked();
        const double heldSeconds = static_cast<double>(held.nsecsElapsed()) / 1e9;
        processorSeconds += threadProcessorSeconds() - processorBefore;
        const Clock::time_point pressed = Clock::now() - std::chrono::nanoseconds(held.nsecsElapsed());

        state.PauseTiming();
        if (!waitUntil([&] { return picturesSent(*sender) >= before + kPhotos; })) {
            state.SkipWithError("the photos did not all leave");
            break;
        }
        sentSeconds += std::chrono::duration<double>(Clock::now() - pressed).count();
        longest = std::max(longest, heldSeconds);
        state.SetIterationTime(heldSeconds);
        state.ResumeTiming();
    }
    delete wnd;
    setChatEngine(nullptr);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["sent_ms"] = sentSeconds / n * 1e3;
    state.counters["longest_send_ms"] = longest * 1e3;
    state.counters["send_processor_ms"] = processorSeconds / n * 1e3;
}
BENCHMARK(BM_SendKeyWithFourPhotos)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Singleton<ThemeManager>::getInstance(true)->load();
    Singleton<FaceTable>::getInstance()->load();
    createCurrentUser();
    currentUser->userInfo().uid = "10001";
    currentUser->userInfo().displayName = "李明";
    currentUser->setNetState(0);
    currentUser->setSendKey(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
