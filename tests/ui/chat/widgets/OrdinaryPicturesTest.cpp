#include <QImage>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "../../shell/PictureWaits.h"
#include "ChatTestApp.h"
#include "ViewBlocks.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "foundation/PictureDecoders.h"
#include "foundation/PictureUtil.h"
#include "support/HostilePictures.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/chat/widgets/PreveiwWnd.h"
#include "ui/prefs/widgets/SelectViewWnd.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"

// Every ordinary picture through every reader's own entry, at the reader's
// own size and under the usual decode limits: a phone's or a camera's photo,
// the largest square the chat bound takes and a face are shown, however busy
// the machine is, and when their decoder is killed or stopped from outside.
// Readers that share a path: the chat view, the viewer and the own-face
// cutter ask the picture loader at their own size; the preview asks it for
// the picture whole, as the engine's whole read asks the decoders directly;
// the avatar cache asks it at a face's size under the face bound; card icons
// and a sent picture's copies read through the engine's picture helpers.

namespace {

namespace pics = lumo::testing;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

struct OrdinaryPicture {
    const char* name;
    QSize size;
    bool png;
    bool progressive;
    bool face;  // small enough for the face bound, so an avatar too
};

const OrdinaryPicture kPictures[] = {
    {"Phone4000x3000Progressive", {4000, 3000}, false, true, false},
    {"Phone4000x3000Baseline", {4000, 3000}, false, false, false},
    {"Camera6000x4000Progressive", {6000, 4000}, false, true, false},
    {"Camera6000x4000Baseline", {6000, 4000}, false, false, false},
    {"Square5000x5000Progressive", {5000, 5000}, false, true, false},
    {"Largest7071x7071Png", {7071, 7071}, true, false, false},
    {"Largest7071x7071Jpeg", {7071, 7071}, false, false, false},
    {"Face2048x2048Png", {2048, 2048}, true, false, true},
    {"Face2048x2048Jpeg", {2048, 2048}, false, false, true},
};

// The picture's file, made once per case: a large one costs seconds to make.
QString writePicture(const pics::TempDir& dir, const OrdinaryPicture& picture)
{
    const std::string bytes =
        picture.png ? pics::ordinaryPng(picture.size) : pics::ordinaryJpeg(picture.size, picture.progressive);
    const std::string path = dir.file(std::string(picture.name) + (picture.png ? ".png" : ".jpg"));
    EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    return QString::fromStdString(path);
}

QSize within(const QSize& picture, const QSize& box)
{
    return picture.width() > box.width() || picture.height() > box.height() ? picture.scaled(box, Qt::KeepAspectRatio)
                                                                            : picture;
}

void showInChatView(const QString& path, const QSize& size)
{
    ChatBrowser view;
    view.resize(600, 500);
    view.show();
    MsgInfo msg;
    msg.msgid = "ordinary";
    msg.voicepath = path.toStdString();
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    view.appendPicture(msg);
    view.endMessage();
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, path));
    EXPECT_EQ(chattest::imagesNamed(view.document(), path),
              std::vector<QSize>{within(size, viewPictureBox(view.size()))});
    EXPECT_FALSE(view.document()->toPlainText().contains(refusedPictureText()));
}

void showInViewer(const QString& path, const QSize& size)
{
    ImageViewWnd* viewer = Singleton<ImageViewWnd>::getInstance(true);
    QSignalSpy settled(viewer, &ImageViewWnd::pictureSettled);
    viewer->setImage(path);
    ASSERT_TRUE(settled.wait(shelltest::kPictureHangGuardMs));
    EXPECT_TRUE(viewer->pictureShown());
    EXPECT_FALSE(viewer->pictureRefused());
    EXPECT_EQ(viewer->pictureSizeShown(), within(size, viewer->maxImageSize()));
    delete viewer;
}

void showInPreview(const QString& path, const QSize&)
{
    PreveiwWnd* preview = Singleton<PreveiwWnd>::getInstance(true);
    QSignalSpy settled(preview, &PreveiwWnd::pictureSettled);
    preview->setPicture(path);
    ASSERT_TRUE(settled.wait(shelltest::kPictureHangGuardMs));
    EXPECT_FALSE(preview->pictureRefused());
    // The window draws the picture's middle: its own middle holds the picture's grain, not one colour.
    const QImage drawn = preview->grab().toImage();
    const QPoint middle(drawn.width() / 2, drawn.height() / 2);
    QSet<QRgb> colours;
    for (int y = middle.y() - 10; y < middle.y() + 10; ++y)
        for (int x = middle.x() - 10; x < middle.x() + 10; ++x)
            colours.insert(drawn.pixel(x, y));
    EXPECT_GT(colours.size(), 1);
    delete preview;
}

