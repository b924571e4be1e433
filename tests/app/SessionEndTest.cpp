#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <csignal>
#include <functional>
#include <string>

#include "StackWindowFixture.h"
#include "app/CleanExit.h"
#include "app/MainPain.h"
#include "records/MsgType.h"
#include "records/RoomInfo.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/LumoTrayIcon.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/MsgRemindWnd.h"
#include "ui/shell/widgets/QuitAppTipWnd.h"

// Ending a session from the main window while a chat window holds a file
// the peer offered and a room window is open: 切换用户 and 退出 ask once,
// before anything closes; 取消 leaves everything as it was; whatever closes
// the windows afterwards (the sign-out, the program's end, a signal) asks
// nothing and touches no window already gone; and no window of the account
// reaches the next one.
namespace {

using namespace clienttest;

const char kQuestion[] = "如果关闭窗口，将会终止文件传输。是否关闭窗口？";

// Watches for question boxes while events run and answers each one with
// its button, or hands it to `onAsked` instead.
class QuestionWatch {
public:
    explicit QuestionWatch(const char* answerButton) : button(QString::fromLatin1(answerButton))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }

    QStringList asked;
    std::function<void(MsgBox*)> onAsked;

private:
    void look()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<MsgBox*>(w);
            if (!box || !box->isVisible() || seen.contains(box))
                continue;
            seen << box;
            auto* text = box->findChild<QLabel*>("text");
            asked << (text ? text->text() : QString());
            if (onAsked)
                onAsked(box);
            else if (auto* answer = box->findChild<QPushButton*>(button))
                answer->click();
        }
    }

    QString button;
    QTimer timer;
    QList<QPointer<MsgBox>> seen;
};

class SessionEnd : public StackWindow {
protected:
    void SetUp() override
    {
        StackWindow::SetUp();
        if (HasFatalFailure())
            return;
        signIn(first().mobile, first().password);
        ASSERT_TRUE(waitMainPanel());
        ASSERT_TRUE(contactsWindows());
    }

    std::string peer() const { return std::to_string(second().uid); }

