// How long the window thread stalls while a chat view and a friend list open
// on pictures from outside: the chat view on an ordinary 7071 x 7071 PNG, a
// 4000 x 3000 photo, a 7071 x 7071 PNG of 16-bit interlaced samples (a few
// hundred KB that decode to 800 MB) and a GIF of a 4096 x 2 frame, a stray
// byte and a frame of 4096 x 33281; the friend list on 2,000 faces (100 x 100 JPEGs,
// one 2048 x 2048 16-bit interlaced PNG and that GIF among them). A 1 ms
// timer on the window thread records the gaps between its ticks; reported:
// the longest gap (stall_ms, and when it began, stall_at_ms) from the opening
// of both until every picture has been read or refused (settled_ms), what
// opening each costs (chat_open_ms, list_open_ms), and, once, what the
// ordinary 7071 x 7071 picture costs when decoded on the calling thread, as
// the chat view did before (window_decode_ms). Each chat picture's outcome
// and each header's reading time are printed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QResource>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "records/MsgInfo.h"
#include "records/RosterInfo.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/widgets/FriendItemDelegate.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

namespace {

constexpr int kFaces = 2000;

std::string be32(unsigned v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string le16(unsigned v)
{
    return {char(v & 0xFF), char(v >> 8)};
}

// A black RGB PNG of 16-bit samples, interlaced (Adam7): every pass's rows,
// each a filter byte and six bytes a pixel.
std::string interlaced16BitPng(unsigned width, unsigned height)
{
    static const unsigned start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const unsigned step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    unsigned long long bytes = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const unsigned long long columns =
            width > start[pass][0] ? (width - start[pass][0] + step[pass][0] - 1) / step[pass][0] : 0;
        const unsigned long long rows =
            height > start[pass][1] ? (height - start[pass][1] + step[pass][1] - 1) / step[pass][1] : 0;
        if (columns && rows)
            bytes += rows * (1 + columns * 6);
    }
    const std::string header = be32(width) + be32(height) + std::string("\x10\x02\x00\x00\x01", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + lumo::testing::pngChunk("IHDR", header) +
           lumo::testing::pngChunk("IDAT", lumo::testing::deflatedRun('\0', bytes)) +
           lumo::testing::pngChunk("IEND", "");
}

// A GIF whose screen and first frame are 4096 x 2, followed by a byte that
// introduces no block and then a frame of 4096 x 33281.
std::string gifSmallThenHuge()
{
    std::string gif =
        "GIF89a" + le16(4096) + le16(2) + std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    const std::string pixels("\x02\x02\x44\x01\x00", 5);
    gif += "," + le16(0) + le16(0) + le16(4096) + le16(2) + std::string(1, '\0') + pixels;
    gif += std::string(1, '\x07');
    gif += "," + le16(0) + le16(0) + le16(4096) + le16(33281) + std::string(1, '\0') + pixels;
    return gif + ";";
}

using benchpictures::photo;

struct Files {
    lumo::testing::TempDir dir;
    std::vector<std::string> chat;
    std::vector<std::string> faces;
    std::string ordinary;

    Files()
    {
        const auto write = [&](const std::string& name, const std::string& bytes) {
            const std::string path = dir.file(name);
            writeFileBytes(path, bytes.data(), bytes.size());
            return path;
        };
        ordinary = dir.file("ordinary-7071.png");
        photo(7071, 7071, 1).save(QString::fromStdString(ordinary), "PNG", 90);
        const std::string camera = dir.file("camera-4000x3000.jpg");
        photo(4000, 3000, 2).save(QString::fromStdString(camera), "JPEG", 90);
        const std::string deep = write("deep-7071.png", interlaced16BitPng(7071, 7071));
        const std::string gif = write("small-then-huge.gif", gifSmallThenHuge());
        chat = {ordinary, camera, deep, gif};
        const std::string deepFace = write("deep-face.png", interlaced16BitPng(2048, 2048));
        for (int i = 0; i < kFaces - 2; ++i) {
            const std::string path = dir.file("face" + std::to_string(i) + ".jpg");
            photo(100, 100, i).save(QString::fromStdString(path), "JPEG", 90);
            faces.push_back(path);
        }
        faces.insert(faces.begin() + kFaces / 3, deepFace);
        faces.insert(faces.begin() + 2 * kFaces / 3, gif);
    }
};

Files& files()
{
    static Files made;
    return made;
}

void BM_WindowThreadStallOnPictures(benchmark::State& state)
{
    Files& f = files();
    double longest = 0;
    double settled = 0;
    double chatOpen = 0;
    double listOpen = 0;
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        double stall = 0;
        double stallAt = 0;
        qint64 last = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if ((now - last) / 1e6 > stall) {
                stall = (now - last) / 1e6;
                stallAt = last / 1e6;
            }
            last = now;
        });
        // What opening each window costs the window thread, apart.
        const auto timed = [&clock](double& spent, const std::function<void()>& open) {
            const qint64 start = clock.nsecsElapsed();
            open();
            spent = (clock.nsecsElapsed() - start) / 1e6;
        };

