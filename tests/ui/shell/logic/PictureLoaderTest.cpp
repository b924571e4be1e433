#include "ui/shell/logic/PictureLoader.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "../ShellTestApp.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureDecoders.h"
#include "support/HostilePictures.h"
#include "support/TestPictures.h"

namespace {

namespace pics = lumo::testing;

::testing::Environment* const app =
    ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>());

// Only guards against a hang: every wait ends on the signal it waits for.
constexpr int kHangGuardMs = 120000;

class PictureLoaderTest : public ::testing::Test {
protected:
    QString write(const char* name, const std::string& bytes)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(writeFileBytes(path.toStdString(), bytes.data(), bytes.size()));
        return path;
    }
    QString picture(const char* name, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        const QString path = folder.filePath(name);
        image.save(path);
        return path;
    }

    QTemporaryDir folder;
};

struct Answered {
    bool called = false;
    QImage picture;
    QThread* thread = nullptr;
};

// Every picture is decoded on a worker thread and answered on the window
// thread, at the size asked for, or refused as a null picture.
TEST_F(PictureLoaderTest, PicturesAreDecodedOffTheWindowThreadAndAnsweredOnIt)
{
    const struct {
        const char* name;
        QString path;
        QSize drawn;
        QSize expected;  // invalid: refused
    } rows[] = {
        {"ordinary, read at the size drawn", picture("wide.png", {400, 200}), {100, 100}, {100, 50}},
        {"smaller than drawn, read whole", picture("small.png", {20, 30}), {100, 100}, {20, 30}},
        {"bomb", write("bomb.png", pics::pngPicture(pics::kBombSide, pics::kBombSide)), {36, 36}, {}},
        {"overgrown", write("comments.jpg", pics::jpegOfEmptyComments(100, 100, 262144)), {36, 36}, {}},
        {"no picture", write("text.png", "just some text, no picture at all"), {36, 36}, {}},
        {"missing", folder.filePath("missing.png"), {36, 36}, {}},
    };
    PictureLoader loader;
    std::mutex lock;
    std::vector<QThread*> decodeThreads;
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader,
        [&](const QString&, const QSize&) {
            std::lock_guard<std::mutex> guard(lock);
            decodeThreads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    QObject asker;
    std::vector<Answered> answers(std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        loader.load(rows[i].path, kChatPictureBound, rows[i].drawn, Qt::KeepAspectRatio, &asker,
                    [&answers, i](const QImage& picture) {
                        answers[i] = {true, picture, QThread::currentThread()};
                    });
    }
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    while (decoded.count() < int(std::size(rows)))
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    QCoreApplication::processEvents();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_TRUE(answers[i].called);
        EXPECT_EQ(answers[i].thread, QThread::currentThread());
        if (rows[i].expected.isValid())
            EXPECT_EQ(answers[i].picture.size(), rows[i].expected);
        else
            EXPECT_TRUE(answers[i].picture.isNull());
    }
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(decodeThreads.size(), std::size(rows));
    for (QThread* thread : decodeThreads)
        EXPECT_NE(thread, QThread::currentThread());
}

// Askers of the same picture at the same size share one decode; an asker
// deleted before the answer gets none, and a decode nobody waits for is
// dropped.
TEST_F(PictureLoaderTest, OneDecodeServesEveryAskerStillThere)
{
    const QString face = picture("face.png", {200, 200});
    const QString other = picture("other.png", {50, 50});
    const QString last = picture("last.png", {60, 60});
    // One worker, which takes every ask below in one batch.
    PictureLoader loader(1);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    // The worker holds at its first decode until every ask below is made.
    std::promise<void> asked;
    std::shared_future<void> allAsked = asked.get_future().share();
    std::atomic<int> started{0};
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader,
        [&started, allAsked](const QString&, const QSize&) {
            ++started;
            allAsked.wait();
        },
        Qt::DirectConnection);
    QObject first;
    QObject second;
    auto gone = std::make_unique<QObject>();
    auto goneAlone = std::make_unique<QObject>();
    int answers = 0;
    bool goneAnswered = false;
    const auto count = [&answers](const QImage& picture) { answers += picture.size() == QSize(36, 36) ? 1 : 100; };
    loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &first, count);
    loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &second, count);
    loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, gone.get(),
                [&goneAnswered](const QImage&) { goneAnswered = true; });
    loader.load(other, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, goneAlone.get(),
                [&goneAnswered](const QImage&) { goneAnswered = true; });
    gone.reset();
    goneAlone.reset();
    bool lastAnswered = false;
    loader.load(last, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &first,
                [&lastAnswered](const QImage&) { lastAnswered = true; });
    asked.set_value();
    // Each told as its decoder answers it, the cheapest first.
    while (!lastAnswered || answers < 2)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(goneAnswered);
    // The face and the last picture; the other was asked by nobody still there
    // when its turn came.
    ASSERT_EQ(decoded.count(), 2);
    EXPECT_EQ(QSet<QString>({decoded.at(0).at(0).toString(), decoded.at(1).at(0).toString()}),
              QSet<QString>({face, last}));
    EXPECT_EQ(started.load(), 2);
}

