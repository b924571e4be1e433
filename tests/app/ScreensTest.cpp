#include <QButtonGroup>
#include <QDir>
#include <QImageReader>
#include <QScreen>
#include <QSignalSpy>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QListWidget>
#include <QTreeWidget>

#include <cstdlib>

#include "StackWindowFixture.h"
#include "app/AppPanelLists.h"
#include "app/MainPain.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/widgets/AddFriendWnd.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "foundation/PathUtil.h"
#include "prosody/ProsodyServer.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/QuitAppTipWnd.h"
#include "ui/shell/widgets/WeatherInfo.h"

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
    ASSERT_TRUE(waitUntil([&] { return panel()->accountList()->count() == 2; }));
    window->resize(300, 640);
    waitUntil([] { return false; }, 300);
    const QString folder = screensFolder();
    ASSERT_TRUE(window->grab().save(folder + "/signin-panel.png"));
    panel()->findChild<QComboBox*>("cbxAccount")->showPopup();
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(panel()->accountList()->window()->grab().save(folder + "/signin-accounts.png"));
    panel()->findChild<QComboBox*>("cbxAccount")->hidePopup();

    // The waiting animation's frames side by side.
    QImageReader wait(QStringLiteral(":/images/LoginPanel/wait.gif"));
    ASSERT_TRUE(wait.canRead());
    EXPECT_EQ(wait.imageCount(), 12);
    QImage strip(32 * 12, 32, QImage::Format_ARGB32);
    strip.fill(QColor(234, 242, 250));
    QPainter painter(&strip);
    for (int i = 0; i < 12 && wait.canRead(); ++i)
        painter.drawImage(i * 32, 0, wait.read());
    painter.end();
    ASSERT_TRUE(strip.save(folder + "/signin-wait-frames.png"));

    part<QLineEdit>("editPwd")->setText(QString::fromStdString(first().password));
    part<QPushButton>("btnLogin")->click();
    ASSERT_TRUE(waitMainPanel());
    // A message from the friend fills the session list.
    lumo::testing::ProsodyServer& chat = stack.chat();
    ASSERT_TRUE(chat.pushStanza("<message type='chat' id='shot-1' from='" + chat.jid(std::to_string(second().uid)) +
                                "/pc' to='" + chat.jid(std::to_string(first().uid)) +
                                "'><body>下午三点开会</body></message>"));
    auto* sessions = window->mainPanel()->findChild<QListWidget*>("listSession");
    ASSERT_TRUE(sessions);
    ASSERT_TRUE(waitUntil([&] { return sessions->count() > 0; }));
    waitUntil([&] { return false; }, 1500);  // profile, avatars and weather arrive
    ASSERT_TRUE(window->grab().save(folder + "/main-panel.png"));

    // The other two lists: the organisation tree and the friends.
    auto* tabs = window->mainPanel()->findChild<QButtonGroup*>("mainTabBar");
    ASSERT_TRUE(tabs);
    tabs->button(-3)->click();
    auto* orgs = window->mainPanel()->findChild<QTreeWidget*>("treeOrg");
    ASSERT_TRUE(orgs && orgs->topLevelItemCount() > 0);
    dynamic_cast<AppPanelLists*>(mainPanelLists())->orgTree()->openRow(orgs->topLevelItem(0));
    waitUntil([&] { return false; }, 300);
    ASSERT_TRUE(window->grab().save(folder + "/main-panel-orgs.png"));
    tabs->button(-4)->click();
    // The friend's row selected.
    auto* friends = window->mainPanel()->findChild<QTreeWidget*>("treeFriend");
    ASSERT_TRUE(friends && friends->topLevelItemCount() == 3 && friends->topLevelItem(2)->childCount() > 0);
    friends->setCurrentItem(friends->topLevelItem(2)->child(0));
    waitUntil([&] { return false; }, 300);
    ASSERT_TRUE(window->grab().save(folder + "/main-panel-friends.png"));

    // The add-friend window after the panel has opened the organisation:
    // its own tree opened at the same organisation.
    window->mainPanel()->on_btnAddFriend_clicked();
    auto* addFriend = Singleton<AddFriendWnd>::getInstance(false);
    ASSERT_TRUE(addFriend);
    QTreeWidget* addTree = addFriend->orgTree().treeWidget();
    ASSERT_TRUE(addTree && addTree->topLevelItemCount() > 0);
    addFriend->orgTree().openRow(addTree->topLevelItem(0));
    EXPECT_GT(addTree->topLevelItem(0)->childCount(), 0);
    waitUntil([&] { return false; }, 300);
    ASSERT_TRUE(addFriend->grab().save(folder + "/add-friend-after-panel-orgs.png"));
    addFriend->close();

    // The search page: the friend found by name.
    window->mainPanel()->searchBar()->setText(QString::fromStdString(second().name));
    waitUntil([&] { return false; }, 300);
    ASSERT_TRUE(window->grab().save(folder + "/main-panel-search.png"));
    window->mainPanel()->searchBar()->setText(QString());

    // The screen itself rather than a grab: a chat window with its emoticon
    // pop-up open, as the display shows translucent windows.
    ASSERT_TRUE(contactsWindows());
    contactsWindows()->openSingleChat(std::to_string(second().uid), 0);
    BaseChatWnd* talk = BaseChatWnd::findChatWnd(std::to_string(second().uid));
    ASSERT_TRUE(talk);
    talk->move(40, 40);
    waitUntil([&] { return false; }, 300);

    // 图片 with a picture over the bound: the box that says why, on the screen.
    lumo::testing::TempDir pictures;
    const std::string bomb = pictures.file("huge.png");
    const std::string bytes = lumo::testing::pngPicture(lumo::testing::kBombSide, lumo::testing::kBombSide);
    ASSERT_TRUE(writeFileBytes(bomb, bytes.data(), bytes.size()));
    int boxes = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible() && box->isActiveWindow()) {
                if (boxes++ == 0 && QGuiApplication::primaryScreen())
                    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/screen-chat-picture-too-large.png");
                box->findChild<QPushButton*>("btnOK")->click();
            }
        }
    });
    answer.start(600);
    QSignalSpy settled(talk->input(), &ChatTextEdit::pictureSettled);
    talk->choosePicture(QString::fromStdString(bomb));
    ASSERT_TRUE(settled.wait(120000));
    EXPECT_FALSE(settled.at(0).at(1).toBool());
    answer.stop();
    EXPECT_EQ(boxes, 1);

    emit talk->findChild<QPushButton*>("btnFace")->pressed();
    waitUntil([&] { return false; }, 600);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(folder + "/screen-chat-emoticons.png");

    // The own profile card.
    BaseInfoWnd* card = PersonalInfoWidget::openCard();
    ASSERT_TRUE(card);
    waitUntil([&] { return false; }, 300);
    ASSERT_TRUE(card->grab().save(folder + "/profile-card.png"));
    card->close();

    // The close prompt (关闭提示) opens over the panel, here at the screen's right.
    talk->close();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window->move(area.right() - window->frameGeometry().width() - 40, area.top());
    waitUntil([&] { return false; }, 300);
    EXPECT_FALSE(window->close());
    QuitAppTipWnd* prompt = Singleton<QuitAppTipWnd>::getInstance(false);
    ASSERT_TRUE(prompt);
    waitUntil([&] { return false; }, 600);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/screen-close-prompt.png");
    EXPECT_LE((prompt->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 1);
    prompt->close();
}

