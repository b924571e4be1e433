#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ClientTestSupport.h"
#include "app/InstanceGuard.h"
#include "app/MainWidget.h"
#include "app/StartUp.h"
#include "directory/CmsTestServer.h"
#include "foundation/CSMd5.h"
#include "prosody/ProsodyServer.h"
#include "stack/LocalStack.h"
#include "support/TcpSockets.h"
#include "ui/shell/widgets/LumoTrayIcon.h"
#include "ui/signin/widgets/Login.h"

// Start-up: the upgrade answer decides between handing over to the updater
// and the sign-in window.
namespace {

using namespace clienttest;

struct UpgradeCase {
    const char* name;
    int critical;
    int patch;     // of 1.6.x; the client is 1.6.3
    bool refused;  // the directory server cannot be reached
    bool handsOver;
    bool hasUpdater = true;
};

// Google Test prints the case into the listed name; without this it would
// print the raw bytes, a pointer among them, and the name would change with
// every build.
void PrintTo(const UpgradeCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartUp : public ::testing::TestWithParam<UpgradeCase> {};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_P(StartUp, UpgradeAnswerHandsOverOrShowsTheSignInWindow)
{
    const UpgradeCase& c = GetParam();
    lumo::testing::CmsTestServer directory;
    directory.fixture().upgrade["critical"] = c.critical;
    directory.fixture().upgrade["major"] = 1;
    directory.fixture().upgrade["minor"] = 6;
    directory.fixture().upgrade.removeMember("Patch");
    directory.fixture().upgrade["patch"] = c.patch;
    setenv("LUMO_CMS_URL", (c.refused ? lumo::testing::CmsTestServer::refusedUrl() : directory.url()).c_str(), 1);
    setenv("LUMO_CA_FILE", directory.caFile().c_str(), 1);

    InstallFolder install;
    // The updater notes the user it runs as.
    if (c.hasUpdater)
        install.writeUpdater(
            "id -u > \"$(dirname \"$0\")/ran.part\"\n"
            "mv \"$(dirname \"$0\")/ran.part\" \"$(dirname \"$0\")/ran\"\n");
    // Another client of this user, as the engine finds it.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    CSLMWork* engine = CSLMWork::GetInstance();
    engine->Upgrade().SetProcessLister([other](std::list<uint32_t>& ids) {
        ids.push_back(static_cast<uint32_t>(::getpid()));
        ids.push_back(static_cast<uint32_t>(other));
        return true;
    });
    engine->SetInstallDir(install.path());

    bool sawWindow = false;
    bool webEngineLoaded = true;
    bool ffmpegLoaded = true;
    bool multimediaLoaded = true;
    bool dbusLoaded = true;
    QRect geometry;
    QString title;
    QTimer::singleShot(0, [&] {
        MainWidget* window = LumoApp::mainWidget();
        sawWindow = window && window->isVisible() && window->loginPanel();
        // The organisation web pages bring the web engine when they open,
        // the first voice conversion FFmpeg, the first sound Qt Multimedia,
        // the first file shown in its folder Qt D-Bus.
        const std::string maps = readText("/proc/self/maps");
        webEngineLoaded = maps.find("libQt5WebEngine") != std::string::npos;
        ffmpegLoaded = maps.find("libavformat") != std::string::npos;
        multimediaLoaded = maps.find("libQt5Multimedia") != std::string::npos;
        dbusLoaded = maps.find("libQt5DBus") != std::string::npos;
        if (window) {
            geometry = window->frameGeometry();
            title = window->windowTitle();
        }
        QCoreApplication::quit();
    });
    const int exitCode = runLumo(*LumoAppEnvironment::instance());
    EXPECT_EQ(exitCode, 0);

    if (c.handsOver) {
        EXPECT_FALSE(sawWindow) << "no window before the hand-over";
        ASSERT_TRUE(waitUntil([&] { return !readText(install.file("ran")).empty(); }));
        const std::string ran = readText(install.file("ran"));
        EXPECT_EQ(ran, std::to_string(::getuid()) + "\n") << "the updater runs as this user";
        int status = 0;
        EXPECT_EQ(waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the other client was ended";
    } else {
        EXPECT_TRUE(sawWindow);
        EXPECT_FALSE(webEngineLoaded) << "the sign-in window comes up without the web engine";
        EXPECT_FALSE(ffmpegLoaded) << "nor FFmpeg";
        EXPECT_FALSE(multimediaLoaded) << "nor Qt Multimedia";
        EXPECT_FALSE(dbusLoaded) << "nor Qt D-Bus";
        EXPECT_EQ(title, "Lumo");
        EXPECT_GE(geometry.width(), 280);
        EXPECT_GE(geometry.height(), 600);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(geometry.x(), screen.right() + 1 - 360) << "top right";
        EXPECT_EQ(geometry.y(), 10);
        EXPECT_TRUE(readText(install.file("ran")).empty()) << "no updater";
        EXPECT_EQ(::kill(other, 0), 0) << "the other client goes on";
        ::kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StartUp,
                         ::testing::Values(UpgradeCase{"Forced", 1, 4, false, true},
                                           UpgradeCase{"Optional", 0, 4, false, true},
                                           UpgradeCase{"Current", 0, 3, false, false},
                                           UpgradeCase{"QueryFailed", 0, 4, true, false},
                                           UpgradeCase{"OtherFlag", 5, 4, false, false},
                                           // Without an updater to hand over to, this client runs.
                                           UpgradeCase{"ForcedWithoutUpdater", 1, 4, false, false, false}),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) { return info.param.name; });

// The main window is built while the upgrade answer is awaited: until the
// answer says carry on, neither the window nor the tray icon shows, and the
// window goes without showing when it says otherwise.
TEST(StartUpWindows, NothingShowsBeforeTheUpgradeAnswer)
{
    InstallFolder install;
    startEngine(install);
    for (const bool carryOn : {false, true}) {
        MainWidget* built = nullptr;
        bool shownBefore = true;
        bool trayBefore = true;
        if (carryOn)
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        const int exitCode = LumoAppEnvironment::instance()->run([&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* main = qobject_cast<MainWidget*>(window))
                    built = main;
            }
            shownBefore = built && built->isVisible();
            trayBefore = built && built->tray()->isVisible();
            EXPECT_EQ(LumoApp::mainWidget(), nullptr) << "not yet the running window";
            return carryOn;
        });
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(built) << "built before the answer";
        EXPECT_FALSE(shownBefore);
        EXPECT_FALSE(trayBefore);
    }
    const QWidgetList left = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](QWidget* w) { return qobject_cast<MainWidget*>(w); }))
        << "each run's window goes with it";
}