// Faces taken together are looked at one by one: a face whose asker went
// while the one before it in the same batch was being started is not decoded.
TEST_F(PictureLoaderTest, AFaceWhoseAskerWentDuringItsBatchIsNotDecoded)
{
    const QString holder = picture("holder.png", {40, 40});
    const QString face = picture("face.png", {48, 48});
    const QString other = picture("other.png", {50, 50});
    PictureLoader loader(1);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    // The first start holds the worker until the batch behind it is asked;
    // the second (the batch's first face) until the other face's asker went.
    std::promise<void> batchAsked;
    std::promise<void> askerGone;
    std::shared_future<void> gates[] = {batchAsked.get_future().share(), askerGone.get_future().share()};
    std::atomic<int> started{0};
    std::promise<void> faceStarted;
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader,
        [&](const QString&, const QSize&) {
            const int n = started++;
            if (n == 1)
                faceStarted.set_value();
            if (n < 2)
                gates[n].wait();
        },
        Qt::DirectConnection);
    QObject asker;
    auto goneAsker = std::make_unique<QObject>();
    bool goneAnswered = false;
    int answered = 0;
    loader.load(holder, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker,
                [&answered](const QImage&) { ++answered; });
    // The workers take what was asked once the asking event ends.
    while (started.load() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker,
                [&answered](const QImage&) { ++answered; });
    loader.load(other, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, goneAsker.get(),
                [&goneAnswered](const QImage&) { goneAnswered = true; });
    batchAsked.set_value();
    faceStarted.get_future().wait();
    goneAsker.reset();
    askerGone.set_value();
    while (answered < 2)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(goneAnswered);
    ASSERT_EQ(decoded.count(), 2);
    EXPECT_EQ(decoded.at(1).at(0).toString(), face);
    EXPECT_EQ(started.load(), 2);
}

// Faces that each end their decoder for what they cost hold up no face of
// their batch: an ordinary face asked after six of them (GIFs whose hidden
// frame does not fit the decoders' memory, cheaper than it by their
// headers) is answered once the second of them is refused, while the
// batch goes on with the rest.
TEST_F(PictureLoaderTest, AFaceIsAnsweredWhileItsBatchGoesOnPastCostlyFaces)
{
    const QString holder = picture("holder.png", {40, 40});
    std::vector<QString> costly;
    for (int i = 0; i < 6; ++i)
        costly.push_back(write(qPrintable(QString("costly%1.gif").arg(i)), pics::gifWithHiddenTallFrame()));
    const QString face = write("face.jpg", pics::ordinaryJpeg(QSize(100, 100)));
    PictureLoader loader(1);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    // The holder's start holds the worker until the batch behind it is asked.
    std::promise<void> batchAsked;
    const std::shared_future<void> gate = batchAsked.get_future().share();
    std::atomic<int> started{0};
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader,
        [&](const QString&, const QSize&) {
            if (started++ == 0)
                gate.wait();
        },
        Qt::DirectConnection);
    QObject asker;
    int answered = 0;
    const auto ask = [&](const QString& path) {
        loader.load(path, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker,
                    [&answered](const QImage&) { ++answered; });
    };
    ask(holder);
    // The workers take what was asked once the asking event ends.
    while (started.load() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    for (const QString& path : costly)
        ask(path);
    ask(face);
    batchAsked.set_value();
    while (answered < 8)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    ASSERT_EQ(decoded.count(), 8);
    // The holder; then the first costly face refused, alone; then the face,
    // with the costly one that ended the decoder that answered it.
    std::vector<QString> order;
    for (const QList<QVariant>& answer : decoded)
        order.push_back(answer.at(0).toString());
    EXPECT_EQ(order.front(), holder);
    EXPECT_LE(std::find(order.begin(), order.end(), face) - order.begin(), 3);
    for (int i = 0; i < decoded.count(); ++i) {
        const bool refused = decoded.at(i).at(0).toString().endsWith(".gif");
        EXPECT_EQ(decoded.at(i).at(2).value<QImage>().isNull(), refused) << i;
    }
}

