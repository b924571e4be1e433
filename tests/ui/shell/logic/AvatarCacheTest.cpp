#include "ui/shell/logic/AvatarCache.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../PictureWaits.h"
#include "../ShellTestApp.h"
#include "foundation/PathUtil.h"
#include "support/TestPictures.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/PixmapRes.h"
#include "ui/shell/logic/Singleton.h"

namespace {

::testing::Environment* const app =
    ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>({}, [] {
        Singleton<AvatarCache>::destroyInstance();
        Singleton<PictureLoader>::destroyInstance();
    }));

// Only guards against a hang: every wait ends on the signal it waits for.
constexpr int kHangGuardMs = 120000;

// Waits until the spy has `count` signals.
void waitFor(QSignalSpy& spy, int count)
{
    while (spy.count() < count)
        ASSERT_TRUE(spy.wait(kHangGuardMs)) << "waiting for signal " << count;
}

class RecordingListener : public AvatarListener {
public:
    void updateAvatar(int uid, QImage* image) override
    {
        uids.push_back(uid);
        images.push_back(image);
    }
    std::vector<int> uids;
    std::vector<QImage*> images;
};

class AvatarCacheTest : public ::testing::Test {
protected:
    std::string picture(const char* name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QString path = folder.filePath(name);
        image.save(path);
        return path.toStdString();
    }
    // The entry of `uid` once the picture getAvatar asked for from `file` has come.
    QImage& loaded(int uid, const std::string& file)
    {
        QSignalSpy spy(&cache, &AvatarCache::avatarLoaded);
        cache.getAvatar(uid, file);
        waitFor(spy, 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), uid);
        return cache.getAvatar(uid, "");
    }
    // setAvatar, waited on until it tells.
    void set(int uid, const std::string& file)
    {
        QSignalSpy spy(&cache, &AvatarCache::avatarChanged);
        cache.setAvatar(uid, file);
        waitFor(spy, 1);
    }

    QTemporaryDir folder;
    AvatarCache cache;
};

TEST_F(AvatarCacheTest, TheDefaultPicturesComeFromTheResourceFiles)
{
    EXPECT_FALSE(cache.defaultAvatar().isNull());
    EXPECT_FALSE(cache.groupAvatar().isNull());
    EXPECT_FALSE(cache.bulletinAvatar().isNull());
}

TEST_F(AvatarCacheTest, PicturesOfAnySizeAreCachedAt36By36)
{
    const QSize sizes[] = {{10, 10}, {300, 40}, {36, 36}, {1, 500}};
    int uid = 1;
    for (QSize size : sizes) {
        std::string file = picture("p.png", size, Qt::red);
        EXPECT_EQ(loaded(uid++, file).size(), QSize(36, 36)) << size.width() << "x" << size.height();
    }
}

TEST_F(AvatarCacheTest, AnExistingEntryIgnoresTheFileUntilSetAvatar)
{
    QImage& empty = cache.getAvatar(7, "");
    EXPECT_TRUE(empty.isNull());
    std::string file = picture("seven.png", {50, 50}, Qt::blue);
    EXPECT_TRUE(cache.getAvatar(7, file).isNull());

    RecordingListener listener;
    setAvatarListener(&listener);
    set(7, file);
    EXPECT_FALSE(cache.getAvatar(7, "").isNull());
    // A failed reload keeps the picture the entry had.
    set(7, folder.filePath("missing.png").toStdString());
    EXPECT_EQ(cache.getAvatar(7, "").pixelColor(0, 0), QColor(Qt::blue));
    setAvatarListener(nullptr);
    ASSERT_EQ(listener.uids, (std::vector<int>{7, 7}));
    EXPECT_EQ(listener.images[0], &cache.getAvatar(7, ""));
}

