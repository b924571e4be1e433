#include <QDir>
#include <QListWidget>

#include <cstdlib>

#include "StackWindowFixture.h"

// Pictures of the main window for a person to look at: the sign-in panel
// with two remembered accounts, and the main panel after signing in. They go
// to $LUMO_SCREENS_DIR, else <build>/screenshots.
namespace {

using namespace clienttest;

QString screensFolder()
{
    const char* chosen = std::getenv("LUMO_SCREENS_DIR");
    const char* build = std::getenv("LUMO_TEST_BINARY_DIR");
    const QString folder =
        chosen ? QString::fromLocal8Bit(chosen) : QString::fromLocal8Bit(build ? build : ".") + "/screenshots";
    QDir().mkpath(folder);
    return folder;
}

class Screens : public StackWindow {};

TEST_F(Screens, SignInPanelAndMainPanel)
{
    // Two accounts sign in on this machine, one after the other.
    for (const auto* account : {&second(), &first()}) {
        signIn(account->mobile, account->password);
        ASSERT_TRUE(waitMainPanel());
        window->slotSwitchUser();
        ASSERT_TRUE(panel());
    }
    ASSERT_EQ(panel()->accountList()->count(), 2);
    window->resize(300, 640);
    waitUntil([] { return false; }, 300);
    const QString folder = screensFolder();
    ASSERT_TRUE(window->grab().save(folder + "/signin-panel.png"));
    panel()->findChild<QComboBox*>("cbxAccount")->showPopup();
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(panel()->accountList()->window()->grab().save(folder + "/signin-accounts.png"));
    panel()->findChild<QComboBox*>("cbxAccount")->hidePopup();

    part<QLineEdit>("editPwd")->setText(QString::fromStdString(first().password));
    part<QPushButton>("btnLogin")->click();
    ASSERT_TRUE(waitMainPanel());
    waitUntil([&] { return false; }, 1500);  // profile and weather arrive
    ASSERT_TRUE(window->grab().save(folder + "/main-panel.png"));
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