        QSet<QString> chatWaiting;
        for (const std::string& path : f.chat)
            chatWaiting.insert(QString::fromStdString(path));
        const QMetaObject::Connection decodes = QObject::connect(
            PictureLoader::shared(), &PictureLoader::decoded,
            [&](const QString& path, const QSize& drawn, const QImage& picture) {
                if (drawn == QSize(36, 36) || !chatWaiting.remove(path))
                    return;
                std::fprintf(stderr, "[ picture  ] %s: %s after %.0f ms\n", qPrintable(QFileInfo(path).fileName()),
                             picture.isNull()
                                 ? "refused"
                                 : qPrintable(QString("%1 x %2").arg(picture.width()).arg(picture.height())),
                             clock.nsecsElapsed() / 1e6);
            });
        int faces = 0;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&faces] { ++faces; });

        auto view = std::make_unique<ChatBrowser>();
        auto list = std::make_unique<QTreeWidget>();
        std::vector<RosterInfo> roster(kFaces);
        std::vector<FRIENDITEMSTRUCT> records(kFaces);

        clock.start();
        tick.start(1);
        // Each window opens in an event of its own, as a click opens it, the list
        // a moment after the chat view.
        QTimer::singleShot(0, [&] {
            timed(chatOpen, [&] {
                view->resize(800, 600);
                view->show();
                for (size_t i = 0; i < f.chat.size(); ++i) {
                    MsgInfo msg;
                    msg.msgid = "m" + std::to_string(i);
                    msg.voicepath = f.chat[i];
                    view->appendPicture(msg);
                    view->endMessage();
                }
            });
        });
        QTimer::singleShot(100, [&] {
            timed(listOpen, [&] {
                list->setItemDelegate(new FriendItemDelegate);
                list->itemDelegate()->setParent(list.get());
                QObject::connect(cache, &AvatarCache::avatarLoaded, list->viewport(),
                                 QOverload<>::of(&QWidget::update));
                list->resize(300, 700);
                for (int i = 0; i < kFaces; ++i) {
                    roster[i].displayname = "好友" + std::to_string(i);
                    records[i].type = 1;
                    records[i].info = &roster[i];
                    records[i].picture = &cache->getAvatar(10000 + i, f.faces[i]);
                    auto* row = new QTreeWidgetItem(list.get());
                    row->setData(0, Qt::UserRole, QVariant::fromValue(&records[i]));
                }
                list->show();
            });
        });
        // Settled when every face came and every chat picture was read or refused.
        while (faces < kFaces || !chatWaiting.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        settled = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, stall);
        state.counters["stall_at_ms"] = stallAt;
        state.counters["chat_open_ms"] = chatOpen;
        state.counters["list_open_ms"] = listOpen;
        std::map<std::string, std::string> outcome;
        for (const std::string& path : f.chat)
            outcome[path] = "refused";
        QObject::disconnect(decodes);
        list.reset();
        view.reset();
        state.SetIterationTime(settled / 1000.0);
    }
    QElapsedTimer once;
    once.start();
    for (const std::string& path : f.chat) {
        once.restart();
        const PictureHeader header = readPictureFileHeader(path);
        std::fprintf(stderr, "[ header   ] %s: %d x %d read in %.1f ms\n", path.c_str(), header.size.width(),
                     header.size.height(), once.nsecsElapsed() / 1e6);
    }
    once.restart();
    const QImage whole = readBoundedPicture(f.ordinary, kChatPictureBound, QSize(720, 564));
    state.counters["window_decode_ms"] = once.nsecsElapsed() / 1e6;
    state.counters["stall_ms"] = longest;
    state.counters["settled_ms"] = settled;
    if (whole.isNull())
        state.SkipWithError("the ordinary picture did not load");
}

