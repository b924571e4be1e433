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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPictures.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "foundation/PictureUtil.h"
#include "records/MsgInfo.h"
#include "records/RosterInfo.h"
#include "support/HostilePictures.h"
#include "support/JpegPictures.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/PreveiwWnd.h"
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

// The friend list of 2,000 rows (FriendItemDelegate over the avatar cache),
// its faces asked as it opens.
struct FriendList {
    std::unique_ptr<QTreeWidget> list = std::make_unique<QTreeWidget>();
    std::vector<RosterInfo> roster = std::vector<RosterInfo>(kFaces);
    std::vector<FRIENDITEMSTRUCT> records = std::vector<FRIENDITEMSTRUCT>(kFaces);

    // Row i shows uid 10000 + i with faces[i].
    void open(AvatarCache* cache, const std::vector<std::string>& faces)
    {
        list->setItemDelegate(new FriendItemDelegate);
        list->itemDelegate()->setParent(list.get());
        QObject::connect(cache, &AvatarCache::avatarLoaded, list->viewport(), QOverload<>::of(&QWidget::update));
        list->resize(300, 700);
        for (int i = 0; i < kFaces; ++i) {
            roster[i].displayname = "好友" + std::to_string(i);
            records[i].type = 1;
            records[i].info = &roster[i];
            records[i].picture = &cache->getAvatar(10000 + i, faces[i]);
            auto* row = new QTreeWidgetItem(list.get());
            row->setData(0, Qt::UserRole, QVariant::fromValue(&records[i]));
        }
        list->show();
    }
    // The rows the list shows now.
    std::vector<int> rowsInView() const
    {
        std::vector<int> rows;
        const QRect shown = list->viewport()->rect();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->visualItemRect(list->topLevelItem(i)).intersects(shown))
                rows.push_back(i);
        }
        return rows;
    }
};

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
        auto list = std::make_unique<FriendList>();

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
        QTimer::singleShot(100, [&] { timed(listOpen, [&] { list->open(cache, f.faces); }); });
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

// What the machine's load was when a measure began, for its report.
double loadNow()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs the window thread's events until `done` holds.
void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// An ordinary face (100 x 100 JPEG) asked of the avatar cache after 100
// costly faces, each a file of its own, each somebody else's: 2048 x 2048
// PNGs of 16-bit interlaced samples (costly 0), or PNGs of 62 KB whose eight
// text chunks inflate to 63 MB, at 2048 x 2048 (1) or at 100 x 100 (2), so
// that they travel in the ordinary face's batch, or GIFs of 78 bytes whose
// hidden 4096 x 33,281 frame their decoder is ended for (3), which travel
// in it too, or small progressive JPEGs whose arithmetic-coded scans carry
// each coefficient a bit at a time, read for six passes over their blocks
// before they are refused: grainy 512 x 512 ones (4) or smooth 200 x 200
// ones, cheaper than the face by their headers (5); or 512 x 512 JPEGs of
// 64 scans none complete (6). Reported: how long from its
// asking until it is in the cache (face_ms), until the costly ones are read
// or refused too (all_ms), how many of those were refused (refused) and
// answered before the face (before_face), and the bytes of each (costly_kb).
void BM_FaceAfterCostlyFaces(benchmark::State& state)
{
    constexpr int kCostly = 100;
    lumo::testing::TempDir dir;
    const int kind = int(state.range(0));
    namespace pics = lumo::testing;
    const std::string costlyBytes = [kind] {
        switch (kind) {
        case 0:
            return interlaced16BitPng(2048, 2048);
        case 3:
            return pics::gifWithHiddenTallFrame();
        case 4:
            return pics::jpegOfBitByBitScans(pics::grainyImage(QSize(512, 512)), true);
        case 5:
            return pics::jpegOfBitByBitScans(pics::ordinaryImage(QSize(200, 200)), true);
        case 6:
            return pics::jpegOfUnfinishedScans(512, 64);
        default:
            return pics::pngOfInflatingTexts(kind == 1 ? 2048 : 100, 8, 7900000);
        }
    }();
    state.counters["costly_kb"] = double(costlyBytes.size()) / 1024;
    std::vector<std::string> costly;
    for (int i = 0; i < kCostly; ++i) {
        costly.push_back(dir.file("costly" + std::to_string(i) + (kind >= 4 ? ".jpg" : ".png")));
        writeFileBytes(costly.back(), costlyBytes.data(), costlyBytes.size());
    }
    const std::string ordinary = dir.file("ordinary.jpg");
    photo(100, 100, 7).save(QString::fromStdString(ordinary), "JPEG", 90);
    double face = 0;
    double all = 0;
    int refused = 0;
    int beforeFace = 0;
    state.counters["load"] = loadNow();
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        double faceAt = -1;
        int loaded = 0;
        refused = 0;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&](int uid) {
            ++loaded;
            if (uid == 1) {
                faceAt = clock.nsecsElapsed() / 1e6;
                beforeFace = loaded - 1;
            }
            if (uid != 1 && cache->getAvatar(uid, std::string()).isNull())
                ++refused;
        });
        for (int i = 0; i < kCostly; ++i)
            cache->getAvatar(100 + i, costly[i]);
        clock.start();
        cache->getAvatar(1, ordinary);
        runUntil([&] { return loaded >= kCostly + 1; });
        face = faceAt;
        all = clock.nsecsElapsed() / 1e6;
        if (cache->getAvatar(1, std::string()).isNull())
            state.SkipWithError("the ordinary face was not read");
        state.SetIterationTime(face / 1000);
    }
    Singleton<AvatarCache>::destroyInstance();
    state.counters["face_ms"] = face;
    state.counters["all_ms"] = all;
    state.counters["refused"] = refused;
    state.counters["before_face"] = beforeFace;
    state.counters["load_after"] = loadNow();
}

