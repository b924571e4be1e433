/*
 * Tests the updater's two progress bars, first with values passed in by hand, then in whole runs
 * of the Qt event loop. A finished download hides the first window, shows the second and starts
 * the installation; when that succeeds, the client is started and the program quits. The runs
 * block in the event loop, so timers set beforehand start the work, look at the windows or close
 * them, and a guard timer ends a run that hangs. One QApplication serves all the tests.
 */
#include "UpdaterFixtures.h"

#include "updater/http/CSHttpClient.h"
#include "updater/windows/CFileDown.h"
#include "updater/windows/CFileInstall.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace updatertest;

namespace {

class UpdaterWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Must be set before QApplication is made, since the platform plugin is chosen there;
        // offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static like the application itself, which is never deleted.
        static int argc = 1;
        static char name[] = "updater_windows";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        updater::CSHttpClient::GlobalInit();
    }
    void SetUp() override
    {
        // The install windows of earlier tests live on (they are never
        // deleted); one still shown would keep the program from ending when
        // this test's last window closes.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    }
    void TearDown() override { removeAppSet("Lumo"); }

    static std::vector<int> values(const QSignalSpy& spy)
    {
        std::vector<int> out;
        for (const QList<QVariant>& args : spy)
            out.push_back(args.at(0).toInt());
        return out;
    }

    TestCa ca;
};

TEST_F(UpdaterWindowsTest, BarsShowTheShareDoneAndOnlyAWholeOneEnds)
{
    // The share is rounded down: 999 of 1000 is 99.9 and shows 99, so 100 stands for a whole one
    // alone. Zero received, a total of zero or less, and more than the total leave the bar alone.
    struct Row {
        const char* name;
        int total;
        int now;
        int value;  // -1: the bar keeps its value
    } rows[] = {
        {"nothing received", 5000, 0, -1},      {"no length", 0, 10, -1}, {"negative length", -1, 10, -1},
        {"0.999 shows 99", 1000, 999, 99},      {"half", 5000, 2500, 50}, {"just past the total", 5000, 5001, -1},
        {"far past the total", 5000, 5200, -1},
    };
    Installation install(&ca);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CFileDown down(install.logic.get());
        CFileInstall* installWindow = down.installWindow();
        QSignalSpy downOver(&down, &CFileDown::downLoadOver);
        QSignalSpy installOver(installWindow, &CFileInstall::fileInstallOver);
        // 7 matches no expected share, so a bar that keeps its value can be told from one that was
        // set.
        down.setValue(7);
        installWindow->setValue(7);
        down.OnProgress(row.total, row.now);
        installWindow->OnProgress(row.total, row.now);
        EXPECT_EQ(down.value(), row.value < 0 ? 7 : row.value);
        EXPECT_EQ(installWindow->value(), row.value < 0 ? 7 : row.value);
        EXPECT_EQ(downOver.count(), 0);
        EXPECT_EQ(installOver.count(), 0);
    }

    // A whole one: the download hands over to the install window.
    CFileDown down(install.logic.get());
    QSignalSpy downOver(&down, &CFileDown::downLoadOver);
    down.show();
    // No event loop runs here, so the signal, the hiding and the showing must all have happened
    // when this call returns.
    down.OnProgress(5000, 5000);
    EXPECT_EQ(down.value(), 100);
    EXPECT_EQ(downOver.count(), 1);
    EXPECT_FALSE(down.isVisible());
    EXPECT_TRUE(down.installWindow()->isVisible());
    // Nothing was downloaded, so nothing is installed or started.
    EXPECT_EQ(down.installWindow()->value(), 0);
    EXPECT_TRUE(install.starts->paths.empty());
}

TEST_F(UpdaterWindowsTest, WindowsAreSmallTitledAndCornerAtTheScreenCentre)
{
    Installation install(&ca);
    CFileDown down(install.logic.get());
    down.show();
    moveToScreenCentre(&down);
    QRect screen = QGuiApplication::screens().first()->geometry();
    // The top left corner goes to the middle, not the window's own centre: on an 800 by 600 screen
    // the position is (400, 300).
    EXPECT_EQ(down.pos(), QPoint(screen.width() / 2, screen.height() / 2));
    EXPECT_EQ(down.size(), QSize(300, 30));
    EXPECT_EQ(down.windowTitle(), QString::fromUtf8("更新包下载"));
    EXPECT_EQ(down.installWindow()->size(), QSize(300, 30));
    EXPECT_EQ(down.installWindow()->windowTitle(), QString::fromUtf8("更新包安装"));
    EXPECT_FALSE(down.installWindow()->isVisible());
    EXPECT_EQ(down.value(), 0);

    down.setValue(42);
    QImage shot = down.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(300, 30));
    if (const char* dir = std::getenv("LUMO_TEST_BINARY_DIR"))
        shot.save(QString::fromUtf8(dir) + "/updater_progress.png");
}

