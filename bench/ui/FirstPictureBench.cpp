// The first picture window of a process: a one-to-one chat window opened (as
// a click opens it, in an event of its own) on a conversation whose history
// holds one received photo (1600 x 1200, JPEG), timed until the photo is
// drawn in the window's view (the loader's answer for it in, then the view's
// next paint ended). Each run is one window in a fresh process, so a script
// launches the program once per sample (bench/ui/first-picture-against).
// Reported: the time to the drawn photo (drawn_ms), what the opening event
// alone held the window thread (open_ms), when the window's first expose (its
// first paint) ended (exposed_ms), when the loader's worker began the
// photo's decode (started_ms) and when its answer came (answered_ms), the
// window thread's processor time over the whole span (window_cpu_ms) and
// that of the process with its decoders (processor_ms).
// The same for the picture viewer opened on the photo (BM_FirstViewerWindow),
// in a process of its own (--benchmark_filter).
// The photo is made by an earlier run (--make-photo=PATH, then
// LUMO_FIRST_PHOTO=PATH), so this process has encoded nothing before.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "../ProcessMemory.h"
#include "BenchPictures.h"
#include "engine/CSLMWork.h"
#include "foundation/PathUtil.h"
#include "records/MsgType.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

namespace {

const char* const kAccount = "13900030000";
const char* const kOwnUid = "10001";
const char* const kPeer = "10002";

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

std::string dbFile()
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + kAccount + "/db/im.db";
}