// An ordinary face asked with a hundred costly faces (2048 x 2048 PNGs
// whose rows follow empty deflate blocks) is answered before any costly one
// is done: it waits neither for the rest of its batch nor for the costly
// ones under way beside it.
TEST_F(PictureLoaderTest, AnOrdinaryFaceAskedWithCostlyFacesIsAnsweredBeforeThem)
{
    const std::string costlyBytes = pics::pngPaddedWithEmptyDeflateBlocks(2048, 1u << 16);
    std::vector<QString> costly;
    for (int i = 0; i < 100; ++i)
        costly.push_back(write(qPrintable(QString("costly%1.png").arg(i)), costlyBytes));
    const QString face = write("face.png", pics::ordinaryPng(QSize(100, 100)));
    PictureLoader loader;
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    QObject asker;
    bool faceShown = false;
    // One event asks them all, as a list drawing its rows.
    for (int i = 0; i < int(costly.size()); ++i)
        loader.load(
            costly[size_t(i)], kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, [](const QImage&) {},
            QString("face:%1").arg(i));
    loader.load(
        face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker,
        [&faceShown](const QImage& picture) { faceShown = !picture.isNull(); }, "face:ordinary");
    while (std::none_of(decoded.begin(), decoded.end(),
                        [&](const QList<QVariant>& answer) { return answer.at(0).toString() == face; }))
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    EXPECT_EQ(decoded.front().at(0).toString(), face);
    QCoreApplication::processEvents();
    EXPECT_TRUE(faceShown);
}

// A header is read ahead of the decodes waiting, so a window sizes a
// picture's frame before a queue of faces has been read; what no decode of
// ours takes (no picture, beyond the bound) announces no size.
TEST_F(PictureLoaderTest, SizesAreReadAheadOfTheDecodesWaiting)
{
    const QString first = picture("first.png", {40, 40});
    const QString waiting = picture("waiting.png", {50, 50});
    const struct {
        const char* name;
        QString path;
        QSize announced;
    } rows[] = {
        {"ordinary", picture("wide.png", {700, 300}), {700, 300}},
        {"bomb", write("bomb.gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)), {}},
        {"no picture", write("text.png", "no picture"), {}},
    };
    PictureLoader loader(1);
    std::promise<void> asked;
    std::shared_future<void> allAsked = asked.get_future().share();
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader, [allAsked](const QString&, const QSize&) { allAsked.wait(); },
        Qt::DirectConnection);
    QObject asker;
    std::vector<std::string> order;
    loader.load(first, kChatPictureBound, {}, Qt::KeepAspectRatio, &asker,
                [&order](const QImage&) { order.push_back("first"); });
    loader.load(waiting, kChatPictureBound, {}, Qt::KeepAspectRatio, &asker,
                [&order](const QImage&) { order.push_back("waiting"); });
    std::vector<QSize> sizes(std::size(rows), QSize(-2, -2));
    for (size_t i = 0; i < std::size(rows); ++i) {
        loader.readSize(rows[i].path, kChatPictureBound, &asker, [&, i](const QSize& size) {
            sizes[i] = size;
            order.push_back(rows[i].name);
        });
    }
    asked.set_value();
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    while (decoded.count() < 2)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    QCoreApplication::processEvents();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.back(), "waiting") << "every size came before the decode that waited";
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(sizes[i], rows[i].announced) << rows[i].name;
}

// Holds every decode as it starts until released, and records the order
// they started in.
class HeldDecodes {
public:
    explicit HeldDecodes(PictureLoader& loader)
    {
        connection = QObject::connect(
            &loader, &PictureLoader::decodeStarted, &loader,
            [this](const QString& path, const QSize&) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    started.push_back(QFileInfo(path).baseName().toStdString());
                }
                startedOne.notify_all();
                held.wait();
            },
            Qt::DirectConnection);
    }
    ~HeldDecodes()
    {
        release();
        QObject::disconnect(connection);
    }
    void release()
    {
        if (!released) {
            released = true;
            gate.set_value();
        }
    }
    // Waits until `count` decodes have started.
    void waitForStarts(size_t count)
    {
        // The workers take what was asked once the asking event ends.
        QCoreApplication::processEvents();
        std::unique_lock<std::mutex> guard(lock);
        startedOne.wait(guard, [&] { return started.size() >= count; });
    }
    std::vector<std::string> order()
    {
        std::lock_guard<std::mutex> guard(lock);
        return started;
    }