// The whole run as the program makes it: a tick downloads with progress,
// the install window unpacks, the client is started and the program quits.
TEST_F(UpdaterWindowsTest, ARunDownloadsInstallsStartsTheClientAndQuits)
{
    Installation install(&ca);
    std::vector<ZipEntry> entries = goodPackageEntries();
    std::string noise(400000, '\0');
    // Varying bytes, so a lost or misplaced block shows in the comparison; the entry is stored
    // with method 0, which keeps the package above 400000 bytes.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    entries.push_back({"lumo-2.0/Rsc/big.bin", noise, 0, 0});
    std::string package = makeZip(entries);

    // The server sends the first half, then waits until the download bar has
    // shown it before sending the rest, so the bar is seen between 0 and 100.
    std::atomic<int> shown{0};
    TestHttpServer https(ca);
    https.server().Get(kPackagePath, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            res.set_content(package, "application/zip");
            return;
        }
        res.set_content_provider(package.size(), "application/zip",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     size_t half = package.size() / 2;
                                     if (offset == 0) {
                                         sink.write(package.data(), half);
                                         return true;
                                     }
                                     // Waits at most 400 times 50 ms, 20 seconds, then sends the
                                     // rest anyway: a bar that never moves fails the checks below
                                     // instead of holding the server.
                                     for (int i = 0; i < 400 && shown.load() == 0; ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     sink.write(package.data() + half, package.size() - half);
                                     return true;
                                 });
    });
    https.start();
    writeAppSet("Lumo", {{"updateurl", https.url(kPackagePath)}, {"updateversion", "2.0"}});

    CFileDown down(install.logic.get());
    QSignalSpy downValues(&down, &QProgressBar::valueChanged);
    QSignalSpy installValues(down.installWindow(), &QProgressBar::valueChanged);
    // Runs in the GUI thread while the handler waits in a server thread, hence the atomic. Only a
    // value part-way releases the handler.
    QObject::connect(&down, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && value < 100)
            shown = value;
    });
    down.show();
    // Runs once exec() has started; a quit asked for before that would not end the loop.
    QTimer::singleShot(0, &down, &CFileDown::getUpgradeInfoFun);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);

    std::vector<int> downloaded = values(downValues);
    ASSERT_GE(downloaded.size(), 2u);
    EXPECT_GT(downloaded.front(), 0);
    EXPECT_LT(downloaded.front(), 100);
    EXPECT_EQ(downloaded.back(), 100);
    EXPECT_TRUE(std::is_sorted(downloaded.begin(), downloaded.end()));
    std::vector<int> installedValues = values(installValues);
    // Six entries, five from goodPackageEntries and big.bin, with a step for each, rounded down:
    // 100 * 1 / 6 = 16, 100 * 2 / 6 = 33, up to 100.
    std::vector<int> expected = {16, 33, 50, 66, 83, 100};
    EXPECT_EQ(installedValues, expected);
    EXPECT_FALSE(down.isVisible());
    // Still visible after exec() returned, so the program quit by request and not because its last
    // window closed.
    EXPECT_TRUE(down.installWindow()->isVisible());
    EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
    EXPECT_EQ(readAll(install.folder + "/Rsc/big.bin"), noise);
    EXPECT_EQ(install.starts->paths, std::vector<std::string>{install.folder + "/Lumo"});
}

// A refused package ends the attempts: nothing is downloaded or unpacked
// again, the install window stays with the value it reached, and closing it
// ends the program with a failure status.
TEST_F(UpdaterWindowsTest, AFailedInstallationEndsTheAttemptsAndTheProgramFails)
{
    Installation install(&ca);
    auto before = install.installed();
    // The last entry climbs out of the top folder with "..". It follows a valid client file, so an
    // untouched installation shows that nothing was left in place by the refused package.
    PackageServer server(ca, Serve::Package,
                         makeZip({{"lumo-2.0/", ""}, {"lumo-2.0/Lumo", "new client"}, {"lumo-2.0/../x", "escaped"}}));
    writeAppSet("Lumo", {{"updateurl", server.url()}, {"updateversion", "2.0"}});

    bool attemptsStopped = false;
    bool installShown = false;
    QTimer watch;
    // runUpdater makes its own windows and returns only at the end, so the test looks them up from
    // a timer in the same event loop, once the logic reports the failure.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!install.logic->InstallFailed())
            return;
        watch.stop();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* down = qobject_cast<CFileDown*>(window)) {
                QTimer* attempts = down->findChild<QTimer*>();
                attemptsStopped = attempts && !attempts->isActive();
                installShown = down->installWindow()->isVisible() && !down->isVisible();
                down->installWindow()->close();
            }
        }
    });
    watch.start(50);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(60000);

    EXPECT_EQ(runUpdater(install.logic.get()), 1);
    EXPECT_TRUE(attemptsStopped);
    EXPECT_TRUE(installShown);
    EXPECT_EQ(install.installed(), before);
    EXPECT_TRUE(install.starts->paths.empty());
    EXPECT_TRUE(hasRecord(install.logText(), "StartUpgrade", "本地文件更新失败!"));
}

TEST_F(UpdaterWindowsTest, ClosingTheDownloadWindowEndsTheProgram)
{
    Installation install(&ca);
    CFileDown down(install.logic.get());
    down.show();
    // Closes the only visible window from inside the loop, where that ends exec() with 0; the
    // guard's 1 would mean that the loop went on.
    QTimer::singleShot(0, &down, &QWidget::close);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(install.starts->paths.empty());
}

}  // namespace