// What a picture the user picks costs the window thread: the longest the
// input box's insertPicture takes on each chat file (pick_ms; its header is
// read by a worker), and the longest until the picture is shown or refused
// (answered_ms).
void BM_WindowThreadOnPickedPictures(benchmark::State& state)
{
    Files& f = files();
    double pick = 0;
    double answered = 0;
    for (auto _ : state) {
        for (const std::string& path : f.chat) {
            ChatTextEdit edit;
            QEventLoop loop;
            QObject::connect(&edit, &ChatTextEdit::pictureSettled, &loop, &QEventLoop::quit);
            QElapsedTimer clock;
            clock.start();
            edit.insertPicture(QString::fromStdString(path));
            pick = std::max(pick, clock.nsecsElapsed() / 1e6);
            loop.exec();
            answered = std::max(answered, clock.nsecsElapsed() / 1e6);
        }
        state.SetIterationTime(answered / 1000.0);
    }
    state.counters["pick_ms"] = pick;
    state.counters["answered_ms"] = answered;
}

// An ordinary face (100 x 100 JPEG) asked of the avatar cache after 100
// costly faces (2048 x 2048 PNGs of 16-bit interlaced samples, each a file
// of its own, each somebody else's): how long from its asking until it is in
// the cache (face_ms), and until the costly ones are read or refused too
// (all_ms).
void BM_FaceAfterCostlyFaces(benchmark::State& state)
{
    constexpr int kCostly = 100;
    lumo::testing::TempDir dir;
    const std::string costlyBytes = interlaced16BitPng(2048, 2048);
    std::vector<std::string> costly;
    for (int i = 0; i < kCostly; ++i) {
        costly.push_back(dir.file("costly" + std::to_string(i) + ".png"));
        writeFileBytes(costly.back(), costlyBytes.data(), costlyBytes.size());
    }
    const std::string ordinary = dir.file("ordinary.jpg");
    photo(100, 100, 7).save(QString::fromStdString(ordinary), "JPEG", 90);
    double face = 0;
    double all = 0;
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        double faceAt = -1;
        int loaded = 0;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&](int uid) {
            ++loaded;
            if (uid == 1)
                faceAt = clock.nsecsElapsed() / 1e6;
        });
        for (int i = 0; i < kCostly; ++i)
            cache->getAvatar(100 + i, costly[i]);
        clock.start();
        cache->getAvatar(1, ordinary);
        while (loaded < kCostly + 1)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        face = faceAt;
        all = clock.nsecsElapsed() / 1e6;
        if (cache->getAvatar(1, std::string()).isNull())
            state.SkipWithError("the ordinary face was not read");
        state.SetIterationTime(face / 1000);
    }
    Singleton<AvatarCache>::destroyInstance();
    state.counters["face_ms"] = face;
    state.counters["all_ms"] = all;
}

}  // namespace

BENCHMARK(BM_WindowThreadStallOnPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowThreadOnPickedPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceAfterCostlyFaces)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString resources = QCoreApplication::applicationDirPath() + "/Resource/";
    QResource::registerResource(resources + "Default.rdb");
    QResource::registerResource(resources + "Res.rdb");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Singleton<AvatarCache>::destroyInstance();
    Singleton<PictureLoader>::destroyInstance();
    return 0;
}