// A face set anew while its last file is still on its way: the cache tells
// and keeps the file set last, whichever answer comes first.
TEST_F(AvatarCacheTest, AFaceSetAnewTellsOnlyItsLastFile)
{
    const std::string first = picture("first.png", {50, 50}, Qt::red);
    const std::string last = picture("last.png", {50, 50}, Qt::green);
    QSignalSpy changed(&cache, &AvatarCache::avatarChanged);
    cache.setAvatar(9, first);
    cache.setAvatar(9, last);
    waitFor(changed, 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 9);
    EXPECT_EQ(changed.at(0).at(1).toString(), QString::fromStdString(last));
    EXPECT_EQ(cache.getAvatar(9, "").pixelColor(0, 0), QColor(Qt::green));
}

// A picture bomb is refused from its header: the cache keeps no picture
// for it, or the one it had, and the process grows by a few MB at most.
TEST_F(AvatarCacheTest, APictureLargerThanAFaceIsNeverDecoded)
{
    namespace pics = lumo::testing;
    const struct {
        const char* name;
        std::string bytes;
    } bombs[] = {
        {"bomb.png", pics::pngPicture(pics::kBombSide, pics::kBombSide)},
        {"bomb.jpg", pics::jpegPicture(pics::kBombSide, pics::kBombSide)},
        {"bomb.gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)},
    };
    const std::string kept = picture("kept.png", {50, 50}, Qt::blue);
    int uid = 100;
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = folder.filePath(bomb.name).toStdString();
        ASSERT_TRUE(writeFileBytes(path, bomb.bytes.data(), bomb.bytes.size()));
        const long long before = pics::residentBytes();
        EXPECT_TRUE(loaded(uid++, path).isNull());
        loaded(uid, kept);
        set(uid, path);
        EXPECT_EQ(cache.getAvatar(uid++, "").pixelColor(0, 0), QColor(Qt::blue)) << "the picture it had stays";
        const long long grown = pics::residentBytes() - before;
        std::printf("[ figures  ] avatar cache: %s of %zu bytes refused; resident memory grew by %lld KB\n", bomb.name,
                    bomb.bytes.size(), grown / 1024);
        EXPECT_LT(grown, 8LL * 1024 * 1024);
    }
    // A large face is read at the size it is drawn.
    const std::string large = folder.filePath("large.png").toStdString();
    const std::string bytes = pics::pngPicture(2000, 1000);
    ASSERT_TRUE(writeFileBytes(large, bytes.data(), bytes.size()));
    EXPECT_EQ(loaded(uid, large).size(), QSize(36, 36));
}

// A face is decoded once, at the size it is drawn: the windows that ask for
// him again, draw him or show him under another entry with the same file
// share that decode.
TEST_F(AvatarCacheTest, AFaceIsDecodedOnceAtItsDrawnSize)
{
    const std::string file = picture("once.png", {512, 512}, Qt::green);
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    QSignalSpy arrived(&cache, &AvatarCache::avatarLoaded);
    for (int uid : {501, 502, 501, 503, 502})
        cache.getAvatar(uid, file);
    waitFor(arrived, 3);
    QImage canvas(200, 200, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    for (int round = 0; round < 10; ++round) {
        for (int uid : {501, 502, 503})
            cache.drawAvatar(&painter, round * 4, uid - 500, cache.getAvatar(uid, file));
    }
    painter.end();
    QCoreApplication::processEvents();
    ASSERT_EQ(shelltest::decodesOf(decoded, QString::fromStdString(file)), 1);
    for (const QList<QVariant>& signal : decoded) {
        if (signal.at(0).toString() != QString::fromStdString(file))
            continue;
        EXPECT_EQ(signal.at(1).toSize(), QSize(36, 36));
        EXPECT_EQ(signal.at(2).value<QImage>().size(), QSize(36, 36));
    }
    for (int uid : {501, 502, 503})
        EXPECT_EQ(cache.getAvatar(uid, "").pixelColor(10, 10), QColor(Qt::green)) << uid;
}

// A small file that holds far more than its pixels could need (a megabyte
// of empty JPEG comments, or of one-byte GIF sub-blocks) is refused from
// its header: decoded, it would hold the window thread for seconds to minutes.
TEST_F(AvatarCacheTest, AnOvergrownPictureIsNeverDecoded)
{
    namespace pics = lumo::testing;
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"comments.jpg", pics::jpegOfEmptyComments(100, 100, 262144)},
        {"sub-blocks.gif", pics::gifOfOneByteSubBlocks(100, 100, 524288)},
    };
    const std::string kept = picture("kept.png", {50, 50}, Qt::blue);
    int uid = 200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.filePath(row.name).toStdString();
        ASSERT_TRUE(writeFileBytes(path, row.bytes.data(), row.bytes.size()));
        EXPECT_TRUE(loaded(uid++, path).isNull());
        loaded(uid, kept);
        set(uid, path);
        EXPECT_EQ(cache.getAvatar(uid++, "").pixelColor(0, 0), QColor(Qt::blue)) << "the picture it had stays";
    }
}