// The conversation: a text from the peer, then the photo, read long ago.
void seed(const std::string& photo)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(dbFile().c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("open");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into LumoMsgTable(roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,"
                       "isroomchat,isread,msgdate,sendnick,cache,voicepath) values(?1,?2,?3,'10002@lumo.im',"
                       "'10001@lumo.im','10002','10001',?4,3,0,1,?5,'王小红',0,?6);",
                       -1, &st, nullptr);
    struct Row {
        const char* id;
        const char* text;
        int type;
        const char* date;
        std::string file;
    } rows[] = {{"m1", "看看这张照片", MSG_SINGLE_TEXT, "2015-03-01 10:00:00", ""},
                {"m2", "", MSG_SINGLE_PICTURE, "2015-03-01 10:01:00", photo}};
    for (const Row& row : rows) {
        sqlite3_bind_text(st, 1, kPeer, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, row.id, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, row.text, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 4, row.type);
        sqlite3_bind_text(st, 5, row.date, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, row.file.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

// The engine behind the window with the calls that change the conversation
// left out.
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

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The application, telling when a paint of the watched widget has ended.
class PaintWatch : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool paint = watched && receiver == watched && event->type() == QEvent::Paint;
        const bool expose = event->type() == QEvent::Expose && clock.isValid() && !exposedAt;
        const bool handled = QApplication::notify(receiver, event);
        if (expose)
            exposedAt = clock.nsecsElapsed();
        if (paint && armed && !painted) {
            painted = true;
            drawnAt = clock.nsecsElapsed();
        }
        return handled;
    }
    QObject* watched = nullptr;
    bool armed = false;  // the photo's answer is in
    bool painted = false;
    qint64 drawnAt = 0;
    qint64 exposedAt = 0;  // the window's first expose (its first paint) ended
    QElapsedTimer clock;
};

PaintWatch* watch = nullptr;

void BM_FirstPictureWindow(benchmark::State& state)
{
    const char* photo = std::getenv("LUMO_FIRST_PHOTO");
    if (!photo || !*photo) {
        state.SkipWithError("LUMO_FIRST_PHOTO names no photo (make one with --make-photo=PATH)");
        for (auto _ : state) {
        }
        return;
    }
    home();
    CSImDB store;
    if (!store.Init(kAccount)) {
        state.SkipWithError("the store did not open");
        for (auto _ : state) {
        }
        return;
    }
    seed(photo);
    CSLMWork engine;
    engine.MessagingServices().SetMessageStore(&store);
    engine.Account().SetOwnUid(std::atoi(kOwnUid));
    BenchChat chat(&engine);
    setChatEngine(&chat);

    const QString path = QString::fromLocal8Bit(photo);
    double drawn = 0, opened = 0, windowCpu = 0, processor = 0;
    qint64 answeredAt = 0;
    std::atomic<qint64> startedAt{0};  // set on a worker thread
    bool refused = false;
    for (auto _ : state) {
        SimpleChatWnd* wnd = nullptr;
        const QMetaObject::Connection answer =
            QObject::connect(PictureLoader::shared(), &PictureLoader::decoded,
                             [&](const QString& answered, const QSize&, const QImage& picture) {
                                 if (answered != path)
                                     return;
                                 refused = refused || picture.isNull();
                                 answeredAt = watch->clock.nsecsElapsed();
                                 watch->armed = true;
                                 // The view repaints on the answer; the paint that ends first after it draws it.
                                 if (wnd)
                                     watch->watched = wnd->view()->viewport();
                             });
        const QMetaObject::Connection started = QObject::connect(
            PictureLoader::shared(), &PictureLoader::decodeStarted, PictureLoader::shared(),
            [&](const QString& asked, const QSize&) {
                qint64 none = 0;
                if (asked == path)
                    startedAt.compare_exchange_strong(none, watch->clock.nsecsElapsed());
            },
            Qt::DirectConnection);
        watch->armed = watch->painted = false;
        const double cpuBefore = threadCpuMs();
        const double processorBefore = processmemory::processorMs();
        watch->clock.start();
        QTimer::singleShot(0, [&] {
            wnd = SimpleChatWnd::open(kPeer, 0);
            opened = watch->clock.nsecsElapsed() / 1e6;
            watch->watched = wnd->view()->viewport();
        });
        // Only a hang ends the wait otherwise.
        bool gaveUp = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { gaveUp = true; });
        limit.start(60000);
        while (!watch->painted && !refused && !gaveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (gaveUp) {
            state.SkipWithError("the photo was not drawn within a minute");
            break;
        }
        drawn = watch->drawnAt / 1e6;
        windowCpu = threadCpuMs() - cpuBefore;
        processor = processmemory::processorMs() - processorBefore;
        QObject::disconnect(answer);
        QObject::disconnect(started);
        state.SetIterationTime(drawn / 1000);
        watch->watched = nullptr;
        if (wnd)
            wnd->close();
    }
    if (refused)
        state.SkipWithError("the photo was refused");
    state.counters["drawn_ms"] = drawn;
    state.counters["open_ms"] = opened;
    state.counters["exposed_ms"] = watch->exposedAt / 1e6;
    state.counters["started_ms"] = startedAt.load() / 1e6;
    state.counters["answered_ms"] = answeredAt / 1e6;
    state.counters["window_cpu_ms"] = windowCpu;
    state.counters["processor_ms"] = processor;
    setChatEngine(nullptr);
}
BENCHMARK(BM_FirstPictureWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The picture viewer opened on the photo, as a chat window opens it, until
// the photo is drawn in it (its answer in, then the viewer's next paint
// ended).
void BM_FirstViewerWindow(benchmark::State& state)
{
    const char* photo = std::getenv("LUMO_FIRST_PHOTO");
    if (!photo || !*photo) {
        state.SkipWithError("LUMO_FIRST_PHOTO names no photo (make one with --make-photo=PATH)");
        for (auto _ : state) {
        }
        return;
    }
    const QString path = QString::fromLocal8Bit(photo);
    double drawn = 0, opened = 0, windowCpu = 0, processor = 0;
    qint64 answeredAt = 0;
    bool refused = false;
    for (auto _ : state) {
        ImageViewWnd* viewer = nullptr;
        watch->armed = watch->painted = false;
        const double cpuBefore = threadCpuMs();
        const double processorBefore = processmemory::processorMs();
        watch->clock.start();
        QTimer::singleShot(0, [&] {
            viewer = Singleton<ImageViewWnd>::getInstance(true);
            QObject::connect(viewer, &ImageViewWnd::pictureSettled, viewer, [&] {
                refused = viewer->pictureRefused();
                answeredAt = watch->clock.nsecsElapsed();
                watch->armed = true;
            });
            watch->watched = viewer;
            viewer->setImage(path);
            viewer->show();
            opened = watch->clock.nsecsElapsed() / 1e6;
        });
        bool gaveUp = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { gaveUp = true; });
        limit.start(60000);
        while (!watch->painted && !refused && !gaveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (gaveUp) {
            state.SkipWithError("the photo was not drawn within a minute");
            break;
        }
        drawn = watch->drawnAt / 1e6;
        windowCpu = threadCpuMs() - cpuBefore;
        processor = processmemory::processorMs() - processorBefore;
        state.SetIterationTime(drawn / 1000);
        watch->watched = nullptr;
    }
    if (refused)
        state.SkipWithError("the photo was refused");
    state.counters["drawn_ms"] = drawn;
    state.counters["open_ms"] = opened;
    state.counters["exposed_ms"] = watch->exposedAt / 1e6;
    state.counters["answered_ms"] = answeredAt / 1e6;
    state.counters["window_cpu_ms"] = windowCpu;
    state.counters["processor_ms"] = processor;
    Singleton<ImageViewWnd>::destroyInstance();
}
BENCHMARK(BM_FirstViewerWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string make = "--make-photo=";
        if (arg.compare(0, make.size(), make) == 0) {
            QCoreApplication core(argc, argv);
            const bool saved =
                benchpictures::photo(1600, 1200, 7).save(QString::fromStdString(arg.substr(make.size())), "JPEG", 90);
            return saved ? 0 : 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PaintWatch app(argc, argv);
    watch = &app;
    Singleton<ThemeManager>::getInstance(true)->load();
    Singleton<FaceTable>::getInstance()->load();
    QFont font("WenQuanYi Micro Hei");
    font.setPointSize(9);
    QApplication::setFont(font);
    createCurrentUser();
    currentUser->userInfo().uid = kOwnUid;
    currentUser->userInfo().displayName = "李明";
    currentUser->setNetState(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Singleton<PictureLoader>::destroyInstance();
    return 0;
}
