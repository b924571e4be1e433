// A room window over the real engine: two accounts on a real Prosody with
// the project's room modules and the directory double. The creator's window
// learns the room's real address, sends typed text that the other member
// receives, shows what the other member writes, and shows that member
// leaving.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ChatTestApp.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"

using chatcore::XmppIMClient;
using lumo::testing::CmsTestServer;
using lumo::testing::ProsodyServer;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

// Waits with the event loop running. Rooms need several round trips; the
// limit only ends a wait for what never comes.
bool waitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

struct Account : lumo::testing::EngineAccount {
    Account(const std::string& id, const std::string& person) : lumo::testing::EngineAccount(id, person), chat(&engine)
    {}
    EngineChat chat;
};

class RoomOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomOverProsody() : EngineFixture({/*directory=*/true, /*files=*/false, /*eventLoop=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        for (Account* account : {&a, &b})
            ASSERT_NO_FATAL_FAILURE(addPerson(account->uid, account->name));
        ASSERT_NO_FATAL_FAILURE(start());
        Prepare(a);
        Prepare(b);
        // The creator's window hears its engine through the event bridge, as
        // the session list passes the events on.
        events = std::make_unique<IMEventHandler>(&a.engine);
        QObject::connect(events.get(), &IMEventHandler::updateRoomJID, qApp, [](CMsgBase* event) {
            if (auto* jid = dynamic_cast<CMsgUpdateRoomJid*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(jid->roomid))
                    wnd->setRoomJID(jid->roomsrv);
            }
            event->Release();
        });
        QObject::connect(events.get(), &IMEventHandler::recvRoomChat, qApp, [](CMsgBase* event) {
            if (auto* chat = dynamic_cast<CMsgRoomChat*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(chat->msg.roomid))
                    wnd->appendMessage(&chat->msg);
            }
            event->Release();
        });
        QObject::connect(events.get(), &IMEventHandler::someoneLeaveRoom, qApp, [](CMsgBase* event) {
            if (auto* left = dynamic_cast<CMsgSomeoneLeaveRoom*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(left->roomid))
                    wnd->memberLeft(left->memberUid, left->memberName);
            }
            event->Release();
        });
    }

    void TearDown() override
    {
        chattest::deleteWindows<GroupChatWnd>();
        setChatEngine(nullptr);
        for (Account* account : {&a, &b})
            stop(*account);
        events.reset();
    }

    void Prepare(Account& account) { prepare(account, "roomwnd" + account.uid); }

    void Connect(Account& account) { connect(account); }

    // Whether the account's engine reported a room text saying that.
    static bool Said(Account& account, const std::string& text)
    {
        for (const auto& seen : account.events.of(1, 1)) {
            if (seen.msg.msgdata == text)
                return true;
        }
        return false;
    }

    int StoredMembers(Account& account, const std::string& roomid) { return account.storedMembers(roomid); }

    Account a{"10001", "王五"};
    Account b{"10002", "张三"};
    std::unique_ptr<IMEventHandler> events;
};

}  // namespace

TEST_F(RoomOverProsody, TheCreatorsWindowChatsAndSeesTheOtherMemberLeave)
{
    // Offline, the window's engine refuses room operations and makes no room.
    RoomInfo refused;
    EXPECT_FALSE(a.chat.CreateRoom(refused, {a.uid, b.uid}, {}, {}));
    EXPECT_TRUE(refused.roomid.empty());
    EXPECT_EQ(a.chat.InviteRosterToRoom("r@temp", server.jid(b.uid), ""), 1);
    EXPECT_EQ(a.chat.RemoveRoomMember("r@temp", server.jid(b.uid)), 1);
    EXPECT_EQ(a.chat.ExitRoom("r@temp", server.jid(a.uid)), 1);

    Connect(a);
    Connect(b);
    a.engine.Caches().SetRosterList({friendOf(b)});

    setChatEngine(&a.chat);
    currentUser->userInfo().uid = a.uid;
    currentUser->userInfo().jid = server.jid(a.uid);
    RoomInfo room;
    ASSERT_TRUE(a.chat.CreateRoom(room, {a.uid, b.uid}, {}, {}));
    EXPECT_EQ(room.roomsrv, room.roomid + "@temp");
    GroupChatWnd* wnd = GroupChatWnd::open(room);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->memberRows()->count(), 2);

    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitFor([&] { return wnd->roomInfo().roomsrv == roomJid; })) << wnd->roomInfo().roomsrv;
    ASSERT_TRUE(waitFor([&] { return StoredMembers(b, room.roomid) == 2; }));

    wnd->input()->insertPlainText("大家好，这是新群");
    QTest::keyClick(wnd->input(), Qt::Key_Return);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_TRUE(wnd->view()->toPlainText().contains("大家好，这是新群")) << "the own echo";
    ASSERT_TRUE(waitFor([&] { return Said(b, "大家好，这是新群"); }));

    std::string msgid;
    double ole = 0;
    ASSERT_EQ(b.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "收到"), 0);
    ASSERT_TRUE(waitFor([&] { return wnd->view()->toPlainText().contains("收到"); }))
        << wnd->view()->toPlainText().toStdString();

    b.engine.ExitRoom(roomJid, server.jid(b.uid));
    ASSERT_TRUE(waitFor([&] { return wnd->memberRows()->count() == 1; }));
    EXPECT_TRUE(wnd->view()->toPlainText().contains("离开本群")) << wnd->view()->toPlainText().toStdString();
}

// Rooms as people make them: three accounts on a real Prosody with the
// project's room modules. The creator works through the windows (the
// invitation picker, the one-to-one window's new-room button, the
// organisation tree, the session list and the room window); the other two
// are engines whose stores, conversation lists and events stand for their
// windows. A fourth person of the organisation is never chosen.
namespace {

// What one engine told its windows about rooms, each notice as
// "<roomid> <text, or the member's uid>".
class RoomNotices {
public:
    enum Kind { texts = 1, leaves = 7, entries = 8 };
    explicit RoomNotices(lumo::testing::EngineEvents& events) : events(events) {}
    int count(Kind kind, const std::string& entry)
    {
        int n = 0;
        for (const auto& seen : events.of(1, kind)) {
            if (kind == texts)
                n += seen.msg.roomid + " " + seen.msg.msgdata == entry;
            else if (kind == leaves)
                n += seen.texts[1] + " " + seen.texts[5] == entry;
            else
                n += seen.texts[0] + " " + seen.texts[1] == entry;
        }
        return n;
    }
    int renamesOf(const std::string& roomid)
    {
        int n = 0;
        for (const auto& seen : events.of(1, 6))
            n += seen.texts[0] == roomid;
        return n;
    }

private:
    lumo::testing::EngineEvents& events;
};

struct Person : lumo::testing::EngineAccount {
    Person(const std::string& id, const std::string& who, const std::string& py)
        : lumo::testing::EngineAccount(id, who), pinyin(py), notices(events)
    {}
    std::string pinyin;
    RoomNotices notices;
};

// The creator's windows as the main window wires them.
class RoomRouter : public ContactsWindows {
public:
    explicit RoomRouter(SessionListUI& list) : sessions(list) {}
    void follow(BaseChatWnd* window)
    {
        if (window)
            QObject::connect(window, &BaseChatWnd::localMessageSent, &sessions, &SessionListUI::slotLocalMessageSent,
                             Qt::UniqueConnection);
    }
    void openSingleChat(const std::string& uid, int orgId) override { follow(SimpleChatWnd::open(uid, orgId)); }
    void openGroupChat(const RoomInfo& room) override { follow(GroupChatWnd::open(room)); }
    void openGroupChat(const std::string& roomid) override { follow(GroupChatWnd::open(roomid)); }
    void openAnnounceMgr(const std::string&) override {}
    void openAnnounce(const std::string&, const std::string&) override {}
    void openBulletinHistory(const std::string&) override {}
    bool askRoomSubject(const std::string&, std::string&) override { return false; }
    void openAvatarEditor(const QWidget*, std::function<void()>) override {}
    bool hasChatWnd(const std::string& roomid) override { return BaseChatWnd::findChatWnd(roomid) != nullptr; }
    void onFileTransfer(const std::string&, CMsgBase* event) override { event->Release(); }
    void closeChatWnd(const std::string& roomid) override
    {
        if (BaseChatWnd* window = BaseChatWnd::findChatWnd(roomid))
            window->close();
    }
    bool setRoomJID(const std::string& roomid, const std::string& jid) override
    {
        GroupChatWnd* window = GroupChatWnd::find(roomid);
        if (window)
            window->setRoomJID(jid);
        return window != nullptr;
    }
    void roomRenamed(const std::string& roomid, const std::string& name, const std::string& by) override
    {
        if (GroupChatWnd* window = GroupChatWnd::find(roomid))
            window->roomRenamed(name, by);
    }
    void memberLeft(const std::string& roomid, const std::string& uid, const std::string& name) override
    {
        if (GroupChatWnd* window = GroupChatWnd::find(roomid))
            window->memberLeft(uid, name);
    }
    void memberEntered(const std::string& roomid, const std::string& uid, const std::string& name) override
    {
        if (GroupChatWnd* window = GroupChatWnd::find(roomid))
            window->memberEntered(uid, name);
    }
    void roomMembersChanged(const std::string& roomid) override
    {
        if (GroupChatWnd* window = GroupChatWnd::find(roomid))
            window->followStoredMembers();
    }
    void removedFromRoom(const std::string& roomid, const std::string& remover) override
    {
        if (GroupChatWnd* window = GroupChatWnd::find(roomid))
            window->removedBy(remover);
    }

private:
    SessionListUI& sessions;
};

CmsMemberInfoEx orgPerson(unsigned grpid, const Person& p)
{
    CmsMemberInfoEx m;
    m.orgid = 7;
    m.grpid = grpid;
    m.uid = unsigned(std::stoul(p.uid));
    m.name = p.name;
    m.udata_realname = p.name;
    m.pyq_name = p.pinyin;
    return m;
}

class RoomsMadeInWindows : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomsMadeInWindows() : EngineFixture({/*directory=*/true, /*files=*/false, /*eventLoop=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        for (Person* p : {&a, &b, &c, &d})
            ASSERT_NO_FATAL_FAILURE(addPerson(p->uid, p->name));
        ASSERT_NO_FATAL_FAILURE(start());
        for (Person* p : {&a, &b, &c})
            Prepare(*p);

        // The creator's contacts: 张三 a friend; the organisation 研发中心
        // with the creator and 李四 at its root, 张三 and 安琪 in 客户端组.
        RosterInfo friendB = friendOf(b);
        friendB.zmpyq = b.pinyin;
        a.engine.Caches().SetRosterList({friendB});
        CmsOrgInfo org;
        org.orgid = 7;
        org.root_grpid = 70;
        org.name = "研发中心";
        org.version = 1;
        a.engine.Caches().SetOrgList({org});
        CmsGroupInfo root;
        root.orgid = 7;
        root.grpid = 70;
        root.name = "研发中心";
        CmsGroupInfo team;
        team.orgid = 7;
        team.grpid = 71;
        team.pgrpid = 70;
        team.name = "客户端组";
        a.engine.Caches().SetGroupList({root, team});
        members = {orgPerson(70, a), orgPerson(70, d), orgPerson(71, b), orgPerson(71, c)};
        a.engine.Caches().SetMemberList(members);

        currentUser->userInfo().uid = a.uid;
        currentUser->userInfo().jid = server.jid(a.uid);
        currentUser->userInfo().displayName = a.name;
        setChatEngine(&chat);
        setContactsEngine(&contacts);
        setContactsWindows(&router);
        // The windows hear the bridge themselves, as under the main window.
        BaseChatWnd::setEventSource(&bridge);
        auto* layout = new QVBoxLayout(&host);
        auto* tree = new QTreeWidget(&host);
        tree->setObjectName("treeOrg");
        auto* list = new QListWidget(&host);
        list->setObjectName("listSession");
        layout->addWidget(tree);
        layout->addWidget(list);
        orgs.attach(&host, true);
        sessions.attach(&host);
        host.resize(280, 600);
        host.show();
        for (Person* p : {&a, &b, &c})
            Connect(*p);
    }

    void TearDown() override
    {
        chattest::deleteWindows<BaseChatWnd>();
        BaseChatWnd::setEventSource(nullptr);
        setContactsWindows(nullptr);
        setContactsEngine(nullptr);
        setChatEngine(nullptr);
        Singleton<OrgDataCache>::destroyInstance();
        for (Person* p : {&a, &b, &c})
            stop(*p);
        if (dPrepared)
            stop(d);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void Prepare(Person& p) { prepare(p, "made" + p.uid); }

    void Connect(Person& p) { connect(p); }

    static std::set<std::string> StoredUids(Person& p, const std::string& roomid)
    {
        std::list<RoomUserInfo> users;
        p.store.SelectRoomUsers(roomid, users);
        std::set<std::string> uids;
        for (const RoomUserInfo& user : users)
            uids.insert(user.uid);
        return uids;
    }

    // The room 张三 makes with the user and 安琪, `friends` his roster; its id.
    std::string RoomMadeByZhangSan(std::list<RosterInfo> friends)
    {
        b.engine.Caches().SetRosterList(std::move(friends));
        RoomInfo made;
        b.engine.CreateRoom(&made, {b.uid, a.uid, c.uid}, {}, {});
        return made.roomid;
    }

    static std::string StoredName(Person& p, const std::string& roomid)
    {
        RoomInfo room;
        p.store.SelectRoom(roomid, room);
        return room.roomname;
    }

    static std::string ListedName(Person& p, const std::string& roomid)
    {
        RoomInfo room;
        p.engine.SessionList().GetRoom(roomid, room);
        return room.roomid == roomid ? room.roomname : std::string("(not listed)");
    }

    // A room nobody named is named after its members: people's names, only
    // of the chosen, each other member's among them (the creator may leave
    // out the own one).
    static bool NamesTheChosen(const std::string& roomname, const Person& viewer,
                               const std::vector<const Person*>& chosen)
    {
        std::set<std::string> parts;
        for (const QString& part : QString::fromStdString(roomname).split(','))
            parts.insert(part.toStdString());
        std::set<std::string> names;
        for (const Person* p : chosen)
            names.insert(p->name);
        for (const std::string& part : parts) {
            if (!names.count(part))
                return false;
        }
        for (const Person* p : chosen) {
            if (p != &viewer && !parts.count(p->name))
                return false;
        }
        return true;
    }

    // Every member's store, conversation row and room name, and the
    // creator's window and session list, agree with the chosen people.
    void ExpectRoomOf(const std::string& roomid, const std::vector<const Person*>& chosen)
    {
        std::set<std::string> uids;
        for (const Person* p : chosen)
            uids.insert(p->uid);
        for (const Person* p : chosen) {
            Person& member = const_cast<Person&>(*p);
            SCOPED_TRACE(member.name);
            EXPECT_TRUE(waitFor([&] { return StoredUids(member, roomid) == uids; }));
            EXPECT_TRUE(waitFor([&] {
                const std::string name = StoredName(member, roomid);
                return NamesTheChosen(name, member, chosen) && ListedName(member, roomid) == name;
            })) << StoredName(member, roomid)
                << " / " << ListedName(member, roomid);
        }
        GroupChatWnd* wnd = GroupChatWnd::find(roomid);
        ASSERT_TRUE(wnd);
        const std::string name = StoredName(a, roomid);
        EXPECT_TRUE(waitFor([&] { return wnd->windowTitle().toStdString() == name; }))
            << wnd->windowTitle().toStdString() << " / " << name;
        std::set<std::string> shown;
        for (const RoomUserInfo& member : wnd->memberList())
            shown.insert(member.uid);
        EXPECT_EQ(shown, uids);
        EXPECT_EQ(wnd->memberRows()->count(), int(uids.size()));
        ASSERT_TRUE(waitFor([&] { return sessions.session(roomid) != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return sessions.session(roomid)->info->roomname == name; }))
            << sessions.session(roomid)->info->roomname;
    }

    // A text from `from` shows in the creator's window and reaches the
    // others' engines.
    void ExpectChat(const std::string& roomid, Person& from, const std::string& text,
                    const std::vector<Person*>& others)
    {
        GroupChatWnd* wnd = GroupChatWnd::find(roomid);
        ASSERT_TRUE(wnd);
        if (&from == &a) {
            wnd->input()->insertPlainText(QString::fromStdString(text));
            QTest::keyClick(wnd->input(), Qt::Key_Return);
        } else {
            std::string msgid;
            double ole = 0;
            ASSERT_EQ(from.engine.SendRoomText(msgid, ole, roomid, server.roomJid(roomid), text), 0);
            EXPECT_TRUE(waitFor([&] { return wnd->view()->toPlainText().contains(QString::fromStdString(text)); }))
                << from.name << ": " << wnd->view()->toPlainText().toStdString();
            // Shown once: the window takes it from the bridge, the session
            // list no longer passes it on. Both calls were queued together.
            QCoreApplication::processEvents();
            EXPECT_EQ(wnd->view()->toPlainText().count(QString::fromStdString(text)), 1)
                << wnd->view()->toPlainText().toStdString();
        }
        for (Person* p : others) {
            if (p == &from || p == &a)
                continue;
            EXPECT_TRUE(waitFor([&] { return p->notices.count(RoomNotices::texts, roomid + " " + text) == 1; }))
                << p->name << " from " << from.name;
        }
    }

    // The room's messages reach whoever has joined it: wait for the
    // members to know the room before anybody speaks.
    void WaitMembers(const std::string& roomid, const std::vector<const Person*>& chosen)
    {
        std::set<std::string> uids;
        for (const Person* p : chosen)
            uids.insert(p->uid);
        for (const Person* p : chosen) {
            Person& member = const_cast<Person&>(*p);
            ASSERT_TRUE(waitFor([&] { return StoredUids(member, roomid) == uids; })) << member.name;
        }
    }

    std::string WaitRoomJid(const std::string& roomid)
    {
        const std::string roomJid = server.roomJid(roomid);
        GroupChatWnd* wnd = GroupChatWnd::find(roomid);
        EXPECT_TRUE(wnd && waitFor([&] { return wnd->roomInfo().roomsrv == roomJid; }));
        return roomJid;
    }

    Person a{"10001", "王五", "wangwu"};
    Person b{"10002", "张三", "zhangsan"};
    Person c{"10003", "安琪", "anqi"};
    Person d{"10004", "李四", "lisi"};
    bool dPrepared = false;
    std::list<CmsMemberInfoEx> members;
    EngineChat chat{&a.engine};
    WorkEngineContacts contacts{&a.engine};
    IMEventHandler bridge{&a.engine};
    OrgTreeUI orgs;
    SessionListUI sessions{&bridge};
    RoomRouter router{sessions};
    QWidget host;
};

}  // namespace

TEST_F(RoomsMadeInWindows, PickedPeopleChatLeaveAndComeBackWithOneNoticeEach)
{
    // The picker: 安琪 from the organisation, 张三 from the friends.
    RoomInviteWindow picker;
    CmsMemberInfoEx memberC = orgPerson(71, c);
    MEMBNODESTRUCT memberRow;
    memberRow.type = 2;
    memberRow.member = &memberC;
    RosterInfo friendB;
    friendB.uid = b.uid;
    friendB.jid = server.jid(b.uid);
    friendB.displayname = b.name;
    FRIENDITEMSTRUCT friendRow;
    friendRow.type = 1;
    friendRow.info = &friendB;
    picker.addInvitedMember(&memberRow);
    picker.addInvitedFriend(&friendRow);
    picker.on_btnOK_clicked();
    const std::string roomid = picker.createdRoom().roomid;
    ASSERT_FALSE(roomid.empty());
    const std::string roomJid = WaitRoomJid(roomid);
    WaitMembers(roomid, {&a, &b, &c});
    // Conversations are listed once something was said.
    ExpectChat(roomid, a, "大家好", {&b, &c});
    ExpectChat(roomid, b, "张三到了", {&c});
    ExpectChat(roomid, c, "安琪也到了", {&b});
    ExpectRoomOf(roomid, {&a, &b, &c});

    // 安琪 leaves and is invited back: one leave and one entry for each of
    // the others, the name follows the members, nobody renamed the room.
    const std::string left = roomid + " " + c.uid;
    for (Person* p : {&a, &b})
        ASSERT_TRUE(waitFor([&] { return p->notices.count(RoomNotices::entries, left) <= 1; }));
    const int enteredBefore[] = {a.notices.count(RoomNotices::entries, left),
                                 b.notices.count(RoomNotices::entries, left)};
    c.engine.ExitRoom(roomJid, server.jid(c.uid));
    for (Person* p : {&a, &b})
        EXPECT_TRUE(waitFor([&] { return p->notices.count(RoomNotices::leaves, left) == 1; })) << p->name;
    ExpectRoomOf(roomid, {&a, &b});
    ASSERT_EQ(chat.InviteGroupToRoom(roomJid, c.uid, ""), 0);
    for (Person* p : {&a, &b})
        EXPECT_TRUE(waitFor([&] {
            return p->notices.count(RoomNotices::entries, left) == enteredBefore[p == &a ? 0 : 1] + 1;
        })) << p->name;
    WaitMembers(roomid, {&a, &b, &c});
    ExpectChat(roomid, c, "我回来了", {&b});
    ExpectRoomOf(roomid, {&a, &b, &c});
    // Late duplicates would have arrived with the message.
    for (Person* p : {&a, &b}) {
        EXPECT_EQ(p->notices.count(RoomNotices::leaves, left), 1) << p->name;
        EXPECT_EQ(p->notices.count(RoomNotices::entries, left), enteredBefore[p == &a ? 0 : 1] + 1) << p->name;
    }

    // 安琪 signs out and in again: back in the room, she never left it.
    c.engine.ImLogic().Logout();
    c.engine.SetOffline(true);
    Connect(c);
    ExpectChat(roomid, c, "又上线了", {&b});
    for (Person* p : {&a, &b}) {
        EXPECT_EQ(p->notices.count(RoomNotices::leaves, left), 1) << p->name;
        EXPECT_EQ(p->notices.count(RoomNotices::entries, left), enteredBefore[p == &a ? 0 : 1] + 1) << p->name;
    }
    for (Person* p : {&a, &b, &c})
        EXPECT_EQ(p->notices.renamesOf(roomid), 0) << p->name;
    GroupChatWnd* wnd = GroupChatWnd::find(roomid);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->view()->toPlainText().count(QStringLiteral("离开")), 1) << wnd->view()->toPlainText().toStdString();
}

TEST_F(RoomsMadeInWindows, OneToOneButtonAndOrganisationTreeRoomsHoldTheChosen)
{
    // The one-to-one window with 张三: the new-room button pre-lists the
    // user and 张三; 安琪 is added from the organisation.
    router.openSingleChat(b.uid, 0);
    auto* single = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(b.uid));
    ASSERT_TRUE(single);
    CmsMemberInfoEx memberC = orgPerson(71, c);
    MEMBNODESTRUCT memberRow;
    memberRow.type = 2;
    memberRow.member = &memberC;
    std::string made;
    QTimer::singleShot(0, [&] {
        RoomInviteWindow* picker = nullptr;
        for (int i = 0; !picker && i < 500; ++i) {
            picker = qobject_cast<RoomInviteWindow*>(QApplication::activeModalWidget());
            if (!picker)
                QTest::qWait(10);
        }
        if (!picker)
            return;
        picker->addInvitedMember(&memberRow);
        picker->on_btnOK_clicked();
        made = picker->createdRoom().roomid;
    });
    single->on_btnNewGroup_clicked();
    ASSERT_FALSE(made.empty());
    WaitRoomJid(made);
    WaitMembers(made, {&a, &b, &c});
    ExpectChat(made, a, "一对一窗口建的群", {&b, &c});
    ExpectChat(made, c, "收到", {&b});
    ExpectRoomOf(made, {&a, &b, &c});

    // The organisation tree: a room with the group 客户端组.
    orgs.loadOrgs();
    QTreeWidget* tree = host.findChild<QTreeWidget*>("treeOrg");
    QTreeWidgetItem* org = tree->topLevelItem(0);
    ASSERT_TRUE(org);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(org).center());
    QTreeWidgetItem* team = nullptr;
    for (int i = 0; i < org->childCount(); ++i) {
        auto* record = org->child(i)->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
        if (record && record->type == 1 && static_cast<GRPNODESTRUCT*>(record)->group->grpid == 71)
            team = org->child(i);
    }
    ASSERT_TRUE(team);
    tree->setCurrentItem(team);
    std::list<RoomInfo> before;
    a.engine.GetSessionList(before);
    orgs.slotGroupChat();
    std::list<RoomInfo> after;
    a.engine.GetSessionList(after);
    std::string fromTree;
    for (const RoomInfo& room : after) {
        if (room.roomid != made && room.roomtype == ROOMTYPE_GROUP)
            fromTree = room.roomid;
    }
    ASSERT_FALSE(fromTree.empty());
    router.openGroupChat(fromTree);
    WaitRoomJid(fromTree);
    WaitMembers(fromTree, {&a, &b, &c});
    ExpectChat(fromTree, a, "分组群", {&b, &c});
    ExpectChat(fromTree, b, "收到", {&c});
    ExpectRoomOf(fromTree, {&a, &b, &c});
}

TEST_F(RoomsMadeInWindows, AMemberWhoInvitedNobodySeesAnotherLeaveComeBackAndLeaveAgain)
{
    // 张三 makes a room with the user and 安琪 and later brings 安琪 back:
    // the user neither made the room nor invites anybody, and has its
    // window open all along.
    const std::string roomid = RoomMadeByZhangSan({friendOf(a), friendOf(c)});
    ASSERT_FALSE(roomid.empty());
    const std::string roomJid = server.roomJid(roomid);
    WaitMembers(roomid, {&a, &b, &c});
    ASSERT_TRUE(waitFor([&] {
        RoomInfo stored;
        return a.store.SelectRoom(roomid, stored) && stored.roomsrv == roomJid;
    }));
    router.openGroupChat(roomid);
    GroupChatWnd* wnd = GroupChatWnd::find(roomid);
    ASSERT_TRUE(wnd);
    ExpectChat(roomid, b, "欢迎", {&c});
    ExpectChat(roomid, c, "安琪到了", {&b});
    ExpectChat(roomid, a, "大家好", {&b, &c});
    ExpectRoomOf(roomid, {&a, &b, &c});

    const std::string left = roomid + " " + c.uid;
    const QString enteredText = QString::fromStdString(c.name) + QStringLiteral("加入本群");
    const QString leftText = QString::fromStdString(c.name) + QStringLiteral("离开本群");
    auto shown = [&](const QString& text) { return wnd->view()->toPlainText().count(text); };
    const int entriesBefore = a.notices.count(RoomNotices::entries, left);
    const int enteredShown = shown(enteredText);
    EXPECT_EQ(shown(leftText), 0);

    c.engine.ExitRoom(roomJid, server.jid(c.uid));
    EXPECT_TRUE(waitFor([&] { return a.notices.count(RoomNotices::leaves, left) == 1; }));
    EXPECT_TRUE(waitFor([&] { return shown(leftText) == 1; })) << wnd->view()->toPlainText().toStdString();
    ExpectRoomOf(roomid, {&a, &b});
    EXPECT_EQ(StoredName(a, roomid), "张三");

    b.engine.InviteRosterToRoom(roomJid, c.uid, "");
    EXPECT_TRUE(waitFor([&] { return a.notices.count(RoomNotices::entries, left) == entriesBefore + 1; }));
    EXPECT_TRUE(waitFor([&] { return shown(enteredText) == enteredShown + 1; }))
        << wnd->view()->toPlainText().toStdString();
    WaitMembers(roomid, {&a, &b, &c});
    ExpectChat(roomid, c, "我回来了", {&b});
    ExpectRoomOf(roomid, {&a, &b, &c});
    // Named after the members the server lists, in pinyin order, the
    // user's own name left out.
    EXPECT_EQ(StoredName(a, roomid), "安琪,张三");
    EXPECT_EQ(wnd->windowTitle().toStdString(), "安琪,张三");

    c.engine.ExitRoom(roomJid, server.jid(c.uid));
    EXPECT_TRUE(waitFor([&] { return a.notices.count(RoomNotices::leaves, left) == 2; }));
    EXPECT_TRUE(waitFor([&] { return shown(leftText) == 2; })) << wnd->view()->toPlainText().toStdString();
    // Late duplicates would have arrived with the message.
    ExpectChat(roomid, b, "她又走了", {});
    ExpectRoomOf(roomid, {&a, &b});
    EXPECT_EQ(StoredName(a, roomid), "张三");
    EXPECT_EQ(wnd->windowTitle().toStdString(), "张三");
    EXPECT_EQ(a.notices.count(RoomNotices::leaves, left), 2);
    EXPECT_EQ(a.notices.count(RoomNotices::entries, left), entriesBefore + 1);
    EXPECT_EQ(shown(leftText), 2) << wnd->view()->toPlainText().toStdString();
    EXPECT_EQ(shown(enteredText), enteredShown + 1) << wnd->view()->toPlainText().toStdString();
    for (Person* p : {&a, &b})
        EXPECT_EQ(p->notices.renamesOf(roomid), 0) << p->name;
}

// 张三 makes a room with the user and 安琪: the user's 会话 lists it before
// anybody says anything, under the name its members give it.
TEST_F(RoomsMadeInWindows, ARoomSomeoneElseMadeIsListedBeforeAnythingIsSaid)
{
    const std::string roomid = RoomMadeByZhangSan({friendOf(a), friendOf(c)});
    ASSERT_FALSE(roomid.empty());
    EXPECT_TRUE(waitFor([&] { return sessions.session(roomid) != nullptr; })) << "listed under 会话";
    WaitMembers(roomid, {&a, &b, &c});
    EXPECT_TRUE(waitFor([&] {
        const std::string name = StoredName(a, roomid);
        return NamesTheChosen(name, a, {&a, &b, &c}) && sessions.session(roomid) &&
               sessions.session(roomid)->info->roomname == name;
    })) << StoredName(a, roomid);
    for (const auto& seen : a.events.of(1, 1))
        EXPECT_NE(seen.msg.roomid, roomid) << "nothing was said: " << seen.msg.msgdata;
    EXPECT_EQ(sessions.unreadCount(roomid, false), 0);
}

// 张三 brings 李四 into a room while 李四 is signed out: the user's open
// window, its member count and the room's row take him at once, as does
// 安琪's store; when he signs in and enters later, nobody is told again.
TEST_F(RoomsMadeInWindows, AMemberInvitedWhileSignedOutShowsAtOnceInEveryMembersWindow)
{
    const std::string roomid = RoomMadeByZhangSan({friendOf(a), friendOf(c), friendOf(d)});
    ASSERT_FALSE(roomid.empty());
    const std::string roomJid = server.roomJid(roomid);
    WaitMembers(roomid, {&a, &b, &c});
    router.openGroupChat(roomid);
    GroupChatWnd* wnd = GroupChatWnd::find(roomid);
    ASSERT_TRUE(wnd);
    ExpectChat(roomid, b, "欢迎", {&c});
    ASSERT_EQ(wnd->memberRows()->count(), 3);

    const std::string entered = roomid + " " + d.uid;
    const QString enteredText = QString::fromStdString(d.name) + QStringLiteral("加入本群");
    b.engine.InviteRosterToRoom(roomJid, d.uid, "");
    EXPECT_TRUE(waitFor([&] { return wnd->memberRows()->count() == 4; }));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：4"));
    std::set<std::string> shown;
    for (const RoomUserInfo& member : wnd->memberList())
        shown.insert(member.uid);
    EXPECT_EQ(shown, (std::set<std::string>{a.uid, b.uid, c.uid, d.uid}));
    EXPECT_TRUE(waitFor([&] { return StoredUids(c, roomid).count(d.uid) == 1; })) << "another member lists him";
    EXPECT_TRUE(waitFor([&] {
        const std::string name = StoredName(a, roomid);
        return name == "安琪,李四,张三" && sessions.session(roomid) && sessions.session(roomid)->info->roomname == name;
    })) << StoredName(a, roomid);
    EXPECT_EQ(a.notices.count(RoomNotices::entries, entered), 1);
    EXPECT_TRUE(waitFor([&] { return wnd->view()->toPlainText().count(enteredText) == 1; }))
        << wnd->view()->toPlainText().toStdString();

    Prepare(d);
    dPrepared = true;
    Connect(d);
    ASSERT_TRUE(waitFor([&] { return d.notices.count(RoomNotices::entries, entered) == 1; })) << "his own entry";
    WaitMembers(roomid, {&a, &b, &c, &d});
    ExpectChat(roomid, d, "我到了", {&b, &c});
    EXPECT_EQ(a.notices.count(RoomNotices::entries, entered), 1);
    EXPECT_EQ(c.notices.count(RoomNotices::entries, entered), 1);
    EXPECT_EQ(wnd->view()->toPlainText().count(enteredText), 1) << wnd->view()->toPlainText().toStdString();
    EXPECT_EQ(wnd->memberRows()->count(), 4);
}

// 张三 removes the user, brings 李四 in while the user is out and then
// brings the user back: the user's 会话 row no longer shows his removal,
// and takes the room's name after its members now, without his writing
// anything.
TEST_F(RoomsMadeInWindows, AMemberBroughtBackSeesItInHisRow)
{
    const std::string roomid = RoomMadeByZhangSan({friendOf(a), friendOf(c), friendOf(d)});
    ASSERT_FALSE(roomid.empty());
    const std::string roomJid = server.roomJid(roomid);
    WaitMembers(roomid, {&a, &b, &c});
    ASSERT_TRUE(waitFor([&] { return sessions.session(roomid) != nullptr; }));
    const RoomInfo& row = *sessions.session(roomid)->info;
    const std::string removal = "你已经被" + b.name + "移出了房间";
    // The user knows 张三 by the directory's answer, had before the notice
    // comes: its text does not depend on how soon the directory answers.
    RoomUserInfo remover;
    ASSERT_TRUE(a.engine.Details().FillContactInfo(b.uid, remover));
    ASSERT_EQ(remover.name, b.name);

    b.engine.RemoveRoomMember(roomJid, server.jid(a.uid));
    ASSERT_TRUE(waitFor([&] { return row.lastmsg.msgdata == removal; })) << row.lastmsg.msgdata;
    EXPECT_EQ(row.roomstate, RoomState::Removed);
    EXPECT_EQ(row.roomname, "安琪,张三");
    b.engine.InviteRosterToRoom(roomJid, d.uid, "");
    ASSERT_TRUE(waitFor([&] { return StoredUids(c, roomid).count(d.uid) == 1; }));

    b.engine.InviteRosterToRoom(roomJid, server.jid(a.uid), "");
    EXPECT_TRUE(waitFor([&] { return row.lastmsg.msgdata != removal && row.roomstate != RoomState::Removed; }))
        << row.lastmsg.msgdata << " / " << RoomStateNumber(row.roomstate);
    EXPECT_TRUE(waitFor([&] { return row.roomname == "安琪,李四,张三"; })) << row.roomname;
    EXPECT_EQ(StoredName(a, roomid), "安琪,李四,张三");
    EXPECT_EQ(row.lastmsg.msgdata, a.name + "进入了房间");
}
