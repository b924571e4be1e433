#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ClientTestSupport.h"
#include "app/MainWidget.h"
#include "app/StartUp.h"
#include "directory/CmsTestServer.h"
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
    QRect geometry;
    QString title;
    QTimer::singleShot(0, [&] {
        MainWidget* window = LumoApp::mainWidget();
        sawWindow = window && window->isVisible() && window->loginPanel();
        // The organisation web pages bring the web engine when they open.
        webEngineLoaded = readText("/proc/self/maps").find("libQt5WebEngine") != std::string::npos;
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
        ASSERT_TRUE(waitUntil([&] { return !readText(install.file("ran")).empty(); }, 30000));
        const std::string ran = readText(install.file("ran"));
        EXPECT_EQ(ran, std::to_string(::getuid()) + "\n") << "the updater runs as this user";
        int status = 0;
        EXPECT_EQ(waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the other client was ended";
    } else {
        EXPECT_TRUE(sawWindow);
        EXPECT_FALSE(webEngineLoaded) << "the sign-in window comes up without the web engine";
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

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