struct GreyCase {
    QColor source;
    int grey;
};

TEST(GreyCopy, TheIndexIsTheGreenComponent)
{
    const GreyCase cases[] = {
        {QColor(0, 255, 0), 255},
        {QColor(255, 0, 0), 0},
        {QColor(0, 0, 255), 0},
        {QColor(10, 128, 30), 128},
    };
    for (const GreyCase& c : cases) {
        QImage source(2, 3, QImage::Format_ARGB32);
        source.fill(c.source);
        QImage grey = AvatarCache::greyCopy(source);
        EXPECT_EQ(grey.format(), QImage::Format_Indexed8);
        EXPECT_EQ(grey.size(), QSize(2, 3));
        EXPECT_EQ(grey.pixelColor(1, 2), QColor(c.grey, c.grey, c.grey)) << c.source.name().toStdString();
    }
}

TEST_F(AvatarCacheTest, AvatarsAreInColourOnlyWhileSignedInToChat)
{
    createCurrentUser();
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const std::pair<int, QColor> states[] = {{0, Qt::red}, {2, Qt::black}, {-1, Qt::black}};
    for (const auto& s : states) {
        currentUser->setNetState(s.first);
        QImage canvas(4, 4, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        cache.drawAvatar(&painter, 0, 0, red);
        painter.end();
        EXPECT_EQ(canvas.pixelColor(2, 2), s.second) << "netState " << s.first;
    }
    destroyCurrentUser();
}

TEST(AvatarCacheSingleton, TheNextCacheAfterDestroyIsEmpty)
{
    Singleton<AvatarCache>::getInstance(true)->getAvatar(3, "");
    Singleton<AvatarCache>::destroyInstance();
    AvatarCache* fresh = Singleton<AvatarCache>::getInstance(true);
    // A new uid entry: loading from a file shows the entry did not exist.
    QTemporaryDir folder;
    QImage image(5, 5, QImage::Format_ARGB32);
    image.fill(Qt::green);
    image.save(folder.filePath("g.png"));
    QSignalSpy arrived(fresh, &AvatarCache::avatarLoaded);
    fresh->getAvatar(3, folder.filePath("g.png").toStdString());
    waitFor(arrived, 1);
    EXPECT_FALSE(fresh->getAvatar(3, "").isNull());
}

TEST(PixmapResTest, IdsOneToElevenAreLoadedAndOthersAreAbsent)
{
    PixmapRes table;
    ASSERT_NE(table.find(0), nullptr);
    EXPECT_TRUE(table.find(0)->isNull());
    EXPECT_EQ(table.find(1), nullptr);
    table.load();
    for (int id = 1; id <= 11; ++id) {
        ASSERT_NE(table.find(id), nullptr) << id;
        EXPECT_FALSE(table.find(id)->isNull()) << id;
    }
    EXPECT_EQ(table.find(12), nullptr);
}

}  // namespace