private:
    std::promise<void> gate;
    std::shared_future<void> held = gate.get_future().share();
    bool released = false;
    QMetaObject::Connection connection;
    std::mutex lock;
    std::condition_variable startedOne;
    std::vector<std::string> started;
};

// A decode answered "not now" (no decoder free, its decoder died) is no
// answer: its askers hear nothing until the picture, decoded again once its
// rest is over, or at once when it is asked for again.
TEST_F(PictureLoaderTest, NotNowIsNoAnswerThePictureIsDecodedAgain)
{
    const struct {
        const char* name;
        int notNow;
        bool askedAgain;  // while it rests, which is far longer than the test
    } rows[] = {
        {"rests, then decoded again", 2, false},
        {"asked again while resting", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString face = picture("face.png", {200, 100});
        PictureLoader loader(1);
        loader.setRests(row.askedAgain ? 3600 * 1000 : 1, row.askedAgain ? 3600 * 1000 : 2);
        loader.answerNotNowAtNext(row.notNow);
        QSignalSpy resting(&loader, &PictureLoader::resting);
        QSignalSpy decoded(&loader, &PictureLoader::decoded);
        QObject asker;
        std::vector<QImage> answers;
        const auto keep = [&answers](const QImage& picture) { answers.push_back(picture); };
        loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, keep);
        if (row.askedAgain) {
            ASSERT_TRUE(resting.wait(kHangGuardMs));
            EXPECT_TRUE(answers.empty());
            loader.load(face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, keep);
        }
        while (decoded.isEmpty())
            ASSERT_TRUE(decoded.wait(kHangGuardMs));
        EXPECT_EQ(resting.count(), row.notNow);
        ASSERT_EQ(answers.size(), row.askedAgain ? 2u : 1u);
        for (const QImage& answer : answers)
            EXPECT_EQ(answer.size(), QSize(36, 36));
    }
}

// One source's pictures take turns with everybody else's, one each a round;
// a source whose picture was refused for what its decode cost comes after
// every other.
TEST_F(PictureLoaderTest, SourcesTakeTurnsAndACostlyOneWaits)
{
    const QString first = picture("first.png", {40, 40});
    std::vector<QString> many;
    for (const char* name : {"many1.png", "many2.png", "many3.png"})
        many.push_back(picture(name, {40, 40}));
    const QString face = picture("face.png", {40, 40});
    const QString other = picture("other.png", {40, 40});
    const QString costly = picture("costly.png", {40, 40});
    const QString costlyNext = picture("costlyNext.png", {40, 40});
    const QString afterCostly = picture("afterCostly.png", {40, 40});
    PictureLoader loader(1);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    QObject asker;
    const auto ask = [&](const QString& path, const QString& source) {
        loader.load(
            path, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, [](const QImage&) {}, source);
    };
    {
        // The one worker is held at the first picture while the rest are asked.
        HeldDecodes held(loader);
        ask(first, "window");
        held.waitForStarts(1);
        for (const QString& path : many)
            ask(path, "window");
        ask(face, "face:1");
        ask(other, "face:2");
        held.release();
        while (decoded.count() < 6)
            ASSERT_TRUE(decoded.wait(kHangGuardMs));
        EXPECT_EQ(held.order(), (std::vector<std::string>{"first", "many1", "face", "other", "many2", "many3"}))
            << "the window's first picture went alone, so the window came back first";
    }
    {
        HeldDecodes held(loader);
        misbehaveAtNextDecode(picturewire::Spins);
        ask(costly, "face:3");
        held.waitForStarts(1);
        ask(costlyNext, "face:3");
        ask(afterCostly, "face:4");
        held.release();
        while (decoded.count() < 9)
            ASSERT_TRUE(decoded.wait(kHangGuardMs));
        EXPECT_EQ(held.order(), (std::vector<std::string>{"costly", "afterCostly", "costlyNext"}));
        EXPECT_TRUE(decoded.at(6).at(2).value<QImage>().isNull()) << "the spinning decode is refused";
    }
}