// Every handler a window names after a child and a signal finds its
// signal: a start prints no connectSlotsByName warning.
QStringList* startWarnings = nullptr;

void keepSlotWarnings(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (startWarnings && text.contains(QLatin1String("connectSlotsByName")))
        startWarnings->append(text);
}

// The web pages' library loads long after the application exists, so what
// Qt WebEngine needs first is set as the application is made; run as root, as
// here, its pages go without Chromium's sandbox, which would end the program.
TEST(StartUpWindows, TheWebPagesCanOpenLaterEvenAsRoot)
{
    ASSERT_TRUE(QCoreApplication::instance());
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    if (geteuid() == 0) {
        EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    }
}

TEST(StartUpWindows, TheSignInWindowBindsEveryHandlerByName)
{
    InstallFolder install;
    startEngine(install);
    QStringList warnings;
    startWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(keepSlotWarnings);
    auto* window = new MainWidget;
    window->show();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    startWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();

    // The handler that forgets a remembered password when the number changes.
    Login* panel = window->loginPanel();
    ASSERT_TRUE(panel);
    auto* password = panel->findChild<QLineEdit*>("editPwd");
    password->setText("remembered");
    panel->findChild<QComboBox*>("cbxAccount")->setEditText("13800000001");
    EXPECT_TRUE(password->text().isEmpty());
    delete window;
}

// A second start on the same profile finds the first, which comes forward.
TEST(StartUpWindows, ASecondStartOnTheProfileAsksTheFirstToComeForward)
{
    const QString key = QStringLiteral("lumo-test-%1").arg(::getpid());
    InstanceGuard first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy forward(&first, &InstanceGuard::activateRequested);
    {
        InstanceGuard second(key);
        EXPECT_FALSE(second.claim()) << "the first runs";
    }
    ASSERT_TRUE(forward.wait(10000) || forward.size() == 1);
    EXPECT_EQ(forward.size(), 1);

    InstanceGuard other(key + QStringLiteral("-other"));
    EXPECT_TRUE(other.claim()) << "another profile runs a client of its own";
}