// The pictures a decode in a window is measured beside: the crafted PNG
// (7071 x 7071, its image data inflating 20 GB past its rows), ordinary
// 7071 x 7071 PNG, JPEG and progressive JPEG, an ordinary face, the user's
// own photos (4000 x 3000 and 100 x 100 JPEGs) and a card's icon.
struct BesidePictures {
    lumo::testing::TempDir dir;
    std::string crafted;
    std::string large[3];  // PNG, JPEG, progressive JPEG
    std::string face;
    std::string ownPhoto;
    std::string ownSmall;
    std::string icon;

    BesidePictures()
    {
        const auto write = [&](const std::string& name, const std::string& bytes) {
            const std::string path = dir.file(name);
            writeFileBytes(path, bytes.data(), bytes.size());
            return path;
        };
        const QSize side(7071, 7071);
        crafted = write("crafted-7071.png", lumo::testing::pngOfImageDataPastItsRows(7071, 20000000000ULL));
        large[0] = write("ordinary-7071.png", lumo::testing::ordinaryPng(side));
        large[1] = write("ordinary-7071.jpg", lumo::testing::ordinaryJpeg(side));
        large[2] = write("progressive-7071.jpg", lumo::testing::ordinaryJpeg(side, true));
        face = dir.file("face.jpg");
        photo(100, 100, 11).save(QString::fromStdString(face), "JPEG", 90);
        ownPhoto = dir.file("own-4000x3000.jpg");
        photo(4000, 3000, 12).save(QString::fromStdString(ownPhoto), "JPEG", 90);
        ownSmall = dir.file("own-100x100.jpg");
        photo(100, 100, 13).save(QString::fromStdString(ownSmall), "JPEG", 90);
        icon = dir.file("card-icon.png");
        photo(96, 96, 14).save(QString::fromStdString(icon), "PNG");
    }
};

BesidePictures& besidePictures()
{
    static BesidePictures made;
    return made;
}