// What a window shows now goes first: a face of a row a list draws, or a
// picture in sight of a chat view, asked behind 100 pictures not in sight
// is the next one decoded, whether they are of 100 people or of its own
// window. One that leaves sight waits its turn among the others again.
TEST_F(PictureLoaderTest, WhatIsInSightIsDecodedNext)
{
    std::vector<QString> notInSight;
    for (int i = 0; i < 100; ++i)
        notInSight.push_back(picture(qPrintable(QStringLiteral("hidden%1.png").arg(i)), {40, 40}));
    const QString first = picture("first.png", {40, 40});
    const QString shown = picture("shown.png", {40, 40});
    const struct {
        const char* name;
        QSize drawn;
        bool sourceEach;  // a source for each picture, as faces have
        bool toldFirst;   // in sight before it is asked
        bool leavesSight;
    } rows[] = {
        {"a face of a row drawn, behind 100 people's", {36, 36}, true, false, false},
        {"a chat picture in sight, behind 100 of its window's", {200, 200}, false, false, false},
        {"a picture asked once in sight", {200, 200}, false, true, false},
        {"a picture that left sight", {200, 200}, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PictureLoader loader(1);
        QSignalSpy decoded(&loader, &PictureLoader::decoded);
        QObject asker;
        QObject viewer;
        const auto ask = [&](const QString& path, const QString& source) {
            loader.load(
                path, kChatPictureBound, row.drawn, Qt::KeepAspectRatio, &asker, [](const QImage&) {}, source);
        };
        HeldDecodes held(loader);
        ask(first, "first");
        held.waitForStarts(1);
        if (row.toldFirst)
            loader.showNow(&viewer, {shown});
        for (int i = 0; i < 100; ++i)
            ask(notInSight[size_t(i)], row.sourceEach ? QStringLiteral("face:%1").arg(i) : QStringLiteral("window"));
        ask(shown, row.sourceEach ? QStringLiteral("face:shown") : QStringLiteral("window"));
        if (!row.toldFirst)
            loader.showNow(&viewer, {shown});
        if (row.leavesSight)
            loader.showNow(&viewer, {});
        held.release();
        while (decoded.count() < 102)
            ASSERT_TRUE(decoded.wait(kHangGuardMs));
        const std::vector<std::string> order = held.order();
        ASSERT_EQ(order.size(), 102u);
        EXPECT_EQ(order[0], "first");
        EXPECT_EQ(row.leavesSight ? order.back() : order[1], "shown");
    }
}

// A worker is kept for light pictures: a face asked behind heavy pictures
// is decoded while one of them is, not after them all.
TEST_F(PictureLoaderTest, AFaceIsNotHeldBehindHeavyPictures)
{
    std::vector<QString> heavy;
    for (const char* name : {"heavy1.png", "heavy2.png", "heavy3.png"})
        heavy.push_back(picture(name, {2100, 1100}));
    const QString face = picture("face.png", {100, 100});
    PictureLoader loader(2);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    QObject asker;
    HeldDecodes held(loader);
    for (const QString& path : heavy)
        loader.load(
            path, kChatPictureBound, {200, 200}, Qt::KeepAspectRatio, &asker, [](const QImage&) {}, "sender");
    loader.load(
        face, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, [](const QImage&) {}, "face:1");
    // Both workers are held in a decode: one heavy, and the face.
    held.waitForStarts(2);
    std::vector<std::string> started = held.order();
    std::sort(started.begin(), started.end());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "face");
    EXPECT_EQ(started[1].substr(0, 5), "heavy");
    held.release();
    while (decoded.count() < 4)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
}