// The socket is this user's only and goes with its client; one left by a
// killed client is taken over; only the one request brings the window.
TEST(StartUpWindows, TheInstanceSocketIsPrivateTakenOverWhenStaleAndAnswersOnlyItsRequest)
{
    const QString key = QStringLiteral("lumo-test-%1").arg(::getpid());
    const QByteArray file = QFile::encodeName(QDir::temp().filePath(key));
    // A socket file nobody listens on, as a killed client leaves it.
    ::unlink(file.constData());
    ASSERT_EQ(::mknod(file.constData(), S_IFSOCK | 0600, 0), 0);

    auto guard = std::make_unique<InstanceGuard>(key);
    ASSERT_TRUE(guard->claim()) << "the stale file is no client";
    struct stat info {};
    ASSERT_EQ(::stat(file.constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << "no access for others";

    QSignalSpy forward(guard.get(), &InstanceGuard::activateRequested);
    // Each peer sends `first`, then after a pause `rest`.
    struct Request {
        const char* name;
        QByteArray first;
        QByteArray rest;
        bool brings;
    };
    const Request requests[] = {
        {"another word", "hide\n", "", false},
        {"no line end", QByteArray(100, 'x'), "", false},
        {"in two pieces", "sh", "ow\n", true},
    };
    for (const Request& r : requests) {
        forward.clear();
        QLocalSocket peer;
        peer.connectToServer(key);
        ASSERT_TRUE(peer.waitForConnected(5000)) << r.name;
        peer.write(r.first);
        peer.flush();
        if (!r.rest.isEmpty()) {
            waitUntil([] { return false; }, 100);
            peer.write(r.rest);
            peer.flush();
        }
        waitUntil([&] { return !forward.isEmpty(); }, r.brings ? 10000 : 500);
        EXPECT_EQ(forward.size(), r.brings ? 1 : 0) << r.name;
    }

    guard.reset();
    EXPECT_NE(::access(file.constData(), F_OK), 0) << "the socket file goes with its client";
}

// The program itself, ended by a signal or by losing its display.
class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("LUMO_TEST_BINARY_DIR");
        ASSERT_TRUE(build) << "run through ctest";
        program = QString::fromLocal8Bit(build) + "/src/app/Lumo";
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        // The profile's documents folder, and the instance key it gives.
        const QByteArray saved = qgetenv("XDG_DOCUMENTS_DIR");
        qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(documents.path()));
        key = InstanceGuard::profileKey();
        if (saved.isNull())
            qunsetenv("XDG_DOCUMENTS_DIR");
        else
            qputenv("XDG_DOCUMENTS_DIR", saved);
    }

    // Starts the program and waits until it answers on its instance socket.
    bool start(const QString& platform, const QString& display = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString(documents.path()));
        env.insert("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        // No session bus, and none started: with a display but no bus address,
        // libdbus forks a bus launcher from its own thread, and in a sanitizer
        // build that child can hang before it runs anything, taking the
        // program's start with it.
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + documents.path() + "/no-bus"));
        // Without the stack nothing answers: the upgrade check fails at once.
        if (!stackRuns)
            env.insert("LUMO_CMS_URL", QString::fromStdString(lumo::testing::CmsTestServer::refusedUrl()));
        // A crash is what this looks for; leaks are other tests' concern.
        // The report is printed unsymbolised: a thread's report at the end
        // was cut short by the program's exit while the symboliser ran. Its
        // frames name the file and offset: addr2line -f -C -i -e <file> <offset>.
        env.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:symbolize=0");
        client.setProcessEnvironment(env);
        client.start(program, QStringList());
        if (!client.waitForStarted(30000))
            return false;
        return waitUntil(
                   [&] {
                       QLocalSocket probe;
                       probe.connectToServer(key);
                       return probe.waitForConnected(200) || client.state() == QProcess::NotRunning;
                   },
                   60000) &&
               client.state() == QProcess::Running;
    }

    // The program ended by itself, without a crash or a sanitizer report.
    void expectCleanEnd(int code)
    {
        ASSERT_TRUE(client.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(client.exitCode(), code) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error") ||
                     errors.contains("Segmentation"))
            << errors.toStdString();
    }

    // The first demo account signed in once on the profile with automatic
    // sign-in, by this process's own client, which then ends: the program
    // started next signs in by itself.
    void rememberAutomaticSignIn()
    {
        qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(documents.path()));
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        stack.exportSettings();
        stackRuns = true;
        InstallFolder install;
        ASSERT_TRUE(startEngine(install)->IsInitialised());
        auto* window = new MainWidget;
        window->show();
        Login* panel = window->loginPanel();
        ASSERT_TRUE(panel);
        panel->findChild<QComboBox*>("cbxAccount")->setEditText(QString::fromStdString(mobile()));
        panel->findChild<QLineEdit*>("editPwd")->setText(QString::fromStdString(stack.accounts()[0].password));
        panel->findChild<QCheckBox*>("chkAutoLogin")->setChecked(true);
        panel->findChild<QPushButton*>("btnLogin")->click();
        ASSERT_TRUE(waitUntil([&] { return window->mainPanel() != nullptr; }));
        delete window;  // signs out as the program's end does
        stopEngine();
    }

    const std::string& mobile() const { return stack.accounts()[0].mobile; }

    // The program holds the account's sign-in lock: it is signed in.
    bool childSignedIn() const
    {
        std::string name = mobile();
        md5HexLower(name);
        const std::string path = documents.path() + "/Lumo/sys/lock/" + name + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);  // also lets go of the lock when this probe took it
        return held;
    }

    // The program has a connection to the chat server open: its chat
    // sign-in is under way, or done.
    bool childTalksToChat()
    {
        const std::set<std::string> own = lumo::testing::socketInodesOf(client.processId());
        for (const lumo::testing::TcpSocket& socket : lumo::testing::tcpSockets()) {
            if (socket.state == "01" && lumo::testing::onPort(socket.remote, stack.chat().port()) &&
                own.count(socket.inode) > 0)
                return true;
        }
        return false;
    }

    // Every im.db of the profile passes SQLite's own check.
    void expectStoresIntact() const
    {
        int checked = 0;
        QDirIterator it(QString::fromStdString(documents.path()), {"im.db"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* check = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") << path.toStdString();
            sqlite3_finalize(check);
            sqlite3_close(db);
            ++checked;
        }
        EXPECT_GT(checked, 0) << "the signed-in account has its message store";
    }

    // A display of its own for the program, which the test can take away.
    bool startDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return false;
        int number = 100 + ::getpid() % 800;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        display = QStringLiteral(":%1").arg(number);
        server.start(xvfb, {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        return server.waitForStarted(30000) &&
               waitUntil([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); });
    }
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(30000);
        }
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(30000);
        }
    }

    lumo::testing::TempDir documents;
    lumo::testing::LocalStack stack;
    bool stackRuns = false;
    QString program;
    QString key;
    QString display;
    QProcess server;
    QProcess client;
};

