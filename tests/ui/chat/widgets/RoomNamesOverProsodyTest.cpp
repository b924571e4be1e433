// The names room lines go under, in the windows over the real engine: three
// accounts on a real Prosody with the directory double. 李四 (10003) writes
// 张三's name as his own nick; 王五 knows 张三 as a friend and 李四 only by the
// directory's answer, which is held until his text is in.
#include <QApplication>
#include <QListWidget>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <list>
#include <functional>
#include <memory>
#include <thread>

#include "ChatTestApp.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "records/MsgType.h"
#include "support/EngineFixture.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/MsgRecordBrowser.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

struct Account : lumo::testing::EngineAccount {
    Account(const std::string& id, const std::string& person) : lumo::testing::EngineAccount(id, person), chat(&engine)
    {}
    EngineChat chat;
};

// The header line a view shows above the first line saying `text`; empty
// when the text is not shown.
std::string headerAbove(const QString& shown, const QString& text)
{
    const QStringList lines = shown.split(QChar::ParagraphSeparator).join('\n').split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return lines[i - 1].toStdString();
    }
    return std::string();
}

bool startsWith(const std::string& line, const std::string& name)
{
    return line.rfind(name + "  ", 0) == 0;
}

class RoomNamesOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomNamesOverProsody() : EngineFixture({/*directory=*/true, /*files=*/false, /*eventLoop=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        // A held answer holds its request until it is released.
        CSHttpClient::SetLeastPostTimeout(120000);
        for (Account* account : {&a, &b, &c})
            ASSERT_NO_FATAL_FAILURE(addPerson(account->uid, account->name));
        ASSERT_NO_FATAL_FAILURE(start());
        prepare(a, "names" + a.uid);
        prepare(b, "names" + b.uid);
        prepare(c, "names" + c.uid);
        // His own engine writes the name he chose as the nick of each line.
        UserInfo own = c.engine.Account().GetOwnInfo();
        own.displayName = b.name;
        c.engine.Account().SetOwnInfo(own);
        // Complete rows: nobody but 王五 asks the directory, and only about 李四.
        a.engine.Caches().SetRosterList({complete(b)});
        b.engine.Caches().SetRosterList({complete(a), complete(c)});
        c.engine.Caches().SetRosterList({complete(a), complete(b)});
        for (Account* account : {&a, &b, &c})
            connect(*account);

        currentUser->setNetState(0);
        currentUser->userInfo().uid = a.uid;
        currentUser->userInfo().jid = server.jid(a.uid);
        currentUser->userInfo().displayName = a.name;
        setChatEngine(&a.chat);
        bridge = std::make_unique<IMEventHandler>(&a.engine);
        BaseChatWnd::setEventSource(bridge.get());
    }

    void TearDown() override
    {
        chattest::deleteWindows<BaseChatWnd>();
        Singleton<MsgMgrWnd>::destroyInstance();
        BaseChatWnd::setEventSource(nullptr);
        setChatEngine(nullptr);
        directory.releaseAll();
        for (Account* account : {&a, &b, &c})
            stop(*account);
        bridge.reset();
        CSHttpClient::SetLeastPostTimeout(0);
    }

    RosterInfo complete(const Account& person) const
    {
        RosterInfo row = friendOf(person);
        row.mobile = "1390000" + person.uid;
        return row;
    }

    // 张三's room with 王五 and 李四, as 王五's store has it.
    RoomInfo MakeRoom()
    {
        RoomInfo room;
        b.engine.CreateRoom(&room, {a.uid, b.uid, c.uid}, {}, {});
        EXPECT_TRUE(waitLong([&] { return a.storedRoom(room.roomid).roomid == room.roomid; }));
        return a.storedRoom(room.roomid);
    }

    std::string SendRoom(Account& from, const RoomInfo& room, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        EXPECT_EQ(from.engine.SendRoomText(msgid, ole, room.roomid, server.roomJid(room.roomid), body), 0);
        return msgid;
    }

    Account a{"10001", "王五"};
    Account b{"10002", "张三"};
    Account c{"10003", "李四"};
    std::unique_ptr<IMEventHandler> bridge;
};

}  // namespace

// 李四's line comes while the directory holds his name: the room window and
// the message manager show it under his number, never under the nick he
// wrote (张三's name), and under the directory's name once it answers. A line stored under a forged nick for
// 王五's friend shows the friend's name.
TEST_F(RoomNamesOverProsody, ALateNameReachesEveryViewAndAStoredNickYieldsToTheKnownName)
{
    directory.holdNext("user/get_userinfo");
    const RoomInfo room = MakeRoom();
    ASSERT_FALSE(room.roomid.empty());

    MsgInfo forged;
    forged.msgid = "forged-before";
    forged.roomid = room.roomid;
    forged.msgtype = MSG_ROOM_TEXT;
    forged.fromuid = b.uid;
    forged.fromjid = server.jid(b.uid);
    forged.sendnick = a.name;
    forged.msgdata = "旧的冒名";
    forged.msgdate = "2026-12-15 08:00:00";
    ASSERT_TRUE(a.store.InsertMsg(&forged));

    GroupChatWnd* wnd = GroupChatWnd::open(room.roomid);
    ASSERT_TRUE(wnd);
    EXPECT_TRUE(startsWith(headerAbove(wnd->view()->toPlainText(), "旧的冒名"), b.name))
        << headerAbove(wnd->view()->toPlainText(), "旧的冒名");

    const std::string said = SendRoom(c, room, "我是谁");
    ASSERT_TRUE(directory.waitHeld());
    ASSERT_TRUE(waitLong([&] { return wnd->view()->toPlainText().contains("我是谁"); }));
    EXPECT_EQ(a.storedMsg(said).sendnick, c.uid) << "stored under his number while nobody names him";
    EXPECT_TRUE(startsWith(headerAbove(wnd->view()->toPlainText(), "我是谁"), c.uid))
        << headerAbove(wnd->view()->toPlainText(), "我是谁");

    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(1, room.roomid);
    MsgRecordBrowser* records = manager->viewer();
    ASSERT_TRUE(records->toPlainText().contains("我是谁"));
    EXPECT_TRUE(startsWith(headerAbove(records->toPlainText(), "我是谁"), c.uid));
    EXPECT_TRUE(startsWith(headerAbove(records->toPlainText(), "旧的冒名"), b.name));

    directory.release();
    EXPECT_TRUE(waitLong([&] { return startsWith(headerAbove(wnd->view()->toPlainText(), "我是谁"), c.name); }))
        << headerAbove(wnd->view()->toPlainText(), "我是谁");
    EXPECT_TRUE(waitLong([&] { return startsWith(headerAbove(records->toPlainText(), "我是谁"), c.name); }))
        << headerAbove(records->toPlainText(), "我是谁");
    EXPECT_TRUE(startsWith(headerAbove(wnd->view()->toPlainText(), "旧的冒名"), b.name));

    // Opened again, both read the store's lines under the names known now.
    chattest::deleteWindows<BaseChatWnd>();
    wnd = GroupChatWnd::open(room.roomid);
    ASSERT_TRUE(wnd);
    EXPECT_TRUE(startsWith(headerAbove(wnd->view()->toPlainText(), "我是谁"), c.name))
        << wnd->view()->toPlainText().toStdString();
    EXPECT_TRUE(startsWith(headerAbove(wnd->view()->toPlainText(), "旧的冒名"), b.name));
}

// 李四 is somebody nobody here knows: not 王五's friend, and the directory
// refuses to name him. He writes 张三's name as his nick, to 王五 alone and
// in the room. 王五's one-to-one window (title bar, header and line) and his
// room window (line and member list) show 李四's number; the room's member
// list does not list a second 张三. With LUMO_SCREENS_DIR set, the two
// windows are saved there as pictures.
TEST_F(RoomNamesOverProsody, AStrangerIsShownByHisNumberInEveryWindow)
{
    directory.setRawAnswer("user/get_userinfo", "{\"result\" : 1}");
    const RoomInfo room = MakeRoom();
    ASSERT_FALSE(room.roomid.empty());
    const std::string inRoom = SendRoom(c, room, "房间里我是张三");
    std::string alone;
    double ole = 0;
    ASSERT_EQ(c.engine.SendSingleText(alone, ole, a.uid, "私下我是张三"), 0);
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(inRoom).msgid == inRoom && a.storedMsg(alone).msgid == alone; }));
    EXPECT_EQ(a.storedMsg(inRoom).sendnick, c.uid);
    EXPECT_EQ(a.storedMsg(alone).sendnick, c.uid);
    EXPECT_EQ(a.storedRoom(c.uid).roomname, c.uid) << "his conversation's row";

    SimpleChatWnd* single = SimpleChatWnd::open(c.uid, 0);
    ASSERT_TRUE(single);
    ASSERT_TRUE(waitLong([&] { return single->view()->toPlainText().contains("私下我是张三"); }));
    EXPECT_EQ(single->windowTitle().toStdString(), c.uid);
    EXPECT_TRUE(startsWith(headerAbove(single->view()->toPlainText(), "私下我是张三"), c.uid))
        << headerAbove(single->view()->toPlainText(), "私下我是张三");

    GroupChatWnd* group = GroupChatWnd::open(room.roomid);
    ASSERT_TRUE(group);
    ASSERT_TRUE(waitLong([&] { return group->view()->toPlainText().contains("房间里我是张三"); }));
    EXPECT_TRUE(startsWith(headerAbove(group->view()->toPlainText(), "房间里我是张三"), c.uid))
        << headerAbove(group->view()->toPlainText(), "房间里我是张三");
    std::list<RoomUserInfo> members;
    ASSERT_TRUE(a.store.SelectRoomUsers(room.roomid, members));
    int named = 0;
    for (const RoomUserInfo& member : members) {
        if (member.uid == c.uid) {
            EXPECT_EQ(member.name, c.uid);
        }
        named += member.name == b.name ? 1 : 0;
    }
    EXPECT_EQ(named, 1) << "one 张三 among the members";

    if (const char* dir = std::getenv("LUMO_SCREENS_DIR")) {
        QApplication::processEvents();
        single->grab().save(QString::fromLocal8Bit(dir) + "/stranger-single.png");
        group->grab().save(QString::fromLocal8Bit(dir) + "/stranger-room.png");
    }
}

// 李四, whom nobody here names, writes to 王五 alone and in the room; then he
// becomes 王五's friend. 王五's one-to-one window (title bar, header and the
// header over his first line), his room window's line, the room's member
// row, his conversation's row and the stored conversation take 李四's name,
// each waited for; his next line comes under it.
TEST_F(RoomNamesOverProsody, AStrangerWhoBecomesAFriendIsNamedInEveryWindow)
{
    directory.setRawAnswer("user/get_userinfo", "{\"result\" : 1}");
    const RoomInfo room = MakeRoom();
    ASSERT_FALSE(room.roomid.empty());
    const std::string inRoom = SendRoom(c, room, "房间里的第一句");
    std::string alone;
    double ole = 0;
    ASSERT_EQ(c.engine.SendSingleText(alone, ole, a.uid, "私下的第一句"), 0);
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(inRoom).msgid == inRoom && a.storedMsg(alone).msgid == alone; }));

    SimpleChatWnd* single = SimpleChatWnd::open(c.uid, 0);
    GroupChatWnd* group = GroupChatWnd::open(room.roomid);
    ASSERT_TRUE(single && group);
    ASSERT_TRUE(waitLong([&] { return single->view()->toPlainText().contains("私下的第一句"); }));
    ASSERT_TRUE(waitLong([&] { return group->view()->toPlainText().contains("房间里的第一句"); }));
    ASSERT_EQ(single->windowTitle().toStdString(), c.uid);
    ASSERT_TRUE(waitLong([&] {
        RoomUserInfo member;
        return a.store.SelectRoomUser(room.roomid, c.uid, 0, member) && member.name == c.uid;
    })) << "listed by his number first";

    RosterInfo item = complete(c);
    item.sub = "both";
    a.engine.Roster().MergeRosterPush(item);

    EXPECT_TRUE(waitLong([&] { return single->windowTitle().toStdString() == c.name; }))
        << single->windowTitle().toStdString();
    EXPECT_TRUE(waitLong([&] {
        return startsWith(headerAbove(single->view()->toPlainText(), "私下的第一句"), c.name);
    })) << headerAbove(single->view()->toPlainText(), "私下的第一句");
    EXPECT_TRUE(waitLong([&] {
        return startsWith(headerAbove(group->view()->toPlainText(), "房间里的第一句"), c.name);
    })) << headerAbove(group->view()->toPlainText(), "房间里的第一句");
    EXPECT_TRUE(waitLong([&] {
        RoomUserInfo member;
        return a.store.SelectRoomUser(room.roomid, c.uid, 0, member) && member.name == c.name;
    })) << "the room's member row";
    EXPECT_EQ(a.storedRoom(c.uid).roomname, c.name) << "the stored conversation";
    RoomInfo listed;
    ASSERT_TRUE(a.engine.SessionList().GetRoom(c.uid, listed));
    EXPECT_EQ(listed.roomname, c.name) << "his conversation's row";

    std::string later;
    ASSERT_EQ(c.engine.SendSingleText(later, ole, a.uid, "私下的第二句"), 0);
    ASSERT_TRUE(waitLong([&] { return single->view()->toPlainText().contains("私下的第二句"); }));
    EXPECT_EQ(a.storedMsg(later).sendnick, c.name);
    EXPECT_TRUE(startsWith(headerAbove(single->view()->toPlainText(), "私下的第二句"), c.name))
        << headerAbove(single->view()->toPlainText(), "私下的第二句");
}