// A window decoding a large picture: the chat view on the crafted PNG
// (opener 0), the preview on an ordinary 7071 x 7071 PNG (1), JPEG (2) or
// progressive JPEG (3), or on the crafted PNG (4), which it reads whole.
// Told when the picture is shown or refused.
class BusyWindow {
public:
    BusyWindow(int opener, QElapsedTimer& clock) : clock(clock)
    {
        BesidePictures& p = besidePictures();
        path = QString::fromStdString(opener == 0 || opener == 4 ? p.crafted : p.large[opener - 1]);
        if (opener == 0) {
            decodes = QObject::connect(PictureLoader::shared(), &PictureLoader::decoded,
                                       [this](const QString& decoded, const QSize& drawn, const QImage& picture) {
                                           if (decoded == path && drawn != QSize(36, 36))
                                               settle(picture.isNull());
                                       });
            chat = std::make_unique<ChatBrowser>();
            chat->resize(800, 600);
            chat->show();
            MsgInfo msg;
            msg.msgid = "busy";
            msg.voicepath = path.toStdString();
            chat->appendPicture(msg);
            chat->endMessage();
        } else {
            preview = std::make_unique<PreveiwWnd>();
            QObject::connect(preview.get(), &PreveiwWnd::pictureSettled, [this] { settle(preview->pictureRefused()); });
            preview->show();
            preview->setPicture(path);
        }
    }
    ~BusyWindow() { QObject::disconnect(decodes); }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

    // Until the picture is shown or refused.
    void waitSettled() const
    {
        runUntil([this] { return settledAt >= 0; });
    }
    double settledAt = -1;  // ms on the clock
    bool refused = false;
    // The chat view, for work asked of it beside the picture.
    ChatBrowser* chatView() const { return chat.get(); }

private:
    void settle(bool wasRefused)
    {
        if (settledAt < 0) {
            settledAt = clock.nsecsElapsed() / 1e6;
            refused = wasRefused;
        }
    }

    QElapsedTimer& clock;
    QString path;
    QMetaObject::Connection decodes;
    std::unique_ptr<ChatBrowser> chat;
    std::unique_ptr<PreveiwWnd> preview;
};

// An ordinary face asked of the avatar cache `delay` ms after a window began
// to decode a large picture (BusyWindow's opener): how long from its asking
// until it is drawn (face_ms), and when the large picture was shown or
// refused (picture_ms, from the window's opening; refused says which), and
// whether it was still being decoded when the face was drawn
// (decoding_beside).
void BM_FaceBesideDecode(benchmark::State& state)
{
    const int opener = int(state.range(0));
    const int delay = int(state.range(1));
    const std::string face = besidePictures().face;
    state.counters["load"] = loadNow();
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        double askedAt = -1;
        double drawnAt = -1;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&](int uid) {
            if (uid == 1)
                drawnAt = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        BusyWindow busy(opener, clock);
        QTimer::singleShot(delay, [&] {
            askedAt = clock.nsecsElapsed() / 1e6;
            cache->getAvatar(1, face);
        });
        runUntil([&] { return drawnAt >= 0; });
        busy.waitSettled();
        if (cache->getAvatar(1, std::string()).isNull())
            state.SkipWithError("the face was not drawn");
        state.counters["decoding_beside"] = busy.settledAt > drawnAt;
        state.counters["face_ms"] = drawnAt - askedAt;
        state.counters["picture_ms"] = busy.settledAt;
        state.counters["refused"] = busy.refused;
        state.SetIterationTime((drawnAt - askedAt) / 1000);
    }
    Singleton<AvatarCache>::destroyInstance();
}

// The friend list opened 100 ms after the chat view began to decode the
// crafted PNG (beside 1), or with no decode beside it (0): how long until
// the faces of the rows in view are drawn (in_view_ms) and how many rows
// that is (rows).
void BM_FaceListBesideDecode(benchmark::State& state)
{
    const bool beside = state.range(0) != 0;
    const std::vector<std::string>& faces = files().faces;
    state.counters["load"] = loadNow();
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        QSet<int> waiting;
        double openedAt = -1;
        double inViewAt = -1;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&](int uid) {
            if (waiting.remove(uid) && waiting.isEmpty())
                inViewAt = clock.nsecsElapsed() / 1e6;
        });
        FriendList list;
        clock.start();
        std::unique_ptr<BusyWindow> busy;
        if (beside)
            busy = std::make_unique<BusyWindow>(0, clock);
        QTimer::singleShot(beside ? 100 : 0, [&] {
            openedAt = clock.nsecsElapsed() / 1e6;
            list.open(cache, faces);
            for (int row : list.rowsInView())
                waiting.insert(10000 + row);
            state.counters["rows"] = waiting.size();
        });
        runUntil([&] { return inViewAt >= 0; });
        if (busy)
            busy->waitSettled();
        if (busy)
            state.counters["decoding_beside"] = busy->settledAt > inViewAt;
        state.counters["in_view_ms"] = inViewAt - openedAt;
        state.SetIterationTime((inViewAt - openedAt) / 1000);
    }
    Singleton<AvatarCache>::destroyInstance();
}