TEST_F(ProgramEnd, ASignalEndsTheProgramAsItsQuitDoes)
{
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(start("offscreen")) << client.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(client.processId()), number);
        expectCleanEnd(0);
    }
}

TEST_F(ProgramEnd, ALostDisplayEndsTheProgramWithoutACrash)
{
    if (!startDisplay())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(start("xcb", display)) << client.readAllStandardError().toStdString();
    // The display goes once the window is up: one lost while the window is
    // still being made takes the system's GL library down with it.
    EXPECT_TRUE(waitUntil(
        [&] {
            QProcess probe;
            probe.start("xwininfo", {"-display", display, "-name", "Lumo"});
            return probe.waitForFinished(5000) && probe.exitCode() == 0 &&
                   probe.readAllStandardOutput().contains("IsViewable");
        },
        60000));
    server.kill();
    server.waitForFinished(30000);
    expectCleanEnd(1);
}

// Signing in, with the engine's threads busy: a signal signs out and ends the
// program, and a lost display ends it; the message store stays whole. The
// chat client's own thread ends before the program does: left in its TLS
// handshake, it read what the process's exit had freed.
TEST_F(ProgramEnd, SignedInTheProgramEndsCleanlyAndItsStoreStaysWhole)
{
    rememberAutomaticSignIn();
    if (HasFatalFailure())
        return;
    const struct {
        const char* when;
        std::function<bool()> reached;
    } moments[] = {
        {"the account's lock taken", [&] { return childSignedIn(); }},
        {"the chat connection open", [&] { return childTalksToChat(); }},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.when);
        ASSERT_TRUE(start("offscreen")) << client.readAllStandardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return moment.reached() || client.state() != QProcess::Running; }))
            << client.readAllStandardError().toStdString();
        ASSERT_EQ(client.state(), QProcess::Running) << client.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(client.processId()), SIGINT);
        expectCleanEnd(0);
        EXPECT_FALSE(childSignedIn()) << "signed out";
        expectStoresIntact();
    }

    if (!startDisplay())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(start("xcb", display)) << client.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return childSignedIn() || client.state() != QProcess::Running; }));
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAllStandardError().toStdString();
    server.kill();
    server.waitForFinished(30000);
    expectCleanEnd(1);
    expectStoresIntact();
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
