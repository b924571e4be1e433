/*
 * Runs a SessionListUI on a plain list widget and checks its row order, unread counts, reminders
 * and sounds. Conversations start as a seeded vector read by loadSessions(); later messages go
 * straight to updateSession() or are emitted as events on the bridge, and those take effect once
 * the event loop runs. What the list asks of the contacts side and of the chat windows is logged
 * as strings by two doubles, so a test can compare a whole log, order included. Each test calls
 * loadSessions() first, because the rows that session() looks up exist only afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "engine/CMsgEvents.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/MsgRemindWnd.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

RoomInfo room(const std::string& id, int type, const std::string& name, const std::string& date, int unread = 0,
              int top = 0, int msgtype = 0, const std::string& text = "")
{
    RoomInfo r;
    r.roomid = id;
    r.roomtype = type;
    r.roomname = name;
    r.roomdate = date;
    r.unread = unread;
    r.ntop = top;
    r.roomsrv = id + "@conference.lumo.im";
    r.lastmsg.msgtype = msgtype;
    r.lastmsg.msgdata = text;
    return r;
}

// Gives each test a new list over the same five conversations. The question answerer, the reminder
// window and the current user belong to the process and not to the fixture object, so TearDown()
// has to reset them or they would carry over into the next test.
class SessionListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body; TearDown() still runs.
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        currentUser->setNetState(0);
        currentUser->userInfo().uid = "1001";
        currentUser->userInfo().jid = "1001@lumo.im";
        currentUser->setPresence(2);  // do not disturb: the sound is counted, never played
        // Only 2001 is pinned; the other four run from the newest date to the oldest. Unread
        // messages wait in r-dev (3), bulletin1 (1) and 2003 (12), which makes the three sounds
        // expected after loading. Types 2, 3 and 5 lead to the single, group and bulletin windows
        // in the double-click test.
        contacts.sessions = {room("2001", 2, "张伟", "2026-12-12 09:10:00", 0, 1, 0, "周末一起打球？"),
                             room("r-dev", 3, "研发部讨论组", "2026-12-12 11:20:00", 3, 0, 1, "版本今晚发布"),
                             room("2002", 2, "李娜", "2026-12-12 10:05:00", 0, 0, 2),
                             room("bulletin1", 5, "示例科技公告", "2026-12-11 17:00:00", 1, 0, 13, "元旦放假通知"),
                             room("2003", 2, "王芳", "2026-12-10 08:00:00", 12, 0, 44)};
        auto* layout = new QVBoxLayout(&host);
        list = new QListWidget(&host);
        list->setObjectName("listSession");
        layout->addWidget(list);
        host.resize(280, 420);
        // attach() is given the host and not the list, so the list must already be the host's
        // child, under its object name, by this point.
        sessions.attach(&host);
    }

    void TearDown() override
    {
        setQuestionAnswerer({});
        Singleton<MsgRemindWnd>::destroyInstance();
        destroyCurrentUser();
    }

    // Reads the ids back from the rows themselves, through the SESSIONSTRUCT pointer each item
    // holds under Qt::UserRole, so the result is the order on screen and not that of the seed. A
    // row without that pointer would crash here.
    std::vector<std::string> order()
    {
        std::vector<std::string> ids;
        for (int i = 0; i < list->count(); ++i)
            ids.push_back(list->item(i)->data(Qt::UserRole).value<SESSIONSTRUCT*>()->info->roomid);
        return ids;
    }

    // The point is in viewport coordinates, as visualItemRect() returns them. The id must have a
    // row, since the result of session() is dereferenced unchecked.
    QPoint rowPoint(const std::string& id) { return list->visualItemRect(sessions.session(id)->item).center(); }

    // Passing true creates the window if there is none, so a null entry() in a test means that the
    // conversation has no reminder, not that the window is absent.
    MsgRemindWnd* reminders() { return Singleton<MsgRemindWnd>::getInstance(true); }

    // The order of these members matters: contacts and bridge take the address of the demo engine,
    // and sessions that of the bridge. Destruction runs backwards, so the host and its list go
    // first, then sessions, then the bridge it was given, and the engine last.
    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    FakeContactsWindows windows;
    IMEventHandler bridge{&demo.engine};
    SessionListUI sessions{&bridge};
    QWidget host;
    QListWidget* list = nullptr;
};

TEST_F(SessionListTest, LoadingKeepsTheEnginesOrderAndRemindsEachUnreadConversation)
{
    sessions.loadSessions();
    EXPECT_EQ(order(), (std::vector<std::string>{"2001", "r-dev", "2002", "bulletin1", "2003"}));
    EXPECT_EQ(sessions.soundCount(), 3) << "one sound per conversation with unread messages";
    EXPECT_NE(reminders()->entry("r-dev"), nullptr);
    EXPECT_NE(reminders()->entry("2003"), nullptr);
    EXPECT_EQ(reminders()->entry("2002"), nullptr);
    EXPECT_EQ(sessions.session("2001")->timeText, QStringLiteral("09:10"));
    EXPECT_EQ(sessions.unreadCount("2003", false), 12);
    // The true flag asks for the conversation to be marked read as well. An unknown id yields 0
    // and sends no read request, which the empty call log below confirms.
    EXPECT_EQ(sessions.unreadCount("nope", true), 0);
    EXPECT_TRUE(contacts.calls.empty());
}

TEST_F(SessionListTest, MessagesMoveRowsBelowThePinnedOnesAndFollowTheReminderRules)
{
    sessions.loadSessions();
    // Loading has already sounded three times, so the checks below count from here.
    const int loadSounds = sessions.soundCount();

    // A pinned conversation updates in place.
    RoomInfo pinned = room("2001", 2, "张伟", "2026-12-12 12:00:00", 1, 0, 0, "好的");
    // The message carries pin 0 while the row has pin 1; the row's own value has to survive the
    // update, or 2001 would drop out of the pinned block.
    sessions.updateSession(pinned, false);
    EXPECT_EQ(order()[0], "2001");
    EXPECT_EQ(sessions.session("2001")->info->lastmsg.msgdata, "好的");
    EXPECT_EQ(sessions.session("2001")->info->ntop, 1) << "the row keeps its own pin";

    // An unpinned row already first among the unpinned stays; a lower one moves up.
    RoomInfo dev = room("r-dev", 3, "研发部讨论组", "2026-12-12 12:01:00", 4, 0, 1, "收到");
    sessions.updateSession(dev, false);
    EXPECT_EQ(order()[1], "r-dev");
    RoomInfo wang = room("2003", 2, "王芳", "2026-12-12 12:02:00", 13, 0, 0, "在吗");
    // 2003 goes from the last place to index 1, directly below pinned 2001, and pushes r-dev, 2002
    // and bulletin1 down by one each.
    sessions.updateSession(wang, false);
    EXPECT_EQ(order(), (std::vector<std::string>{"2001", "2003", "r-dev", "2002", "bulletin1"}));
    EXPECT_EQ(sessions.unreadCount("2003", false), 13);
    // One sound for each of the three updates, whatever unread count they carried (1, 4 and 13).
    EXPECT_EQ(sessions.soundCount(), loadSounds + 3);

    // An open chat window shows the message itself (it hears the bridge):
    // the list passes nothing on, and the badge and reminders stay.
    windows.open["2002"] = true;
    const size_t callsBefore = windows.calls.size();
    RoomInfo li = room("2002", 2, "李娜", "2026-12-12 12:03:00", 5, 0, 0, "文件收到了");
    // The message says 5 unread, yet the row stays at 0 because its window is marked open.
    sessions.updateSession(li, false);
    EXPECT_EQ(windows.calls.size(), callsBefore);
    EXPECT_EQ(sessions.unreadCount("2002", false), 0);
    EXPECT_EQ(reminders()->entry("2002"), nullptr);
    EXPECT_EQ(sessions.soundCount(), loadSounds + 4) << "the sound still plays";

    // A message the user sent moves the row without sound or reminder.
    RoomInfo mine = room("bulletin1", 5, "示例科技公告", "2026-12-12 12:04:00", 0, 0, 13, "已阅");
    // The second argument says that the user sent the message himself.
    sessions.updateSession(mine, true);
    EXPECT_EQ(order()[1], "bulletin1");
    EXPECT_EQ(sessions.soundCount(), loadSounds + 4);

    // A new conversation lands just below the pinned rows, reminded and sounded twice.
    RoomInfo fresh = room("2005", 2, "杨帆", "2026-12-12 12:05:00", 1, 0, 0, "新年快乐");
    sessions.updateSession(fresh, false);
    EXPECT_EQ(order()[1], "2005");
    EXPECT_NE(reminders()->entry("2005"), nullptr);
    // Two more than after the previous message, so with 3 from loading the total is now 9.
    EXPECT_EQ(sessions.soundCount(), loadSounds + 6);
}

// A message takes the sender's name when it arrives; a name the directory
// gives him before the message reaches the list is the one his row keeps.
TEST_F(SessionListTest, APersonsRowGoesByTheNameKnownForHimNotTheOneHisMessageCarried)
{
    sessions.loadSessions();
    struct Case {
        const char* what;
        RoomInfo message;
        const char* known;  // named since the message arrived; "" for nobody
        const char* shown;
    };
    // Every case has its own id, so none depends on the rows the others leave. The last one
    // registers a person's name under a room's id, to show that type 3 ignores it.
    const Case cases[] = {
        {"his row, named before his message came", room("2003", 2, "2003", "2026-12-12 12:00:00", 13), "王芳", "王芳"},
        {"a new conversation, named before it came", room("2006", 2, "2006", "2026-12-12 12:01:00", 1), "新同事",
         "新同事"},
        {"nobody knows him", room("2007", 2, "2007", "2026-12-12 12:02:00", 1), "", "2007"},
        {"a room goes by its own name", room("r-dev", 3, "研发部", "2026-12-12 12:03:00", 4), "张伟", "研发部"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.known) {
            contacts.shownNames[c.message.roomid] = c.known;
            // For 2003 the row exists when the name is announced; for 2006 it does not, so the
            // name has to be found again when updateSession() creates the row.
            sessions.followPersonNames({{c.message.roomid, c.known}});
        }
        RoomInfo message = c.message;
        sessions.updateSession(message, false);
        // Stops before the next line would dereference a null session.
        ASSERT_TRUE(sessions.session(c.message.roomid));
        EXPECT_EQ(sessions.session(c.message.roomid)->info->roomname, c.shown);
    }
}

TEST_F(SessionListTest, EngineEventsReachTheListThroughTheBridge)
{
    sessions.loadSessions();
    auto* chat = makeEvent<CMsgRoomChat>();
    chat->room = room("r-dev", 3, "研发部讨论组", "2026-12-12 13:00:00", 5, 0, 5);
    emit bridge.recvRoomChat(EventHold(chat));  // the queued call holds it until the slot has run
    auto* rename = makeEvent<CMsgSomeoneSetRoomName>();
    rename->roomid = "r-dev";
    rename->roomname = "发布小组";
    // Emitted after the chat event, which still carries the old name. The queued calls run in the
    // order they were emitted; the other way round, the message would put the old room name back.
    emit bridge.someoneSetRoomName(EventHold(rename));
    auto* jid = makeEvent<CMsgUpdateRoomJid>();
    jid->roomid = "r-dev";
    jid->roomsrv = "abc@conference.lumo.im";
    emit bridge.updateRoomJID(EventHold(jid));
    auto* transfer = makeEvent<CMsgFtInfo>();
    transfer->info.roomId = "2002";
    windows.open["2002"] = true;
    emit bridge.fileTransfering(EventHold(transfer));
    // The events emitted above reach the list only here. Just 2002 is marked open, so the jid line
    // in the log shows that an address change is passed on for r-dev without an open window.
    QCoreApplication::processEvents();

    EXPECT_EQ(sessions.unreadCount("r-dev", false), 5);
    EXPECT_EQ(sessions.session("r-dev")->info->roomname, "发布小组");
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"jid r-dev abc@conference.lumo.im", "transfer 2002"}));
}

TEST_F(SessionListTest, PinningGoesToTheTopAndUnpinningReturnsByLastActivity)
{
    sessions.loadSessions();
    list->setCurrentItem(sessions.session("2002")->item);
    // The slot works on the current row and toggles its pin: 2002 goes above 2001, which was
    // pinned earlier, and the second call below unpins 2001.
    sessions.slotTopSession();
    EXPECT_EQ(order(), (std::vector<std::string>{"2002", "2001", "r-dev", "bulletin1", "2003"}));
    list->setCurrentItem(sessions.session("2001")->item);
    sessions.slotTopSession();
    // 2001's last activity (09:10) comes after r-dev (11:20) and before the
    // 2002 entry, whose own place in the controller's list is third.
    EXPECT_EQ(order(), (std::vector<std::string>{"2002", "r-dev", "2001", "bulletin1", "2003"}));
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"top 2002 1", "top 2001 0"}));
}

TEST_F(SessionListTest, MenusByKindWithTheirPinLabel)
{
    sessions.loadSessions();
    // Flattens a menu into its labels, with "---" for a separator, so that one comparison covers
    // entries, order and grouping.
    auto texts = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
        return out;
    };
    QMenu* single = sessions.contextMenuFor(rowPoint("2001"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(texts(single),
              (std::vector<std::string>{"发送消息", "---", "查看资料", "---", "取消置顶会话", "删除会话"}));
    QMenu* group = sessions.contextMenuFor(rowPoint("r-dev"));
    EXPECT_EQ(texts(group), (std::vector<std::string>{"发送群消息", "---", "修改会话名称", "置顶会话", "删除会话",
                                                      "---", "退出该群"}));
    EXPECT_EQ(texts(sessions.contextMenuFor(rowPoint("bulletin1")))[0], "置顶公告");
    // The same row is asked twice, and the expected first label differs between the first and the
    // second menu, so these two lines cannot be swapped.
    EXPECT_EQ(texts(sessions.contextMenuFor(rowPoint("bulletin1")))[0], "置顶会话");
    EXPECT_EQ(sessions.contextMenuFor(QPoint(5, 400)), nullptr) << "no row there";
}

TEST_F(SessionListTest, ActionsOnTheCurrentRow)
{
    sessions.loadSessions();
    sessions.slotItemDoubleClicked(sessions.session("2002")->item);
    sessions.slotItemDoubleClicked(sessions.session("r-dev")->item);
    // Opening the bulletins also marks them read, which is the "read bulletin1" at the head of the
    // contacts log. The double clicks on 2002 and r-dev log no read.
    sessions.slotItemDoubleClicked(sessions.session("bulletin1")->item);
    EXPECT_EQ(sessions.unreadCount("bulletin1", false), 0);
    EXPECT_EQ(reminders()->entry("r-dev"), nullptr) << "the double click removes the reminder";

    list->setCurrentItem(sessions.session("r-dev")->item);
    // The windows double hands this back as the subject the user typed.
    windows.newSubject = "发布小组";
    sessions.slotModifySubject();
    EXPECT_EQ(sessions.session("r-dev")->info->roomname, "发布小组");

    // An answer of 2 is Cancel and 1 is OK. The expectations inside the callback check the wording
    // of the question while it is being asked.
    setQuestionAnswerer([](const QString& title, const QString& text) {
        EXPECT_EQ(title, QStringLiteral("提示"));
        EXPECT_EQ(text, QStringLiteral("您确定要退出该群吗？"));
        return 2;
    });
    sessions.slotExitRoom();
    EXPECT_NE(sessions.session("r-dev"), nullptr) << "Cancel keeps the room";
    // With the window marked open, leaving the room must also close it, hence "close r-dev" in the
    // windows log. The contacts log then has the exit, with the user's jid from SetUp(), followed
    // by the delete.
    windows.open["r-dev"] = true;
    setQuestionAnswerer([](const QString&, const QString&) { return 1; });
    sessions.slotExitRoom();
    EXPECT_EQ(sessions.session("r-dev"), nullptr);

    list->setCurrentItem(sessions.session("2003")->item);
    sessions.slotRemoveSession();
    EXPECT_EQ(sessions.session("2003"), nullptr);
    // Asking to mark a removed conversation read gives 0 and logs nothing: the log below ends with
    // "delete 2003".
    EXPECT_EQ(sessions.unreadCount("2003", true), 0);
    RoomInfo back = room("2003", 2, "王芳", "2026-12-12 14:00:00", 1, 0, 0, "还在吗");
    sessions.updateSession(back, false);
    EXPECT_NE(sessions.session("2003"), nullptr) << "the next message brings the conversation back";

    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"single 2002 0", "group r-dev", "bulletins bulletin1", "close r-dev"}));
    EXPECT_EQ(contacts.calls,
              (std::vector<std::string>{"read bulletin1", "subject r-dev@conference.lumo.im 发布小组",
                                        "exit r-dev@conference.lumo.im 1001@lumo.im", "delete r-dev", "delete 2003"}));
    EXPECT_EQ(sessions.unreadCount("2002", true), 0);
    EXPECT_EQ(contacts.calls.back(), "read 2002") << "marking reads also at 0";
}

TEST_F(SessionListTest, Screenshot)
{
    sessions.loadSessions();
    list->setCurrentItem(sessions.session("2002")->item);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(&host, "contacts_session_list"));
}

// Queues 600 messages before the loop runs once. The last round has i = 299, so both rows must end
// with the text numbered 299, and 2003 with 13 + 299 = 312 unread. In each round 2003 is sent
// after 2002, which is why it ends up above it.
TEST_F(SessionListTest, ABurstThroughTheBridgeLeavesEachRowWithItsLastTextAndTime)
{
    sessions.loadSessions();
    windows.open["2002"] = true;
    const int openUnread = sessions.unreadCount("2002", false);
    // Two conversations' texts interleaved, the date moving once halfway.
    for (int i = 0; i < 300; ++i) {
        const std::string date = i < 150 ? "2026-12-12 12:00:59" : "2026-12-12 12:01:00";
        for (const std::string& id : {std::string("2002"), std::string("2003")}) {
            auto* chat = makeEvent<CMsgSingleChat>();
            chat->room =
                room(id, 2, id == "2002" ? "李娜" : "王芳", date, 13 + i, 0, 0, "第" + std::to_string(i) + "条");
            emit bridge.recvSingleChat(EventHold(chat));
        }
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(order(), (std::vector<std::string>{"2001", "2003", "2002", "r-dev", "bulletin1"}));
    // Taken from the engine's own formatting, so the test does not depend on how a time is
    // written.
    const QString shownTime = QString::fromStdString(contactsEngine()->GetDisplayTime("2026-12-12 12:01:00"));
    for (const char* id : {"2002", "2003"}) {
        EXPECT_EQ(sessions.session(id)->info->lastmsg.msgdata, "第299条") << id;
        EXPECT_EQ(sessions.session(id)->info->roomdate, "2026-12-12 12:01:00") << id;
        EXPECT_EQ(sessions.session(id)->timeText, shownTime) << id << ": the time follows the date";
    }
    EXPECT_EQ(sessions.unreadCount("2002", false), openUnread) << "the open window's row keeps its badge";
    EXPECT_EQ(reminders()->entry("2002"), nullptr);
    EXPECT_EQ(sessions.unreadCount("2003", false), 312) << "the engine's count of the last text";
    EXPECT_NE(reminders()->entry("2003"), nullptr);

    // A text the user sends at the same second keeps the time it shows.
    RoomInfo mine = room("2002", 2, "李娜", "2026-12-12 12:01:00", 0, 0, 0, "好的");
    sessions.updateSession(mine, true);
    EXPECT_EQ(sessions.session("2002")->timeText, shownTime);
    EXPECT_EQ(sessions.session("2002")->info->lastmsg.msgdata, "好的");
}

}  // namespace