// A 2,000-row friend list whose every 20th face (from the sixth row on) is
// a costly one, each a file of its own: a PNG of 62 KB whose text chunks
// inflate to 63 MB, at 100 x 100 (hostile 1) or 2048 x 2048 (2); the GIF
// whose hidden frame ends its decoder (3); a 2048 x 2048 PNG whose rows
// follow 17 MB of empty deflate blocks (4); a grainy 2048 x 2048 progressive
// JPEG whose scans carry each coefficient a bit at a time, Huffman-coded (5)
// or arithmetic-coded (6), read for six passes over its blocks before it is
// refused; a 2048 x 2048 JPEG of 64 scans none complete (7); or none is (0).
// The list asks every face as it opens and draws its rows in view, which go
// first from then on. Reported: how long until the rows in view are drawn
// (in_view_ms; their ordinary faces drawn, their costly ones settled; the
// ordinary ones alone, in_view_ordinary_ms), until
// half and nine tenths of the ordinary faces are drawn (half_ms, ninety_ms),
// and until every face is drawn or refused (all_ms), with how many ordinary
// faces were drawn (drawn) and costly ones refused (refused), and the load.
void BM_FaceListWithHostileFaces(benchmark::State& state)
{
    const int hostile = int(state.range(0));
    lumo::testing::TempDir dir;
    std::vector<std::string> faces = files().faces;
    QSet<int> hostileRows;
    if (hostile) {
        namespace pics = lumo::testing;
        const std::string bytes = [hostile] {
            switch (hostile) {
            case 3:
                return pics::gifWithHiddenTallFrame();
            case 4:
                return pics::pngPaddedWithEmptyDeflateBlocks(2048, 17 << 20);
            case 5:
            case 6:
                return pics::jpegOfBitByBitScans(pics::grainyImage(QSize(2048, 2048)), hostile == 6);
            case 7:
                return pics::jpegOfUnfinishedScans(2048, 64);
            default:
                return pics::pngOfInflatingTexts(hostile == 1 ? 100 : 2048, 8, 7900000);
            }
        }();
        const char* extension = hostile >= 5 ? ".jpg" : hostile == 3 ? ".gif" : ".png";
        // One file, linked under each costly row's name: a path of its own each.
        const std::string first = dir.file(std::string("hostile") + extension);
        writeFileBytes(first, bytes.data(), bytes.size());
        for (int i = 5; i < kFaces; i += 20) {
            faces[i] = dir.file("hostile" + std::to_string(i) + extension);
            std::filesystem::create_hard_link(first, faces[i]);
            hostileRows.insert(i);
        }
    }
    // The list's own costly faces (one 16-bit PNG, one GIF) are not counted
    // among the ordinary ones.
    const int ordinary = kFaces - hostileRows.size() - 2;
    state.counters["load"] = loadNow();
    for (auto _ : state) {
        Singleton<AvatarCache>::destroyInstance();
        AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
        QElapsedTimer clock;
        QSet<int> inView;
        QSet<int> ordinaryInView;
        double inViewAt = -1;
        double ordinaryInViewAt = -1;
        double halfAt = -1;
        double ninetyAt = -1;
        int drawn = 0;
        int refused = 0;
        int answered = 0;
        QObject::connect(cache, &AvatarCache::avatarLoaded, [&](int uid) {
            ++answered;
            refused += hostileRows.contains(uid - 10000) && cache->getAvatar(uid, std::string()).isNull();
            if (!hostileRows.contains(uid - 10000) && !cache->getAvatar(uid, std::string()).isNull()) {
                ++drawn;
                if (drawn == ordinary / 2)
                    halfAt = clock.nsecsElapsed() / 1e6;
                if (drawn == ordinary * 9 / 10)
                    ninetyAt = clock.nsecsElapsed() / 1e6;
            }
            if (inView.remove(uid) && inView.isEmpty())
                inViewAt = clock.nsecsElapsed() / 1e6;
            if (ordinaryInView.remove(uid) && ordinaryInView.isEmpty())
                ordinaryInViewAt = clock.nsecsElapsed() / 1e6;
        });
        FriendList list;
        clock.start();
        list.open(cache, faces);
        for (int row : list.rowsInView()) {
            inView.insert(10000 + row);
            if (!hostileRows.contains(row))
                ordinaryInView.insert(10000 + row);
        }
        state.counters["rows"] = inView.size();
        runUntil([&] { return answered >= kFaces; });
        state.counters["in_view_ms"] = inViewAt;
        state.counters["in_view_ordinary_ms"] = ordinaryInViewAt;
        state.counters["half_ms"] = halfAt;
        state.counters["ninety_ms"] = ninetyAt;
        state.counters["all_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["drawn"] = drawn;
        state.counters["refused"] = refused;
        state.SetIterationTime(inViewAt / 1000);
    }
    state.counters["load_after"] = loadNow();
    Singleton<AvatarCache>::destroyInstance();
}

// Work beside the windows while the chat view decodes the crafted PNG,
// asked 100 ms after it opened: the copies of the user's own photo made for
// a send (4000 x 3000, own 0; 100 x 100, own 1) on a thread of their own, as
// the send's worker makes them (copies_ms, made), or a card's icon put in
// that chat view (own 2; icon_ms).
void BM_OwnWorkBesideDecode(benchmark::State& state)
{
    const int own = int(state.range(0));
    BesidePictures& p = besidePictures();
    lumo::testing::TempDir out;
    state.counters["load"] = loadNow();
    for (auto _ : state) {
        QElapsedTimer clock;
        double askedAt = -1;
        double doneAt = -1;
        bool made = false;
        std::thread copies;
        clock.start();
        BusyWindow busy(0, clock);
        const QMetaObject::Connection icons =
            QObject::connect(PictureLoader::shared(), &PictureLoader::decoded,
                             [&](const QString& path, const QSize&, const QImage& picture) {
                                 if (path.toStdString() == p.icon) {
                                     made = !picture.isNull();
                                     doneAt = clock.nsecsElapsed() / 1e6;
                                 }
                             });
        QTimer::singleShot(100, [&] {
            askedAt = clock.nsecsElapsed() / 1e6;
            if (own == 2) {
                MsgInfo msg;
                msg.msgid = "card";
                msg.card.icon_path = p.icon;
                busy.chatView()->appendCard(msg);
                busy.chatView()->endMessage();
                return;
            }
            copies = std::thread([&] {
                const bool ok = makeScaledPicture(own == 0 ? p.ownPhoto : p.ownSmall, "image/jpeg",
                                                  out.file("full.jpg"), out.file("nail.jpg"));
                QMetaObject::invokeMethod(qApp, [&, ok] {
                    made = ok;
                    doneAt = clock.nsecsElapsed() / 1e6;
                });
            });
        });
        runUntil([&] { return doneAt >= 0; });
        if (copies.joinable())
            copies.join();
        QObject::disconnect(icons);
        busy.waitSettled();
        if (!made)
            state.SkipWithError("the work was not done");
        state.counters["decoding_beside"] = busy.settledAt > doneAt;
        state.counters[own == 2 ? "icon_ms" : "copies_ms"] = doneAt - askedAt;
        state.counters["picture_ms"] = busy.settledAt;
        state.SetIterationTime((doneAt - askedAt) / 1000);
    }
}

}  // namespace

BENCHMARK(BM_WindowThreadStallOnPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowThreadOnPickedPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceAfterCostlyFaces)
    ->ArgName("costly")
    ->DenseRange(0, 6)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBesideDecode)
    ->ArgNames({"opener", "delay_ms"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100, 1000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceListBesideDecode)
    ->ArgName("beside")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceListWithHostileFaces)
    ->ArgName("hostile")
    ->DenseRange(0, 7)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnWorkBesideDecode)
    ->ArgName("own")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