// The screen with the weather popup beside the main panel, the panel at the
// screen's left and at its right, and the skin window opened at its button
// with the panel at the screen's right edge.
TEST_F(Screens, WeatherPopupAndSkinWindowBesideThePanel)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    MainPain* mainPanel = window->mainPanel();
    WeatherInfo* weather = mainPanel->weatherInfo();
    ASSERT_TRUE(weather);
    const QString folder = screensFolder();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        bool atTheRight;
    } places[] = {{"screen-weather-panel-left.png", false}, {"screen-weather-panel-right.png", true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        weather->hide();
        const int x = place.atTheRight ? area.right() + 1 - window->frameGeometry().width() : area.left();
        window->move(x, area.top() + 60);
        waitUntil([] { return false; }, 300);
        // The popup shows once the weather has come.
        ASSERT_TRUE(waitUntil([&] {
            if (!weather->isVisible())
                mainPanel->slotShowWeatherWnd();
            return weather->isVisible();
        }));
        weather->slotMouseEnter();
        waitUntil([] { return false; }, 600);  // its slide ends
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + place.name);
        EXPECT_TRUE(area.contains(weather->frameGeometry()));
    }
    weather->hide();

    auto* skinButton = window->findChild<QPushButton*>("btnSkin");
    ASSERT_TRUE(skinButton);
    skinButton->click();
    QWidget* skin = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("ChangeSkinWnd") && w->isVisible())
                skin = w;
        }
        return skin != nullptr;
    }));
    waitUntil([] { return false; }, 600);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/screen-skin-panel-right.png");
    ASSERT_TRUE(skin->grab().save(folder + "/skin-window.png"));
    EXPECT_TRUE(area.contains(skin->frameGeometry()));
    skin->close();
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