void showInFaceCutter(const QString& path, const QSize& size)
{
    // Its size in the avatar editor.
    SelectViewWnd cutter;
    cutter.resize(443, 300);
    QSignalSpy settled(&cutter, &SelectViewWnd::pictureSettled);
    cutter.setImage(path);
    ASSERT_TRUE(settled.wait(shelltest::kPictureHangGuardMs));
    EXPECT_TRUE(settled.at(0).at(1).toBool());
    const QSize fitted = cutter.pictureRectNow().size();
    EXPECT_TRUE(fitted.width() == 443 || fitted.height() == 300) << fitted.width() << "x" << fitted.height();
    EXPECT_NEAR(double(fitted.width()) / fitted.height(), double(size.width()) / size.height(), 0.02);
}

void showAsAvatar(const QString& path, const QSize&)
{
    static int uid = 70000;
    AvatarCache* cache = Singleton<AvatarCache>::getInstance();
    QSignalSpy loaded(cache, &AvatarCache::avatarLoaded);
    const QImage& entry = cache->getAvatar(++uid, path.toStdString());
    ASSERT_TRUE(loaded.wait(shelltest::kPictureHangGuardMs));
    EXPECT_EQ(entry.size(), QSize(36, 36));
}

void makeCardIcon(const QString& path, const QSize&)
{
    const std::string icon = path.toStdString() + ".icon.png";
    ASSERT_TRUE(resizePictureToBox(path.toStdString(), "image/png", icon, 40, 40));
    EXPECT_EQ(QImage(QString::fromStdString(icon)).size(), QSize(40, 40));
    deleteFile(icon);
}

void makeSentCopies(const QString& path, const QSize& size)
{
    const std::string scaled = path.toStdString() + ".scaled.jpg";
    const std::string preview = path.toStdString() + ".preview.jpg";
    ASSERT_TRUE(makeScaledPicture(path.toStdString(), "image/jpeg", scaled, preview));
    const QSize copy = QImage(QString::fromStdString(scaled)).size();
    EXPECT_EQ(std::min(copy.width(), copy.height()), std::min({size.width(), size.height(), 720}));
    deleteFile(scaled);
    deleteFile(preview);
}

void readWhole(const QString& path, const QSize& size)
{
    const QImage whole = readBoundedPictureWaiting(path, kChatPictureBound);
    ASSERT_EQ(whole.size(), size);
    // Sharp: a pixel far from the corner is the one written there.
    const QPoint at(size.width() / 2 + 8, size.height() / 3 + 8);
    const QRgb got = whole.pixel(at);
    const QRgb want = pics::ordinaryPixel(at.x(), at.y());
    EXPECT_LE(
        std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) + std::abs(qBlue(got) - qBlue(want)),
        24);
}

// The readers of one entry: those that read at their own size take seconds,
// while a whole read of a large picture takes a minute on a busy two-core
// share, so each of the two whole readers has entries of its own.
enum class Entry { AtTheirSize, Preview, ReadWhole };

struct Reader {
    const char* name;
    Entry entry;
    bool facesOnly;
    void (*show)(const QString& path, const QSize& size);
};

const Reader kAvatarCache{"avatar cache", Entry::AtTheirSize, true, showAsAvatar};
const Reader kCardIcon{"card icon", Entry::AtTheirSize, false, makeCardIcon};
const Reader kSentCopies{"sent copies", Entry::AtTheirSize, false, makeSentCopies};
const Reader kChatView{"chat view", Entry::AtTheirSize, false, showInChatView};
const Reader kViewer{"viewer", Entry::AtTheirSize, false, showInViewer};
const Reader kFaceCutter{"own-face cutter", Entry::AtTheirSize, false, showInFaceCutter};
const Reader kPreview{"preview", Entry::Preview, false, showInPreview};
const Reader kReadWhole{"read whole", Entry::ReadWhole, false, readWhole};
const Reader* const kReaders[] = {&kAvatarCache, &kCardIcon,   &kSentCopies, &kChatView,
                                  &kViewer,      &kFaceCutter, &kPreview,    &kReadWhole};

using PictureAndReaders = std::tuple<OrdinaryPicture, Entry>;

std::string nameOf(const ::testing::TestParamInfo<PictureAndReaders>& info)
{
    const char* const entries[] = {"AtTheirSize", "Preview", "ReadWhole"};
    return std::string(std::get<0>(info.param).name) + "_" + entries[int(std::get<1>(info.param))];
}

class OrdinaryPictures : public ::testing::TestWithParam<PictureAndReaders> {};