    // The conversation with the second account, with a file it offered and
    // nobody accepted yet.
    SimpleChatWnd* openWithFileWaiting()
    {
        contactsWindows()->openSingleChat(peer(), 0);
        auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer()));
        if (!chat)
            return nullptr;
        MsgInfo offer;
        offer.msgid = "offer-1";
        offer.msgtype = MSG_SINGLE_FILE_RECV;
        offer.fromuid = peer();
        offer.filedown = 0;
        offer.filename = "合同.pdf";
        offer.filetransid = "T1";
        offer.filehostport = "127.0.0.1:9";
        offer.filesizevalue = 1234;
        chat->appendMessage(&offer);
        return chat->hasTransfers() ? chat : nullptr;
    }

    GroupChatWnd* openRoom()
    {
        RoomInfo room;
        room.roomid = "r-plan";
        room.roomname = "项目组";
        room.roomtype = ROOMTYPE_GROUP;
        contactsWindows()->openGroupChat(room);
        return GroupChatWnd::find("r-plan");
    }

    QAction* trayExit() const
    {
        for (QAction* action : window->tray()->mainContextMenu()->actions()) {
            if (action->text() == QString::fromUtf8("退出"))
                return action;
        }
        return nullptr;
    }

    // Runs the program's event loop with `act` as its first turn: what it
    // returns, or -1 when nothing ended it within a minute. Unless `endsItself`,
    // a turn after `act` that finds the loop still running ends it with 7.
    static int runLoop(const std::function<void()>& act, bool endsItself = false)
    {
        QTimer goesOn;
        goesOn.setSingleShot(true);
        QObject::connect(&goesOn, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        QTimer::singleShot(0, &goesOn, [act, endsItself, &goesOn] {
            act();
            if (!endsItself)
                goesOn.start(0);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        guard.start(60000);
        return QCoreApplication::exec();
    }

    // The main window goes as at the end of LumoApp::run.
    void endProgram()
    {
        delete window;
        window = nullptr;
    }

    static int openChatWindows()
    {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<BaseChatWnd*>(w) != nullptr;
        return open;
    }
};

TEST_F(SessionEnd, SwitchUserAsksOnceCancelKeepsTheSessionAndNoWindowReachesTheNextAccount)
{
    QPointer<SimpleChatWnd> chat = openWithFileWaiting();
    ASSERT_TRUE(chat);
    QPointer<GroupChatWnd> room = openRoom();
    ASSERT_TRUE(room);
    RoomInfo unread;
    unread.roomid = peer();
    unread.roomname = second().name;
    unread.roomtype = ROOMTYPE_SINGLE;
    Singleton<MsgRemindWnd>::getInstance(true)->addRemind(unread, QImage(), true);

    {
        SCOPED_TRACE("取消");
        QuestionWatch cancel("btnCancel");
        window->slotSwitchUser();
        EXPECT_EQ(cancel.asked, QStringList{QString::fromUtf8(kQuestion)});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window->mainPanel()) << "the main panel stays";
        EXPECT_FALSE(panel());
        EXPECT_TRUE(engine->IsSignedIn());
        EXPECT_EQ(currentUser->netState(), 0);
        EXPECT_EQ(currentUser->userInfo().phone, first().mobile);
        ASSERT_TRUE(chat && room) << "no window closed";
        EXPECT_TRUE(chat->isVisible() && room->isVisible());
        EXPECT_EQ(chat->transferRecords().size(), 1u) << "the file still waits";
        EXPECT_TRUE(Singleton<MsgRemindWnd>::getInstance(false));
    }
    {
        SCOPED_TRACE("确定");
        QuestionWatch agree("btnOK");
        window->slotSwitchUser();
        EXPECT_EQ(agree.asked, QStringList{QString::fromUtf8(kQuestion)});
        ASSERT_TRUE(panel());
        EXPECT_FALSE(engine->IsSignedIn());
        EXPECT_FALSE(chat && chat->isVisible());
        EXPECT_FALSE(room && room->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(chat);
        EXPECT_FALSE(room);
        EXPECT_FALSE(Singleton<MsgRemindWnd>::getInstance(false)) << "the reminders of the account went with it";
    }

    // The next account finds none of the first one's windows.
    QuestionWatch none("btnCancel");
    signIn(second().mobile, second().password);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(currentUser->userInfo().phone, second().mobile);
    EXPECT_EQ(openChatWindows(), 0);
    EXPECT_FALSE(BaseChatWnd::findChatWnd(peer()));
    EXPECT_FALSE(GroupChatWnd::find("r-plan"));
    EXPECT_TRUE(none.asked.isEmpty());
}

// Without a waiting file nothing is asked, and every window still goes.
TEST_F(SessionEnd, SwitchUserWithNothingWaitingAsksNothing)
{
    contactsWindows()->openSingleChat(peer(), 0);
    QPointer<BaseChatWnd> chat = BaseChatWnd::findChatWnd(peer());
    ASSERT_TRUE(chat);
    QPointer<GroupChatWnd> room = openRoom();
    ASSERT_TRUE(room);
    QuestionWatch watch("btnCancel");
    window->slotSwitchUser();
    ASSERT_TRUE(panel());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chat);
    EXPECT_FALSE(room);
    EXPECT_TRUE(watch.asked.isEmpty());
}

TEST_F(SessionEnd, QuitAsksOnceBeforeAnythingClosesAndTheEndAsksNothing)
{
    QPointer<SimpleChatWnd> chat = openWithFileWaiting();
    ASSERT_TRUE(chat);
    QPointer<GroupChatWnd> room = openRoom();
    ASSERT_TRUE(room);
    QAction* exit = trayExit();
    ASSERT_TRUE(exit);

    {
        SCOPED_TRACE("取消");
        QuestionWatch cancel("btnCancel");
        EXPECT_EQ(runLoop([exit] { exit->trigger(); }), 7) << "the program went on";
        EXPECT_EQ(cancel.asked, QStringList{QString::fromUtf8(kQuestion)});
        ASSERT_TRUE(chat && room) << "no window closed";
        EXPECT_TRUE(chat->isVisible() && room->isVisible());
        EXPECT_EQ(chat->transferRecords().size(), 1u);
        EXPECT_TRUE(engine->IsSignedIn());
    }
    {
        SCOPED_TRACE("the main window's own close, then 退出Lumo, then 取消");
        QuestionWatch cancel("btnCancel");
        EXPECT_EQ(runLoop([this] { window->slotProcessExit(true); }), 7);
        EXPECT_EQ(cancel.asked.size(), 1);
        EXPECT_TRUE(chat && room);
    }

    QuestionWatch agree("btnOK");
    EXPECT_EQ(runLoop([exit] { exit->trigger(); }), 0) << "the program quits";
    EXPECT_EQ(agree.asked, QStringList{QString::fromUtf8(kQuestion)});
    agree.asked.clear();
    endProgram();
    EXPECT_TRUE(agree.asked.isEmpty()) << "the teardown asked: " << agree.asked.join('|').toStdString();
    EXPECT_FALSE(chat && chat->isVisible());
    EXPECT_FALSE(room && room->isVisible());
    EXPECT_FALSE(engine->IsSignedIn());
}

// ✕, then 退出程序 and 确定 in the close prompt: the question about the file
// under way comes alone, the prompt gone from the screen while it asks.
TEST_F(SessionEnd, TheClosePromptIsGoneWhileTheFileQuestionAsks)
{
    QPointer<SimpleChatWnd> chat = openWithFileWaiting();
    ASSERT_TRUE(chat);
    EXPECT_FALSE(window->close());
    QPointer<QuitAppTipWnd> prompt = Singleton<QuitAppTipWnd>::getInstance(false);
    ASSERT_TRUE(prompt && prompt->isVisible());
    prompt->findChild<QRadioButton*>("btn_quit")->setChecked(true);

    QuestionWatch cancel("btnCancel");
    bool promptInSight = true;
    cancel.onAsked = [&](MsgBox* box) {
        promptInSight = prompt && prompt->isVisible();
        box->findChild<QPushButton*>("btnCancel")->click();
    };
    EXPECT_EQ(runLoop([prompt] { prompt->findChild<QPushButton*>("btn_OK")->click(); }), 7) << "the program went on";
    EXPECT_EQ(cancel.asked, QStringList{QString::fromUtf8(kQuestion)});
    EXPECT_FALSE(promptInSight);
    EXPECT_FALSE(prompt && prompt->isVisible());
    EXPECT_TRUE(chat && chat->isVisible());
    EXPECT_TRUE(engine->IsSignedIn());
}

// A signal (a desktop logging out) ends the program without a question,
// whether the program is at rest or 退出 is asking at that moment.
TEST_F(SessionEnd, ASignalEndsTheProgramWithoutAQuestion)
{
    QPointer<SimpleChatWnd> chat = openWithFileWaiting();
    ASSERT_TRUE(chat);
    QPointer<GroupChatWnd> room = openRoom();
    ASSERT_TRUE(room);
    CleanExit::install();

    QuestionWatch watch("btnCancel");
    EXPECT_EQ(runLoop([] { ::raise(SIGTERM); }, true), 0);
    EXPECT_TRUE(CleanExit::quitRequested());
    EXPECT_TRUE(watch.asked.isEmpty());
    endProgram();
    EXPECT_TRUE(watch.asked.isEmpty()) << "the teardown asked: " << watch.asked.join('|').toStdString();
    EXPECT_FALSE(chat && chat->isVisible());
    EXPECT_FALSE(room && room->isVisible());
    EXPECT_FALSE(engine->IsSignedIn());
}

TEST_F(SessionEnd, ASignalWhileQuitAsksEndsTheProgram)
{
    QPointer<SimpleChatWnd> chat = openWithFileWaiting();
    ASSERT_TRUE(chat);
    QPointer<GroupChatWnd> room = openRoom();
    ASSERT_TRUE(room);
    QAction* exit = trayExit();
    ASSERT_TRUE(exit);
    CleanExit::install();

    QuestionWatch watch("btnCancel");
    watch.onAsked = [](MsgBox*) { ::raise(SIGTERM); };
    EXPECT_EQ(runLoop([exit] { exit->trigger(); }), 0);
    EXPECT_EQ(watch.asked.size(), 1);
    watch.onAsked = nullptr;
    endProgram();
    EXPECT_EQ(watch.asked.size(), 1) << "the teardown asked again";
    EXPECT_FALSE(chat && chat->isVisible());
    EXPECT_FALSE(engine->IsSignedIn());
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