// The heavy faces of a batch (pictures of over 2 million pixels drawn at
// 36 x 36) are each taken at a turn of their own, those a list shows once
// it has asked them first: the second face in sight is decoded while the
// first is still under way, not after it, and before the faces out of sight.
TEST_F(PictureLoaderTest, HeavyFacesOfABatchAreTakenAloneThoseInSightFirst)
{
    const QString first = picture("first.png", {40, 40});
    const QString shown[] = {picture("shown1.png", {2100, 1100}), picture("shown2.png", {2100, 1100})};
    const QString hidden[] = {picture("hidden1.png", {2100, 1100}), picture("hidden2.png", {2100, 1100})};
    const QString last = picture("last.png", {40, 40});
    PictureLoader loader(3);
    QSignalSpy decoded(&loader, &PictureLoader::decoded);
    std::mutex lock;
    std::condition_variable changed;
    bool lastStarted = false;
    bool inSightTold = false;
    std::vector<std::string> heavyStarts;
    std::set<std::string> answered;
    bool heldUntilTheOtherCame = false;
    QObject::connect(&loader, &PictureLoader::decoded, &loader, [&](const QString& path, const QSize&, const QImage&) {
        std::lock_guard<std::mutex> guard(lock);
        answered.insert(QFileInfo(path).baseName().toStdString());
        changed.notify_all();
    });
    QObject::connect(
        &loader, &PictureLoader::decodeStarted, &loader,
        [&](const QString& path, const QSize&) {
            const std::string name = QFileInfo(path).baseName().toStdString();
            std::unique_lock<std::mutex> guard(lock);
            // The batch's last face waits until the rows in sight are told, as
            // a list draws its rows once it has asked their faces.
            if (name == "last") {
                lastStarted = true;
                changed.wait(guard, [&] { return inSightTold; });
                return;
            }
            if (name == "first")
                return;
            heavyStarts.push_back(name);
            if (heavyStarts.size() > 1)
                return;
            // The first heavy face is under way until the other one in sight
            // is answered; the wait's limit only ends a hang.
            const std::string other = name == "shown1" ? "shown2" : "shown1";
            heldUntilTheOtherCame = changed.wait_for(guard, std::chrono::milliseconds(kHangGuardMs),
                                                     [&] { return answered.count(other) > 0; });
        },
        Qt::DirectConnection);
    QObject asker;
    QObject list;
    int source = 0;
    for (const QString& path : {first, hidden[0], shown[0], hidden[1], shown[1], last})
        loader.load(
            path, kFacePictureBound, {36, 36}, Qt::IgnoreAspectRatio, &asker, [](const QImage&) {},
            QStringLiteral("face:%1").arg(source++));
    // The workers take the faces as one batch once the asking event ends.
    for (bool started = false; !started;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::lock_guard<std::mutex> guard(lock);
        started = lastStarted;
    }
    loader.showNow(&list, {shown[0], shown[1]});
    {
        std::lock_guard<std::mutex> guard(lock);
        inSightTold = true;
    }
    changed.notify_all();
    while (decoded.count() < 6)
        ASSERT_TRUE(decoded.wait(kHangGuardMs));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(heavyStarts.size(), 4u);
    EXPECT_TRUE(heldUntilTheOtherCame);
    EXPECT_EQ(std::set<std::string>(heavyStarts.begin(), heavyStarts.begin() + 2),
              (std::set<std::string>{"shown1", "shown2"}));
}

}  // namespace

TEST(PictureFrameTest, FramesOfOneSizeAreOneImageDrawnAsAPaleBox)
{
    struct Case {
        const char* name;
        QSize size;
        QSize made;
    };
    for (const Case& c : {Case{"photo", QSize(720, 540), QSize(720, 540)}, Case{"line", QSize(300, 1), QSize(300, 1)},
                          Case{"empty", QSize(0, 0), QSize(1, 1)}}) {
        SCOPED_TRACE(c.name);
        const QImage first = pictureFrame(c.size);
        const QImage again = pictureFrame(c.size);
        ASSERT_EQ(first.size(), c.made);
        EXPECT_EQ(first.constBits(), again.constBits());
        EXPECT_FALSE(first.hasAlphaChannel());
        if (c.made.width() > 2 && c.made.height() > 2) {
            EXPECT_EQ(first.pixel(0, 0), qRgb(0xd8, 0xd8, 0xd8));
            EXPECT_EQ(first.pixel(c.made.width() / 2, c.made.height() / 2), qRgb(0xf2, 0xf2, 0xf2));
        }
    }
    // One changed by its holder leaves the next one of its size as it was.
    QImage changed = pictureFrame(QSize(40, 30));
    changed.fill(Qt::black);
    EXPECT_EQ(pictureFrame(QSize(40, 30)).pixel(20, 15), qRgb(0xf2, 0xf2, 0xf2));
    // Another size is another image.
    EXPECT_NE(pictureFrame(QSize(41, 30)).constBits(), pictureFrame(QSize(40, 30)).constBits());
}