TEST_P(OrdinaryPictures, AreShown)
{
    ASSERT_EQ(pictureDecodeLimits().cpuScale, 1) << "the usual limits";
    pics::TempDir dir;
    const OrdinaryPicture& picture = std::get<0>(GetParam());
    const QString path = writePicture(dir, picture);
    for (const Reader* reader : kReaders) {
        if (reader->entry != std::get<1>(GetParam()) || (reader->facesOnly && !picture.face))
            continue;
        SCOPED_TRACE(reader->name);
        const auto started = std::chrono::steady_clock::now();
        reader->show(path, picture.size);
        std::printf("[ figures  ] %s in the %s: %.2f s\n", picture.name, reader->name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
}

INSTANTIATE_TEST_SUITE_P(Ordinary, OrdinaryPictures,
                         ::testing::Combine(::testing::ValuesIn(kPictures),
                                            ::testing::Values(Entry::AtTheirSize, Entry::Preview, Entry::ReadWhole)),
                         nameOf);

// ---- Decoders killed or stopped from outside

// The picture decoders this process started.
std::vector<pid_t> decoderPids()
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        FILE* stat = std::fopen((it->path() / "stat").c_str(), "r");
        if (!stat)
            continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        int parent = 0;
        if (read && open && close && std::string(open + 1, close) == "picture-decoder" &&
            std::sscanf(close + 1, " %*c %d", &parent) == 1 && parent == getpid())
            pids.push_back(pid_t(std::atoi(name.c_str())));
    }
    return pids;
}

long long residentBytesOf(pid_t pid)
{
    FILE* statm = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (!statm)
        return 0;
    long long pages = 0;
    long long resident = 0;
    const bool read = std::fscanf(statm, "%lld %lld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? resident * sysconf(_SC_PAGESIZE) : 0;
}

// Sends `signal` once, as another process would, to the first decoder
// found in the middle of a large decode: one holding far more than a
// decoder holds once started (about 16 MB), with the picture half made.
class OutsideSignal {
public:
    explicit OutsideSignal(int signal) : watcher([this, signal] { watch(signal); }) {}
    ~OutsideSignal()
    {
        done = true;
        watcher.join();
    }
    pid_t signalled() const { return target; }

private:
    static constexpr long long kMidDecodeBytes = 64LL << 20;

    void watch(int signal)
    {
        while (!done && target == 0) {
            for (pid_t pid : decoderPids())
                if (residentBytesOf(pid) >= kMidDecodeBytes && ::kill(pid, signal) == 0) {
                    target = pid;
                    break;
                }
            // How often the decoders are looked at, not a verdict.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> done{false};
    std::atomic<pid_t> target{0};
    std::thread watcher;
};

struct OutsideEnd {
    const char* name;
    int signal;
    OrdinaryPicture picture;
    const Reader& reader;
};

const OutsideEnd kOutsideEnds[] = {
    {"KilledUnderThePreview", SIGKILL, kPictures[2], kPreview},
    {"StoppedUnderThePreview", SIGSTOP, kPictures[2], kPreview},
    {"KilledUnderTheWholeRead", SIGKILL, kPictures[5], kReadWhole},
    {"StoppedUnderTheWholeRead", SIGSTOP, kPictures[5], kReadWhole},
};

class DecoderEndedFromOutside : public ::testing::TestWithParam<OutsideEnd> {};

// The decoder killed or stopped mid-decode costs the picture nothing: a
// fresh decoder takes it, and the one signalled is ended and reaped.
TEST_P(DecoderEndedFromOutside, ThePictureIsStillShown)
{
    ASSERT_EQ(pictureDecodeLimits().cpuScale, 1) << "the usual limits";
    const OutsideEnd& row = GetParam();
    pics::TempDir dir;
    const QString path = writePicture(dir, row.picture);
    // No decoder of an earlier decode is left: the one signalled is this decode's.
    setPictureDecodeLimits(pictureDecodeLimits());
    const int lost = decodersLost();
    pid_t signalled = 0;
    {
        const OutsideSignal outside(row.signal);
        row.reader.show(path, row.picture.size);
        signalled = outside.signalled();
    }
    ASSERT_NE(signalled, 0) << "no decoder was signalled mid-decode";
    EXPECT_GT(decodersLost(), lost);
    errno = 0;
    const bool ended = ::kill(signalled, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(ended) << "the decoder signalled is ended";
    // Never left stopped behind this process, whatever failed.
    if (!ended)
        ::kill(signalled, SIGKILL);
}

std::string outsideNameOf(const ::testing::TestParamInfo<OutsideEnd>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ordinary, DecoderEndedFromOutside, ::testing::ValuesIn(kOutsideEnds), outsideNameOf);

}  // namespace
