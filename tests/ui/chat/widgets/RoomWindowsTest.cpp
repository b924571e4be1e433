// The room window, the invitation picker and the bulletin windows against a
// recording engine: members in pinyin order, room notices, sends to the
// room's address, invitations, removals, leaving, publishing, the reader;
// and grabs of each for a reviewer.
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

#include "../../shell/PictureWaits.h"
#include "ChatTestApp.h"
#include "RecordingChatEngine.h"
#include "ViewBlocks.h"
#include "records/MsgType.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/chat/widgets/AnnounceMgrWnd.h"
#include "ui/chat/widgets/AnnounceWnd.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/GroupItemDelegate.h"
#include "ui/chat/widgets/ModifySubjectWnd.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/ThemeManager.h"

using chattest::RecordingChatEngine;
using lumo::testing::TempDir;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

RoomUserInfo person(const std::string& uid, const std::string& name, const std::string& pinyin)
{
    RoomUserInfo p;
    p.uid = uid;
    p.jid = uid + "@im.test";
    p.name = name;
    p.pyqname = pinyin;
    return p;
}

// Sets only the fields shared by room messages and bulletins. The room id and the file paths stay
// empty, so a test whose events are matched by session, or whose message has a picture, must fill
// them in itself.
MsgInfo roomMsg(const std::string& id, const std::string& from, const std::string& nick, const std::string& date,
                int type, const std::string& text)
{
    MsgInfo m;
    m.msgid = id;
    m.msgtype = type;
    m.fromuid = from;
    m.sendnick = nick;
    m.msgdate = date;
    m.msgdata = text;
    return m;
}

// Reads the names from the record behind each row, not from the item's own text, so it follows the
// data the window works with.
QStringList rowNames(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        // A row whose user data is not a member record yields null and is skipped, so the result
        // can be shorter than the list's count. Tests that care about the number of rows check
        // count() as well.
        if (auto* r = list->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>())
            out << QString::fromStdString(r->member->name);
    }
    return out;
}

// The room window's members, as the invite button hands them to its picker.
void listPresentMembers(RoomInviteWindow& picker, GroupChatWnd* wnd)
{
    // The picker receives the members in row order, so its entries have the same indexes as the
    // room's rows: with the fixture's members, 0 is 10003, 1 is the user 10001 and 2 is 10004. The
    // tests below choose entries by these numbers.
    for (int i = 0; i < wnd->memberRows()->count(); ++i)
        picker.addPresentMember(wnd->memberRows()->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>());
}

// Answers the next modal message box with OK, once it shows.
void answerNextBox(QString* seenText)
{
    // The timer fires once an event loop runs, which here is the loop of the modal box itself. It
    // must therefore be armed before the call that opens the box, since that call does not return
    // until the box is answered. The string behind seenText has to live until then.
    QTimer::singleShot(0, [seenText] {
        QWidget* box = QApplication::activeModalWidget();
        // Up to 200 waits of 10 ms give the box about two seconds to appear. qWait keeps
        // processing events meanwhile, so the box can finish showing.
        for (int i = 0; !box && i < 200; ++i) {
            QTest::qWait(10);
            box = QApplication::activeModalWidget();
        }
        // Without a box seenText keeps its old value, so the caller's comparison with the expected
        // question fails on an empty string.
        if (!box)
            return;
        // The text is copied before the click, because the click ends the box.
        if (auto* text = box->findChild<QLabel*>("text"))
            *seenText = text->text();
        if (auto* ok = box->findChild<QPushButton*>("btnOK"))
            ok->click();
    });
}

// The common ground of the room tests: a user, a recording engine with three room members, and a
// room record. Windows opened in a test stay reachable through the application's top-level list,
// and the destructor clears them, so a test need not delete its own chat windows.
struct RoomFixture {
    RoomFixture()
    {
        // The current user is shared by all tests in the process, so each fixture sets the state
        // again in case an earlier test changed it. Net state 0 means online in these tests and 1
        // means offline, as the member menu's cases show.
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        currentUser->userInfo().uid = "10001";
        currentUser->userInfo().jid = "10001@im.test";
        // The user himself, 10001, stands between the two others in pinyin order: chenchen,
        // liming, wangfang. Tests use this fixed order, so row 0 is 10003, row 1 the own row and
        // row 2 is 10004.
        engine.roomMembers = {person("10003", "陈晨", "chenchen"), person("10001", "李明", "liming"),
                              person("10004", "王芳", "wangfang")};
        // These three are known to the engine but are not in the room. When one enters or is
        // invited, the pinyin kept here decides his row, as the entry event carries only a uid and
        // a name.
        engine.contacts["10005"] = person("10005", "刘洋", "liuyang");
        engine.contacts["10006"] = person("10006", "赵磊", "zhaolei");
        engine.contacts["10002"] = person("10002", "安琪", "anqi");
        room.roomid = "r100";
        room.roomname = "产品讨论组";
        // The address a room has before the server's own is known. Engine calls for the room are
        // addressed to it until setRoomJID replaces it, so the expected calls contain "r100@temp".
        room.roomsrv = "r100@temp";
        room.roomtype = 3;
    }
    // The destructor's body runs before the members are destroyed, so the engine still exists
    // while the windows go. That matters because a closing room window calls it: deleting one
    // records RemovePeerRead.
    ~RoomFixture()
    {
        // Windows own parentless menus: collect first, then delete.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // One-to-one, room and publishing windows are all BaseChatWnd; the bulletin reader is
            // not and is named separately. The people picker is neither, so a test that opens it
            // on the heap deletes it itself.
            if (qobject_cast<BaseChatWnd*>(w) || qobject_cast<AnnounceMgrWnd*>(w))
                windows.append(w);
        }
        // Deleting one window can take others in the list with it. Their QPointers then read null,
        // and deleting null does nothing, so no window is deleted twice.
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
    }
    // The organisation 研发部's bulletin session, as stored.
    static RoomInfo bulletinSession()
    {
        // Static, so a test can also open the reader from a fresh copy of the record and check
        // that it finds the window already opened by id.
        RoomInfo session;
        // A bulletin session's id is "bulletin" followed by the organisation's number. Publishing
        // for organisation "42" must report this same id for both to be one conversation.
        session.roomid = "bulletin42";
        session.roomname = "研发部";
        session.roomtype = 5;
        return session;
    }
    // The bulletin session stored, and its reader opened by its id.
    AnnounceMgrWnd* openBulletins()
    {
        // Opening by id has only the id to go on, so the session must be in the store first; its
        // name then becomes the reader's title.
        engine.sessions.push_back(bulletinSession());
        return AnnounceMgrWnd::open(std::string("bulletin42"));
    }

    RecordingChatEngine engine;
    RoomInfo room;
};

}  // namespace

// Windows are kept per room id. The test counts engine calls to tell the first opening, which
// loads a page of history and marks the session read, from later ones, which only bring the window
// forward.
TEST(GroupChatWnd, OpensOncePerRoomWithMembersInPinyinOrder)
{
    RoomFixture f;
    // The number of unread messages becomes the size of the first page. With five stored messages,
    // numbered 0 to 4, and three unread, the view holds 2, 3 and 4, so number 1 must be absent and
    // number 4 present.
    f.engine.unread = 3;
    for (int i = 0; i < 5; ++i)
        f.engine.history.push_back(roomMsg(std::to_string(i), "10003", "陈晨",
                                           "2026-12-13 09:0" + std::to_string(i) + ":00", MSG_ROOM_TEXT,
                                           "消息" + std::to_string(i)));
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("产品讨论组"));
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"陈晨", "李明", "王芳"}));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：3"));
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage r100 3 1"), 1) << "the unread messages";
    EXPECT_FALSE(wnd->view()->toPlainText().contains("消息1"));
    EXPECT_TRUE(wnd->view()->toPlainText().contains("消息4"));
    EXPECT_EQ(f.engine.countOf("MarkSessionRead r100"), 1);
    EXPECT_EQ(f.engine.countOf("PostPeerRead r100"), 1);

    EXPECT_EQ(GroupChatWnd::open(f.room), wnd);
    EXPECT_EQ(GroupChatWnd::open(std::string("r100")), wnd);
    // Leaving the arguments out counts the loads of any room, so this also catches a second load
    // with another page size.
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage"), 1) << "bringing it forward loads nothing again";
    EXPECT_EQ(GroupChatWnd::find("r100"), wnd);
    // An id that belongs to no open window and no stored session gives null, so callers of open()
    // by id must check the result.
    EXPECT_EQ(GroupChatWnd::open(std::string("nosuchroom")), nullptr);

    RoomInfo stored = f.room;
    stored.roomid = "r200";
    stored.roomname = "周末活动";
    // The second room is known only through the stored sessions, so opening it by id shows that
    // the record, with its name, is read from there.
    f.engine.sessions.push_back(stored);
    // With nothing unread the page size cannot follow the unread count, as a page of zero would
    // show no history. The window falls back to twenty messages.
    f.engine.unread = 0;
    GroupChatWnd* second = GroupChatWnd::open(std::string("r200"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, wnd);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("周末活动"));
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage r200 20 1"), 1) << "twenty without unread messages";

    // Deleting the window must take it out of the lookup, or find() would return a dangling
    // pointer. It must also end the peer-read entry made at opening, exactly once.
    delete wnd;
    EXPECT_EQ(GroupChatWnd::find("r100"), nullptr);
    EXPECT_EQ(f.engine.countOf("RemovePeerRead r100"), 1);
}

TEST(GroupChatWnd, RoomEventsMoveRowsAndWriteNotices)
{
    RoomFixture f;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    // The keys are compared letter by letter: "liming" and "liuyang" share "li", then m comes
    // before u, so the newcomer lands after row 1 and before "wangfang". That makes index 2 of now
    // four rows.
    wnd->memberEntered("10005", "刘洋");
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"陈晨", "李明", "刘洋", "王芳"})) << "between li and wang";
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：4"));
    wnd->memberEntered("10006", "赵磊");
    EXPECT_EQ(rowNames(wnd->memberRows()).last(), QStringLiteral("赵磊")) << "after all";
    // The row and the notice are decided separately. A uid already listed leaves the rows alone,
    // but the line in the view is written for each event, hence two notices and still five
    // members.
    wnd->memberEntered("10005", "刘洋");
    EXPECT_EQ(wnd->memberRows()->count(), 5) << "a listed member adds no row";
    EXPECT_EQ(wnd->view()->toPlainText().count(QStringLiteral("刘洋加入本群")), 2) << "but the notice shows";

    // Five members less one leaves four, and the count label must follow the rows at once.
    wnd->memberLeft("10003", "陈晨");
    EXPECT_EQ(rowNames(wnd->memberRows()).first(), QStringLiteral("李明"));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：4"));
    // This uid has no row. The event must not disturb the list, yet the view still tells of the
    // departure, using the name that came with the event.
    wnd->memberLeft("99999", "路人");
    EXPECT_EQ(wnd->memberRows()->count(), 4);
    EXPECT_TRUE(wnd->view()->toPlainText().contains(QStringLiteral("陈晨离开本群")));
    EXPECT_TRUE(wnd->view()->toPlainText().contains(QStringLiteral("路人离开本群")));
    // The window keeps member records next to the list widget. Each entry and departure has to
    // change both, or a row would point to a record that is gone.
    EXPECT_EQ(wnd->memberList().size(), 4u) << "records follow the rows";

    // The width is fixed so that the title has a known room: 700 less 350 leaves 350 pixels, far
    // less than the long name needs.
    wnd->resize(700, 520);
    const std::string longName = "一个非常非常非常非常非常非常非常非常非常长的群名称用来看看标题按钮";
    wnd->roomRenamed(longName, "王芳");
    EXPECT_EQ(wnd->windowTitle(), QString::fromStdString(longName));
    auto* title = wnd->findChild<QPushButton*>("btnTitle");
    // U+2026 is the single-character ellipsis. Only the button's text is shortened; the window
    // title checked above keeps the full name, and so should anything that needs the real one.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), wnd->width() - 350);
    EXPECT_TRUE(wnd->view()->toPlainText().contains(QStringLiteral("王芳修改了房间名称")));

    // Only the address in the room record changes; the room id, by which the window is found,
    // stays. Later engine calls take the new address from this record.
    wnd->setRoomJID("r100@conference.im.test");
    EXPECT_EQ(wnd->roomInfo().roomsrv, "r100@conference.im.test");
}

// The stored members and name, read again when the store's list changed as
// a whole: newcomers get their rows in pinyin order, the gone lose theirs,
// and a name nobody chose follows.
TEST(GroupChatWnd, MembersAndTitleFollowTheStore)
{
    RoomFixture f;
    // The window reads the stored name from the session list, so the room must be there as well as
    // in the record passed to open().
    f.engine.sessions.push_back(f.room);
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    // Against the fixture's three members, 10003 is gone while 10005 and 10006 are new: 3 - 1 + 2
    // gives the four rows expected below.
    f.engine.roomMembers = {person("10001", "李明", "liming"), person("10005", "刘洋", "liuyang"),
                            person("10004", "王芳", "wangfang"), person("10006", "赵磊", "zhaolei")};
    f.engine.sessions.front().roomname = "刘洋,王芳,赵磊";
    wnd->followStoredMembers();
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"李明", "刘洋", "王芳", "赵磊"}));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：4"));
    EXPECT_EQ(wnd->memberList().size(), 4u) << "records follow the rows";
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("刘洋,王芳,赵磊"));
    // Reading the store is not an event. Rows change silently here, unlike with memberEntered and
    // memberLeft, which write a line each.
    EXPECT_FALSE(wnd->view()->toPlainText().contains(QStringLiteral("加入本群"))) << "no entry was seen";

    // The flag marks a name that somebody chose. With it set the stored name is ignored, so the
    // title keeps the name from the previous pass even though the store now holds another.
    f.engine.sessions.front().updatedroomname = 1;
    f.engine.sessions.front().roomname = "别的名字";
    wnd->followStoredMembers();
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("刘洋,王芳,赵磊")) << "a chosen name comes by its own notice";
    EXPECT_EQ(wnd->memberRows()->count(), 4);
}

// Removed from the room: told once with the remover's name, in the user's
// own words, and nothing that needs membership is offered; brought back in,
// it all returns. Opened after the removal, the window says so at once.
TEST(GroupChatWnd, ARemovedUserIsToldOnceAndOfferedNothingOfAMember)
{
    RoomFixture f;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    // A missing button counts as not offered, the same as a hidden or disabled one. The loop
    // before the removal asks for true, which shows that the names it lists exist. isHidden()
    // looks at the button's own state, so the answer does not depend on the window being shown.
    auto offered = [&](const char* name) {
        auto* button = wnd->findChild<QPushButton*>(name);
        return button && !button->isHidden() && button->isEnabled();
    };
    for (const char* name : {"btnInvite", "btnExitGroup", "btnSendMsg", "btnPic", "btnSendFile"})
        EXPECT_TRUE(offered(name)) << name;

    // The same removal can be told more than once. The second call must find the window already in
    // the removed state and write nothing.
    wnd->removedBy("张伟");
    wnd->removedBy("张伟");
    const QString text = wnd->view()->toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("你已经被张伟移出了房间")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("李明离开本群"))) << "not about himself in the third person";
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"陈晨", "王芳"}));
    for (const char* name : {"btnInvite", "btnExitGroup", "btnSendMsg", "btnSendMsgDropdown", "btnFace", "btnPic",
                             "btnScrnShot", "btnSendFile"})
        EXPECT_FALSE(offered(name)) << name;
    EXPECT_FALSE(wnd->input()->isEnabled());
    // Text can be set in a disabled box from code, and sendInput() is called without the button.
    // This checks that the sending path itself refuses, not only that its controls are disabled.
    wnd->input()->setPlainText("还在吗");
    wnd->sendInput();
    EXPECT_EQ(f.engine.countOf("SendRoomText"), 0);
    // The menu keeps its six entries and only hides some, so the indexes stay valid: 2 is the
    // card, 3 the mention and 5 the removal. Looking at a member's card needs no membership and
    // remains.
    Menu* menu = wnd->prepareMemberMenu(wnd->memberRows()->item(0));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions()[3]->isVisible()) << "@ TA";
    EXPECT_FALSE(menu->actions()[5]->isVisible()) << "从本群移除";
    EXPECT_TRUE(menu->actions()[2]->isVisible()) << "查看资料";

    // The uid is the current user's own, so this entry is his return and not a newcomer's. It must
    // undo the removed state and enable the controls again.
    wnd->memberEntered("10001", "李明");
    EXPECT_TRUE(offered("btnInvite"));
    EXPECT_TRUE(wnd->input()->isEnabled());
    // The old window has to go first. While it is open, open() would return it and the path under
    // test, opening a room already in the removed state, would not run.
    delete wnd;

    // The engine's history is empty in this test, so the notice in the view can only come from the
    // record's last message. The state and that message must both be set: one locks the controls,
    // the other supplies the words.
    RoomInfo removed = f.room;
    removed.roomstate = RoomState::Removed;
    removed.lastmsg.msgtype = MSG_ROOM_LEAVE_NOTICE;
    removed.lastmsg.msgdata = "你已经被张伟移出了房间";
    wnd = GroupChatWnd::open(removed);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->view()->toPlainText().count(QStringLiteral("你已经被张伟移出了房间")), 1);
    EXPECT_FALSE(offered("btnExitGroup"));
    EXPECT_FALSE(wnd->input()->isEnabled());
    delete wnd;

    // Opened from the store's room row, which keeps no last word: the
    // conversation list's notice names the remover.
    f.engine.sessions = {removed};
    // The record passed in still says Removed but carries no last message, while the stored
    // session has it. The notice must be taken from the session, and still appear just once.
    RoomInfo fromStore = removed;
    fromStore.lastmsg = MsgInfo();
    wnd = GroupChatWnd::open(fromStore);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->view()->toPlainText().count(QStringLiteral("你已经被张伟移出了房间")), 1)
        << wnd->view()->toPlainText().toStdString();
}

TEST(GroupChatWnd, SendsGoToTheRoomAddressAndReachTheSessionList)
{
    RoomFixture f;
    TempDir dir;
    const std::string picture = dir.file("图.png");
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture));
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    std::vector<RoomInfo> sent;
    // The signal hands over a reference to the room record, whose last message changes with each
    // send. Storing copies lets earlier entries be checked after later sends.
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r); });
    wnd->input()->insertPlainText("大家好");
    // Return goes through the input's own key handling, with the send key the fixture set, while
    // the sends below use the button's slot. Both must lead to the same engine call.
    QTest::keyClick(wnd->input(), Qt::Key_Return);
    // The recorded call names both the room id and the address. After setRoomJID the first stays
    // and the second changes, which tells the two apart.
    EXPECT_EQ(f.engine.countOf("SendRoomText r100 r100@temp 大家好"), 1);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_TRUE(wnd->view()->toPlainText().contains("大家好"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lastmsg.msgtype, MSG_ROOM_TEXT);
    EXPECT_EQ(sent[0].lastmsg.msgdata, "大家好");

    // The server made the room: later sends go to the real address.
    wnd->setRoomJID("r100@conference.im.test");
    // Face 13 goes into the box as a picture but reaches the engine as its text form, [玫瑰]. The
    // receiver gets the code, not an image.
    wnd->slotEmoSelected("13");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendRoomEmotion r100 r100@conference.im.test [玫瑰]"), 1);
    ASSERT_TRUE(chattest::insertReadPicture(wnd->input(), QString::fromStdString(picture)));
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendRoomPict r100 r100@conference.im.test " + picture), 1);
    EXPECT_EQ(sent.size(), 3u);
    // The window's own record is updated by each send as well, so it agrees with the copy that
    // went to the session list.
    EXPECT_EQ(wnd->roomInfo().lastmsg.msgtype, MSG_ROOM_PICTURE);
    EXPECT_EQ(wnd->roomInfo().roomdate, "2026-12-13 10:00:00");

    // The test does not create this file: the recording engine needs only the path. A file call
    // carries the room's address but no room id, unlike the text, emoticon and picture calls.
    wnd->sendFile("/tmp/报告.pdf");
    EXPECT_EQ(f.engine.countOf("SendFile 3 r100@conference.im.test /tmp/报告.pdf"), 1);
    ASSERT_EQ(sent.size(), 4u) << "a file reaches the session list as every kind does";
    EXPECT_EQ(sent[3].lastmsg.msgtype, MSG_ROOM_FILE_SENT);
    // The session list needs an id for the message, so one must be present as soon as the file is
    // handed to the engine.
    EXPECT_FALSE(sent[3].lastmsg.msgid.empty());
    EXPECT_EQ(sent[3].roomdate, "2026-12-13 10:00:00");

    // Refused by the engine: no echo, the text stays, the tip shows.
    f.engine.failSends = true;
    wnd->input()->insertPlainText("没有网");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(wnd->input()->toPlainText(), QStringLiteral("没有网"));
    EXPECT_FALSE(wnd->view()->toPlainText().contains("没有网"));
    EXPECT_TRUE(wnd->sendErrorWidget());
    EXPECT_EQ(sent.size(), 4u);
}

// A box of a picture, a text, a second-group emoticon and another picture
// goes as four messages to the room, in that order, each echoed once.
TEST(GroupChatWnd, TheWholeBoxGoesPartByPartInItsOrder)
{
    RoomFixture f;
    TempDir dir;
    const std::string first = dir.file("一.png");
    const std::string second = dir.file("二.png");
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(first));
    QImage(9, 9, QImage::Format_RGB32).save(QString::fromStdString(second));
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    std::vector<RoomInfo> sent;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r); });
    ASSERT_TRUE(chattest::insertReadPicture(wnd->input(), QString::fromStdString(first)));
    // A separate cursor on the same document appends behind the first picture. The edit's own
    // cursor stands at the same place and is carried along by these insertions, so the second
    // picture ends up last.
    QTextCursor end(wnd->input()->document());
    end.movePosition(QTextCursor::End);
    end.insertText("大家看");
    // An emoticon in the box is an image with a resource path. When sending, the box has to tell
    // it from a picture file by that path and turn it into its code.
    end.insertImage(":/Res/FaceMgr/em/13.png");
    ASSERT_TRUE(chattest::insertReadPicture(wnd->input(), QString::fromStdString(second)));
    // Opening the window made calls of its own; clearing them leaves what the send itself does.
    f.engine.calls.clear();
    wnd->on_btnSendMsg_clicked();
    const std::vector<std::string> expected = {
        "SendRoomPict r100 r100@temp " + first,
        "SendRoomText r100 r100@temp 大家看",
        "SendRoomEmotion r100 r100@temp [玫瑰]",
        "SendRoomPict r100 r100@temp " + second,
    };
    std::vector<std::string> sends;
    for (const std::string& call : f.engine.calls) {
        // rfind with position 0 matches only at the start, so this is a prefix test. Calls that
        // are not sends are dropped while the order of the rest is kept, which the comparison as a
        // whole vector relies on.
        if (call.rfind("SendRoom", 0) == 0)
            sends.push_back(call);
    }
    EXPECT_EQ(sends, expected);
    ASSERT_EQ(sent.size(), 4u) << "the session list told of each";
    EXPECT_EQ(sent[0].lastmsg.msgtype, MSG_ROOM_PICTURE);
    EXPECT_EQ(sent[1].lastmsg.msgdata, "大家看");
    EXPECT_EQ(sent[2].lastmsg.msgdata, "[玫瑰]");
    EXPECT_EQ(sent[3].lastmsg.msgtype, MSG_ROOM_PICTURE);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_FALSE(wnd->input()->toHtml().contains("<img"));
    // The echo must keep the same order as the sends. The emoticon counts among the shown
    // pictures, as the view draws it from its resource image.
    EXPECT_EQ(chattest::shownPictures(wnd->view()->document()),
              (std::vector<std::string>{first, ":/Res/FaceMgr/em/13.png", second}));
    EXPECT_EQ(wnd->view()->toPlainText().count("大家看"), 1);
}

TEST(GroupChatWnd, MemberMenuFollowsTheRowAndTheConnection)
{
    RoomFixture f;
    // Makes row 2 a friend and leaves row 0 a stranger, the difference that decides whether the
    // entry for adding a friend shows.
    f.engine.friendUids.insert("10004");
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    QListWidget* rows = wnd->memberRows();
    // Row 1 is the user himself. He gets a menu without a way to message, mention, add or remove
    // himself.
    Menu* own = wnd->prepareMemberMenu(rows->item(1));
    ASSERT_TRUE(own);
    ASSERT_EQ(own->actions().size(), 1) << "the own row offers the card only";
    EXPECT_EQ(own->actions()[0]->text(), QStringLiteral("查看资料"));

    struct Case {
        const char* name;
        int row;
        int net;
        bool addFriendVisible;
        bool acting;
    };
    // Net state 1 is offline. Friendship governs only visibility and the connection governs only
    // whether an entry can be used, so a stranger offline still sees the entry for adding, but
    // disabled.
    const Case cases[] = {
        {"a stranger online", 0, 0, true, true},
        {"a friend online", 2, 0, false, true},
        {"a stranger offline", 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        currentUser->setNetState(c.net);
        Menu* menu = wnd->prepareMemberMenu(rows->item(c.row));
        // The same menu object serves every other member, so each preparation must set all entries
        // anew. What the friend's row hid has to come back for the stranger in the next case.
        ASSERT_EQ(menu, wnd->memberContextMenu());
        const QList<QAction*> a = menu->actions();
        ASSERT_EQ(a.size(), 6);
        EXPECT_TRUE(a[1]->isSeparator());
        EXPECT_EQ(a[4]->text(), QStringLiteral("加为好友"));
        EXPECT_EQ(a[4]->isVisible(), c.addFriendVisible);
        // These four entries need the server. One hidden for this row is skipped, since its
        // enabled state does not matter; that is the add entry in the friend's case.
        for (int i : {0, 3, 4, 5}) {
            if (a[i]->isVisible()) {
                EXPECT_EQ(a[i]->isEnabled(), c.acting) << a[i]->text().toStdString();
            }
        }
        EXPECT_TRUE(a[2]->isEnabled()) << "查看资料 always";
    }
    // Back online, because the user's state outlives the loop and the calls below must be allowed.
    currentUser->setNetState(0);

    // The menu's slots act on the row the menu was last prepared for. Preparing it for row 2
    // therefore decides whom slotCallTA() names.
    wnd->prepareMemberMenu(rows->item(2));
    wnd->slotCallTA();
    EXPECT_EQ(wnd->input()->toPlainText(), QStringLiteral("@王芳 "));

    // The engine is asked first, with the member's jid, and on its acceptance the row goes at once
    // without waiting for a departure event.
    EXPECT_TRUE(wnd->removeMember(rows->item(0)));
    EXPECT_EQ(f.engine.countOf("RemoveRoomMember r100@temp 10003@im.test"), 1);
    EXPECT_EQ(rowNames(rows), QStringList({"李明", "王芳"}));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：2"));

    f.engine.failSends = true;
    // After the removal above, row 1 is 10004, not the user. A refusal gives false and leaves both
    // the row and the record untouched.
    EXPECT_FALSE(wnd->removeMember(rows->item(1))) << "refused offline";
    EXPECT_EQ(rows->count(), 2) << "the member stays listed";
}

TEST(GroupChatWnd, InvitationRemovesTheDroppedAndInvitesTheNew)
{
    RoomFixture f;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);

    // A friend and an organisation member come as different records: the friend has a text uid and
    // a jid, the other a numeric uid and an organisation id. The invitation therefore uses two
    // engine calls, by address for one and by number for the other.
    RosterInfo friendInfo;
    friendInfo.uid = "10002";
    friendInfo.jid = "10002@im.test";
    friendInfo.displayname = "安琪";
    FRIENDITEMSTRUCT friendRow;
    friendRow.type = 1;
    // The row structures point to these local records, so the records must outlive the pickers'
    // use of them. They are declared first for that reason and destroyed last.
    friendRow.info = &friendInfo;
    CmsMemberInfoEx orgMember;
    orgMember.uid = 10006;
    orgMember.orgid = 7;
    orgMember.name = "赵磊";
    MEMBNODESTRUCT memberRow;
    memberRow.type = 2;
    memberRow.member = &orgMember;

    {
        // Cancel changes nothing.
        RoomInviteWindow picker("r100", wnd);
        listPresentMembers(picker, wnd);
        picker.on_btnCancel_clicked();
        // A cancelled picker is not a failure: true means that nothing went wrong. Callers can
        // thus use false alone to report an error.
        EXPECT_TRUE(wnd->applyInvitation(picker));
        EXPECT_EQ(wnd->memberRows()->count(), 3);
        EXPECT_EQ(f.engine.countOf("RemoveRoomMember"), 0);
    }

    RoomInviteWindow picker("r100", wnd);
    listPresentMembers(picker, wnd);
    EXPECT_EQ(picker.findChild<QLabel*>("labelNum")->text(), QStringLiteral("已选联系人：3"));
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("邀请好友加群"));
    // Double-clicking the own entry keeps it; another member's goes.
    QListWidget* chosen = picker.invitedList();
    // Entry 1 is the user, who cannot drop himself from the room. Entry 0 is 10003, and removing
    // it brings three entries down to two.
    picker.on_listInvited_itemDoubleClicked(chosen->item(1));
    EXPECT_EQ(chosen->count(), 3);
    picker.on_listInvited_itemDoubleClicked(chosen->item(0));
    EXPECT_EQ(chosen->count(), 2);
    // The picker looks people up by number, so text uids and numeric uids of the same person are
    // found alike.
    EXPECT_FALSE(picker.isChosen(10003));
    picker.addInvitedFriend(&friendRow);
    picker.addInvitedMember(&memberRow);
    EXPECT_EQ(picker.findChild<QLabel*>("labelNum")->text(), QStringLiteral("已选联系人：4"));
    picker.on_btnOK_clicked();
    QList<INVITEDITEMSTRUCT*> taken;
    // Reading the items does not use up the choice: applyInvitation() works on the same picker
    // right after and still finds all four.
    ASSERT_TRUE(picker.takeInvitedItems(taken));
    EXPECT_EQ(taken.size(), 4);

    // The choice is compared with the members present. Present were 10003, 10001 and 10004; chosen
    // are 10001, 10004, 10002 and 10006. So 10003 is removed, 10002 and 10006 are invited, and the
    // two found on both sides cause no call.
    EXPECT_TRUE(wnd->applyInvitation(picker));
    EXPECT_EQ(f.engine.countOf("RemoveRoomMember r100@temp 10003@im.test"), 1);
    EXPECT_EQ(f.engine.countOf("InviteRosterToRoom r100@temp 10002@im.test []"), 1);
    EXPECT_EQ(f.engine.countOf("InviteGroupToRoom r100@temp 10006 []"), 1);
    EXPECT_EQ(f.engine.countOf("RemoveRoomMember"), 1);
    // The invited get their rows at once, sorted in by pinyin: anqi, liming, wangfang, zhaolei.
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"安琪", "李明", "王芳", "赵磊"}));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：4"));
}

TEST(GroupChatWnd, RemovingEveryOtherMemberAndOfflineInvitations)
{
    RoomFixture f;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    {
        RoomInviteWindow picker("r100", wnd);
        listPresentMembers(picker, wnd);
        // The refusal is set before the choice is applied. The removal is then turned down,
        // applyInvitation() returns false, and the rows must still show the room as it really is.
        f.engine.failSends = true;
        picker.on_listInvited_itemDoubleClicked(picker.invitedList()->item(2));
        picker.on_btnOK_clicked();
        EXPECT_FALSE(wnd->applyInvitation(picker)) << "offline: reported";
        EXPECT_EQ(wnd->memberRows()->count(), 3) << "nobody removed";
    }
    // The refused attempt may have left calls behind; without clearing them the count of two below
    // would not speak for the second attempt alone.
    f.engine.calls.clear();
    f.engine.failSends = false;
    RoomInviteWindow picker("r100", wnd);
    listPresentMembers(picker, wnd);
    // The higher entry goes first so that index 0 still means 10003. In the other order 10004
    // would have moved from 2 to 1.
    picker.on_listInvited_itemDoubleClicked(picker.invitedList()->item(2));
    picker.on_listInvited_itemDoubleClicked(picker.invitedList()->item(0));
    picker.on_btnOK_clicked();
    EXPECT_TRUE(wnd->applyInvitation(picker));
    EXPECT_EQ(f.engine.countOf("RemoveRoomMember r100@temp"), 2);
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"李明"}));
    EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：1"));
}

// The picker holds what it shows of the present members: a member who
// leaves while it is open takes his row out of the room window, and the
// picker still draws and applies the choice.
TEST(GroupChatWnd, AMemberWhoLeavesWhileThePickerIsOpenLeavesItWhole)
{
    RoomFixture f;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    RoomInviteWindow picker("r100", wnd);
    listPresentMembers(picker, wnd);
    picker.show();
    // The departure destroys the row and its member record while the picker is still showing that
    // person. The picker can only go on if it holds data of its own and no pointer into the room
    // window.
    wnd->memberLeft("10003", "陈晨");
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"李明", "王芳"}));
    // Grabbing forces every visible entry to be painted, which reads the records behind them;
    // merely counting the entries would not touch them.
    picker.invitedList()->viewport()->grab();
    QStringList shown;
    for (int i = 0; i < picker.invitedList()->count(); ++i)
        shown << invitedName(*picker.invitedList()->item(i)->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>());
    EXPECT_EQ(shown, QStringList({"陈晨", "李明", "王芳"}));
    picker.on_btnOK_clicked();
    EXPECT_TRUE(wnd->applyInvitation(picker));
    // 10003 is still in the choice but no longer in the room. He is not removed a second time, and
    // applying the choice must not give him his row back either.
    EXPECT_EQ(f.engine.countOf("RemoveRoomMember"), 0);
    EXPECT_EQ(rowNames(wnd->memberRows()), QStringList({"李明", "王芳"}));
}

TEST(GroupChatWnd, LeavingTellsTheSessionListAndClosesUnlessOffline)
{
    RoomFixture f;
    // The window deletes itself after leaving, so the test watches it through a QPointer instead
    // of keeping a bare pointer.
    QPointer<GroupChatWnd> wnd = GroupChatWnd::open(f.room);
    std::vector<std::string> left;
    QObject::connect(wnd.data(), &GroupChatWnd::exitRoom, [&](const std::string& id) { left.push_back(id); });
    f.engine.failSends = true;
    // When the engine refuses, the user is still a member. The session list must not be told and
    // the window has to stay, or the conversation would vanish while it goes on.
    EXPECT_FALSE(wnd->leaveRoom());
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(wnd->isVisible());

    f.engine.failSends = false;
    f.engine.calls.clear();
    QString asked;
    // Armed before the click, because the slot blocks in the question until it is answered.
    answerNextBox(&asked);
    wnd->on_btnExitGroup_clicked();
    EXPECT_EQ(asked, QStringLiteral("您确定要退出该群吗？"));
    // Leaving names the user's own jid beside the room's address.
    EXPECT_EQ(f.engine.countOf("ExitRoom r100@temp 10001@im.test"), 1);
    EXPECT_EQ(left, std::vector<std::string>{"r100"});
    QTest::qWait(20);
    // A window closed this way is deleted by a posted event. Delivering such events here makes the
    // deletion happen before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wnd.isNull()) << "the window closed and went";
    EXPECT_EQ(GroupChatWnd::find("r100"), nullptr);
}

TEST(RoomInviteWindow, CreationModeStartsWithTheUserAndCreatesRooms)
{
    RoomFixture f;
    currentUser->userInfo().displayName = "李明";
    OrgDataCache* cache = Singleton<OrgDataCache>::getInstance(true);
    RosterInfo anqi;
    anqi.uid = "10002";
    anqi.jid = "10002@im.test";
    anqi.displayname = "安琪";
    RosterInfo own;
    own.uid = "10001";
    own.displayname = "李明";
    RosterInfo chen;
    chen.uid = "10003";
    chen.displayname = "陈晨";
    // The order fixes the picker's friend rows: 0 is the user himself, 1 is 10002 and 2 is 10003.
    // The cache is shared by the process, so the list is cleared again at the end of the test.
    cache->friendList() = {own, anqi, chen};

    {
        // One other person: the one-to-one chat, no room.
        RoomInviteWindow picker;
        QListWidget* chosen = picker.invitedList();
        ASSERT_EQ(chosen->count(), 1);
        EXPECT_EQ(invitedName(*chosen->item(0)->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>()),
                  QStringLiteral("李明"));
        picker.on_listInvited_itemDoubleClicked(chosen->item(0));
        EXPECT_EQ(chosen->count(), 1) << "the user stays";
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(0));
        EXPECT_EQ(chosen->count(), 1) << "the user's own friend row is ignored";
        // Clicked twice on purpose: the second click finds the person already chosen. The user
        // plus one other gives two entries.
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(1));
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(1));
        EXPECT_EQ(chosen->count(), 2) << "no second row for a chosen person";
        // Two entries mean a conversation between two people, so OK opens the one-to-one window
        // and asks the engine for no room.
        picker.on_btnOK_clicked();
        EXPECT_EQ(f.engine.countOf("CreateRoom"), 0);
        EXPECT_TRUE(BaseChatWnd::findChatWnd("10002")) << "the one-to-one window";
    }
    {
        RoomInviteWindow picker;
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(1));
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(2));
        picker.on_btnOK_clicked();
        // With three entries a room is made. The user comes first, then the friends in the order
        // chosen; the two remaining groups of the call are empty, since nobody came from the
        // organisation or from outside.
        EXPECT_EQ(f.engine.countOf("CreateRoom / friends 10001 10002 10003 members outside"), 1);
        ASSERT_FALSE(picker.createdRoom().roomid.empty());
        EXPECT_TRUE(GroupChatWnd::find(picker.createdRoom().roomid)) << "the new room's window";
    }
    {
        // Offline: nothing is created and no room window opens.
        f.engine.failSends = true;
        RoomInviteWindow picker;
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(1));
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(2));
        QString told;
        answerNextBox(&told);
        picker.on_btnOK_clicked();
        EXPECT_EQ(told, QStringLiteral("当前网络不可用，请检查你的网络设置!"));
        // An empty room id tells the caller that no room came of it, so it must be tested before
        // the record is used.
        EXPECT_TRUE(picker.createdRoom().roomid.empty());
    }
    cache->friendList().clear();
}

TEST(RoomInviteWindow, TabsSwitchThePages)
{
    RoomFixture f;
    RoomInviteWindow picker("r100", nullptr);
    auto* stacked = picker.findChild<QStackedWidget*>("stackedWidget");
    ASSERT_TRUE(stacked);
    // QButtonGroup numbers buttons without a given id from -2 downwards. The page is therefore
    // found as -id - 2: -3 gives page 1 and -2 gives page 0.
    picker.on_tabInviteGroups_buttonPressed(-3);
    EXPECT_EQ(stacked->currentIndex(), 1);
    picker.on_tabInviteGroups_buttonPressed(-2);
    EXPECT_EQ(stacked->currentIndex(), 0);
    EXPECT_EQ(picker.invitedList()->count(), 0) << "invitation mode lists nobody of its own";
}

// The main panel's picker is one parentless window: it opens over the panel
// that asked, not where the dialog would place a window without a parent,
// and once moved it stays where the user left it.
TEST(RoomInviteWindow, ThePanelsPickerOpensOverThePanel)
{
    RoomFixture f;
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget panel;
    // The panel sits close to the screen's right edge, so a picker that simply started at the
    // panel's corner could run off the screen. The position has to be worked out with the screen
    // area in mind.
    panel.setGeometry(screenArea.right() - 240, screenArea.top() + 30, 200, 400);
    panel.show();
    RoomInviteWindow* picker = RoomInviteWindow::openOver(&panel);
    ASSERT_EQ(picker, Singleton<RoomInviteWindow>::getInstance(false));
    EXPECT_TRUE(picker->isVisible());
    const QRect shown = picker->frameGeometry();
    // The expected place comes from the same geometry function and the real frame size, because
    // screen and frame sizes differ between machines.
    EXPECT_EQ(shown.topLeft(), placeOver(panel.frameGeometry(), shown.size(), screenArea))
        << shown.x() << "," << shown.y();

    // The offset leaves the placed position clearly, so a second placing over the panel would show
    // in the comparison below.
    picker->move(picker->pos() - QPoint(30, 20));
    const QPoint left = picker->pos();
    EXPECT_EQ(RoomInviteWindow::openOver(&panel), picker);
    EXPECT_EQ(picker->pos(), left) << "asked again while open, it stays where it was moved";
    delete picker;
}

TEST(ModifySubjectWnd, GivesTheSimplifiedName)
{
    RoomFixture f;
    ModifySubjectWnd dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("修改会话名称"));
    dialog.setSubject("旧名字");
    auto* edit = dialog.findChild<QLineEdit*>("edit");
    ASSERT_TRUE(edit);
    // The old name is selected when the dialog is filled, so the first key typed replaces it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("旧名字"));
    // Simplifying trims both ends and shrinks each inner run of spaces to one, so the three spaces
    // in the middle become a single one.
    edit->setText("  新的   名字 ");
    dialog.on_btnOK_clicked();
    EXPECT_EQ(dialog.subject(), QStringLiteral("新的 名字"));
}

namespace {

// Five members of organisation 42 with uids 20001 to 20005. Only the first gets a picture path;
// the others have none, and with an empty argument nobody has, which leads to the default picture.
std::list<CmsMemberInfoEx> orgMembers(const std::string& picture)
{
    std::list<CmsMemberInfoEx> out;
    const char* names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静"};
    for (unsigned i = 0; i < 5; ++i) {
        CmsMemberInfoEx m;
        m.orgid = 42;
        m.uid = 20001 + i;
        m.name = names[i];
        if (i == 0)
            m.photourllocalstore = picture;
        out.push_back(m);
    }
    return out;
}

}  // namespace

TEST(AnnounceWnd, PublishesTextEmoticonAndPictureThenCloses)
{
    RoomFixture f;
    TempDir dir;
    const std::string picture = dir.file("通知.png");
    QImage(16, 16, QImage::Format_RGB32).save(QString::fromStdString(picture));
    f.engine.orgMembers[42] = orgMembers(picture);

    struct Case {
        const char* name;
        std::function<void(AnnounceWnd*)> type;
        std::string call;
        int lastType;
    };
    // Each case fills the box in its own way and names the engine call and message type it must
    // lead to. The emoticon is stored as bulletin text, so two of the three share a type.
    const Case cases[] = {
        {"text", [](AnnounceWnd* w) { w->input()->insertPlainText("周五下午全员大会"); },
         "SendBulletinText 42 研发部 周五下午全员大会", MSG_BULLETIN_TEXT},
        {"emoticon", [](AnnounceWnd* w) { w->slotEmoSelected("13"); }, "SendBulletinEmotion 42 研发部 [玫瑰]",
         MSG_BULLETIN_TEXT},
        {"picture",
         [&](AnnounceWnd* w) { ASSERT_TRUE(chattest::insertReadPicture(w->input(), QString::fromStdString(picture))); },
         "SendBulletinPict 42 研发部 " + picture, MSG_BULLETIN_PICTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing closes the window, so every case opens a new one. The QPointer tells when it
        // is really gone.
        QPointer<AnnounceWnd> wnd = AnnounceWnd::open("42", "研发部");
        ASSERT_TRUE(wnd);
        EXPECT_EQ(wnd->windowTitle(), QStringLiteral("公告-研发部"));
        EXPECT_EQ(wnd->memberRows()->count(), 5);
        EXPECT_EQ(wnd->memberCount()->text(), QStringLiteral("群成员：5"));
        // isVisibleTo() asks whether the button would show if the window did, so the result does
        // not depend on the window's own visibility.
        EXPECT_FALSE(wnd->findChild<QPushButton*>("btnMsg")->isVisibleTo(wnd)) << "no history for bulletins";
        std::vector<RoomInfo> sent;
        QObject::connect(wnd.data(), &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r); });
        c.type(wnd);
        wnd->on_btnSendMsg_clicked();
        EXPECT_EQ(f.engine.countOf(c.call), 1);
        ASSERT_EQ(sent.size(), 1u);
        const RoomInfo room = sent[0];
        // The organisation's number "42" becomes the session id "bulletin42". The session list
        // gets a complete record, with type and name, since it may not have this session yet.
        EXPECT_EQ(room.roomid, "bulletin42");
        EXPECT_EQ(room.roomtype, 5);
        EXPECT_EQ(room.roomname, "研发部");
        EXPECT_EQ(room.lastmsg.msgtype, c.lastType);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(wnd.isNull()) << "closed after publishing";
    }
    // Once per window opened, three in all: publishing itself does not clear the count again.
    EXPECT_EQ(f.engine.countOf("ClearBulletinUnread 42 研发部"), 3);
}

TEST(AnnounceWnd, KeyedApartFromOneToOneWindowsAndKeptOpenWhenRefused)
{
    RoomFixture f;
    f.engine.orgMembers[42] = orgMembers(std::string());
    // Organisation ids and uids are both plain numbers and can be equal. This window takes "42" as
    // a uid first, so a shared key would make the next open() return the wrong kind of window.
    SimpleChatWnd* single = SimpleChatWnd::open("42", 0);
    AnnounceWnd* wnd = AnnounceWnd::open("42", "研发部");
    ASSERT_TRUE(wnd) << "an organisation id equal to a uid opens its own window";
    EXPECT_NE(static_cast<QWidget*>(wnd), static_cast<QWidget*>(single));
    EXPECT_EQ(AnnounceWnd::open("42", "研发部"), wnd);
    EXPECT_FALSE(BaseChatWnd::findChatWnd("bulletin42")) << "bulletins still count as unread";
    auto* record = wnd->memberRows()->item(0)->data(Qt::UserRole).value<BULLETINMEMBERSTRUCT*>();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->picture.isNull()) << "the default person picture";

    // The opposite of the publishing test: on a refusal the window must not close, because its
    // text would be lost.
    f.engine.failSends = true;
    int sent = 0;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo&) { ++sent; });
    wnd->input()->insertPlainText("停电通知");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(sent, 0) << "nothing published, nothing reported";
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_EQ(wnd->input()->toPlainText(), QStringLiteral("停电通知"));
    EXPECT_TRUE(wnd->sendErrorWidget());
}

TEST(AnnounceMgrWnd, ListsTheLatestTenAndShowsTheNewest)
{
    RoomFixture f;
    for (int i = 0; i < 25; ++i) {
        char date[32];
        // Two digits for the day keep the dates at a fixed width. The loop runs from 12-01 to
        // 12-25, so message i carries day i + 1.
        std::snprintf(date, sizeof date, "2026-12-%02d 09:00:00", i + 1);
        f.engine.history.push_back(
            roomMsg("b" + std::to_string(i), "10003", "陈晨", date, MSG_BULLETIN_TEXT, "公告第" + std::to_string(i)));
    }
    // The newest bulletin becomes a received file while keeping its text. The list must then show
    // the kind of message, and the body must not show that text.
    f.engine.history.back().msgtype = MSG_BULLETIN_FILE_RECV;
    AnnounceMgrWnd* wnd = f.openBulletins();
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("公告-研发部"));
    EXPECT_EQ(wnd->findChild<QLabel*>("labelTitle")->text(), QStringLiteral("公告-研发部"));
    // The reader asks for ten whatever the store holds, so of the 25 only the ten newest are
    // listed.
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage bulletin42 10 1"), 1);
    QListWidget* rows = wnd->bulletinRows();
    ASSERT_EQ(rows->count(), 10);
    EXPECT_EQ(rows->currentRow(), 0);
    // Newest first: row 0 is message 24 of day 25 and row 1 is message 23 of day 24. The row shows
    // only month and day; the button above the body has the full time.
    auto* newest = rows->item(0)->data(Qt::UserRole).value<BULLETINITEMSTRUCT*>();
    EXPECT_EQ(bulletinSummary(*newest->msg), QStringLiteral("[文件]"));
    EXPECT_EQ(newest->time, QStringLiteral("12-25"));
    EXPECT_TRUE(wnd->view()->toPlainText().trimmed().isEmpty()) << "a file shows nothing";
    EXPECT_EQ(wnd->dateButton()->text(), QStringLiteral("2026-12-25 09:00:00"));

    // Selecting a row is enough to replace the body and its date, without a click.
    rows->setCurrentRow(1);
    EXPECT_TRUE(wnd->view()->toPlainText().contains(QStringLiteral("公告第23")));
    EXPECT_EQ(wnd->dateButton()->text(), QStringLiteral("2026-12-24 09:00:00"));

    // Opened by id before and by record now; both ways must lead to the one reader for this
    // session.
    EXPECT_EQ(AnnounceMgrWnd::open(RoomFixture::bulletinSession()), wnd);
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage"), 1) << "an open reader is not refilled";
}

// Each bulletin row goes under the name its sender is shown under: the one
// the user knows, else his number, whatever nick the stored row holds; a
// person named later takes his name in the open reader.
TEST(AnnounceMgrWnd, RowsGoUnderTheSendersShownNamesAndFollowALateName)
{
    RoomFixture f;
    // The contact has a name only, so what the rows show for 10003 cannot come from any other
    // field. The other two uids have no contact at all.
    RoomUserInfo colleague;
    colleague.name = "陈晨";
    f.engine.contacts["10003"] = colleague;
    const struct {
        const char* msgid;
        const char* uid;
        const char* storedNick;
        const char* shown;
    } cases[] = {
        {"known", "10003", "王芳", "陈晨"},
        {"nameless", "3099", "王芳", "3099"},
        {"nameless, stored under his number", "3098", "3098", "3098"},
    };
    int day = 0;
    for (const auto& c : cases) {
        // The running number completes the day: 1, 2 and 3 give 12-11, 12-12 and 12-13. Each row
        // thus has a date of its own.
        const std::string date = "2026-12-1" + std::to_string(++day) + " 09:00:00";
        f.engine.history.push_back(roomMsg(c.msgid, c.uid, c.storedNick, date, MSG_BULLETIN_TEXT, "公告"));
    }
    AnnounceMgrWnd* wnd = f.openBulletins();
    ASSERT_TRUE(wnd);
    QListWidget* rows = wnd->bulletinRows();
    auto senderOf = [&](const std::string& msgid) {
        for (int i = 0; i < rows->count(); ++i) {
            auto* record = rows->item(i)->data(Qt::UserRole).value<BULLETINITEMSTRUCT*>();
            if (record && record->msg && record->msg->msgid == msgid)
                return record->sender.toStdString();
        }
        // A marker instead of an empty string, so a missing row can be told from a row without a
        // sender.
        return std::string("(no row)");
    };
    for (const auto& c : cases)
        EXPECT_EQ(senderOf(c.msgid), c.shown) << c.msgid;

    // 3099 becomes somebody the user knows.
    wnd->msgHandler_personNamed(chattest::namedNow(f.engine, "3099", "王五"));
    EXPECT_EQ(senderOf("nameless"), "王五");
    EXPECT_EQ(senderOf("known"), "陈晨");
    EXPECT_EQ(senderOf("nameless, stored under his number"), "3098");
    chattest::saveGrab(wnd, "bulletin_reader_names");
}

// A bulletin's picture reads as in a chat window: its file's state as the
// store has it when the bulletin is shown, then each state the engine tells
// for this bulletin session; a double-click on the picture opens it.
TEST(AnnounceMgrWnd, PictureFilesFollowWhatTheEngineTellsAndADoubleClickOpensThem)
{
    const chattest::PictureFiles files;
    const std::string& thumb = files.thumb;
    const std::string& full = files.full;
    // Declared before the fixture, as are the picture files, and so destroyed after it. The
    // fixture's destructor deletes the reader while both still exist.
    chattest::WindowsBridge windows;
    RoomFixture f;
    // The order matters: the message pushed last counts as the newest and is shown on opening. The
    // dates are equal, so they do not decide.
    for (const char* id : {"b-failed", "b-not-fetched"}) {
        MsgInfo m = roomMsg(id, "10003", "陈晨", "2026-12-13 09:00:00", MSG_BULLETIN_PICTURE, "");
        m.roomid = "bulletin42";
        m.pictpath = thumb;
        m.voicepath = files.dir.file(std::string(id) + "-file");
        f.engine.history.push_back(m);
    }
    // The reader asks for the state when it shows a bulletin, so the states have to be set before
    // it opens.
    f.engine.fileStates["b-failed"] = MsgFileState::kFailed;
    f.engine.fileStates["b-not-fetched"] = MsgFileState::kNotFetched;
    AnnounceMgrWnd* wnd = f.openBulletins();
    ASSERT_TRUE(wnd);
    ChatBrowser* view = wnd->view();
    EXPECT_EQ(f.engine.countOf("ShownMsgFile b-not-fetched"), 1) << "the newest is shown";
    EXPECT_EQ(view->toPlainText().count("未自动接收，双击接收"), 1) << view->toPlainText().toStdString();

    // The news travels through the bridge, not by calling the reader directly, so the way it finds
    // the right session is tested too.
    auto tell = [&](const char* roomid, const char* msgid, MsgFileState state) {
        chattest::tellThrough(windows.bridge, chattest::fileTold(MSG_BULLETIN_PICTURE, roomid, msgid, full, state));
    };
    tell("bulletin42", "b-not-fetched", MsgFileState::kWaiting);
    EXPECT_EQ(view->toPlainText().count("正在接收"), 1) << view->toPlainText().toStdString();
    EXPECT_EQ(view->toPlainText().count("未自动接收"), 0) << view->toPlainText().toStdString();
    // The message id is right but the session is another. Were only the id compared, the waiting
    // text would turn into a failure.
    tell("bulletin7", "b-not-fetched", MsgFileState::kFailed);
    EXPECT_EQ(view->toPlainText().count("正在接收"), 1) << "another session's";
    tell("bulletin42", "b-not-fetched", MsgFileState::kThere);
    // Once the file is there, the full picture takes the place of the preview and no status
    // remains. The word looked for below is part of all the status texts in this test.
    EXPECT_EQ(chattest::shownPictures(view->document()), std::vector<std::string>{full});
    EXPECT_FALSE(view->toPlainText().contains("接收")) << view->toPlainText().toStdString();

    // The older one, whose fetch failed: asked of the engine when shown,
    // opened by a double-click.
    wnd->bulletinRows()->setCurrentRow(1);
    EXPECT_EQ(f.engine.countOf("ShownMsgFile b-failed"), 1);
    EXPECT_EQ(view->toPlainText().count("接收失败，双击重新接收"), 1) << view->toPlainText().toStdString();
    wnd->show();
    // The double-click needs the body's place on screen, so the reader is shown first.
    ASSERT_TRUE(chattest::doubleClickBody(view, "b-failed"));
    // The call name with its space counts openings of any message, the next line those of this
    // one. Both being one means that nothing else was opened.
    EXPECT_EQ(f.engine.countOf("OpenPicture "), 1);
    EXPECT_EQ(f.engine.countOf("OpenPicture b-failed"), 1);
    chattest::saveGrab(wnd, "bulletin_reader_picture_files");
    delete wnd;
}

// The bulletin reader indents its body as the chat views do: the blue dot
// stands left of the first character, not over it.
TEST(AnnounceMgrWnd, TheBodyIsIndentedAsInTheChatViews)
{
    RoomFixture f;
    f.engine.history.push_back(
        roomMsg("b1", "10003", "陈晨", "2026-12-13 09:00:00", MSG_BULLETIN_TEXT, "公告：周五下午三点全员大会"));
    AnnounceMgrWnd* wnd = f.openBulletins();
    ASSERT_TRUE(wnd);
    wnd->show();
    ChatBrowser* view = wnd->view();
    // Other blocks can stand before the body, such as the sender's line, so the block is searched
    // by its text and not by its number.
    QTextBlock body = view->document()->begin();
    while (body.isValid() && !body.text().contains(QStringLiteral("公告")))
        body = body.next();
    ASSERT_TRUE(body.isValid());

    // A chat view filled with the same sequence, header, text and end, serves as the measure.
    // Comparing margins between the two leaves the actual width free to change.
    ChatBrowser chat;
    MsgInfo text;
    text.msgid = "c1";
    text.msgdata = "公告";
    chat.appendPeerHeader("10003", "陈晨", "09:00:00");
    chat.appendText(text);
    chat.endMessage();
    QTextBlock chatBody = chat.document()->begin();
    while (chatBody.isValid() && chatBody.text() != QStringLiteral("公告"))
        chatBody = chatBody.next();
    ASSERT_TRUE(chatBody.isValid());
    EXPECT_EQ(body.blockFormat().leftMargin(), chatBody.blockFormat().leftMargin());

    // The first character starts right of the dot (drawn 7 pixels in).
    const QPixmap dot = getResPixmap(9);
    // The line's x counts from the block, so both are added to get where the text starts. It must
    // reach at least the dot's left edge, 7 pixels in, plus the dot's width.
    const QRectF r = view->document()->documentLayout()->blockBoundingRect(body);
    const qreal textLeft = r.left() + body.layout()->lineAt(0).x();
    EXPECT_GE(textLeft, r.left() + 7 + dot.width()) << "text at " << textLeft;
    chattest::saveGrab(wnd, "bulletin_reader");
}

// The leave question opens over the room window, not in a corner.
TEST(GroupChatWnd, TheLeaveQuestionOpensCentredOverTheRoomWindow)
{
    RoomFixture f;
    QPointer<GroupChatWnd> wnd = GroupChatWnd::open(f.room);
    // A place away from the screen's corner, so a box that opened at a default position would not
    // pass by accident.
    wnd->move(150, 80);
    QRect box;
    QRect owner;
    // Both rectangles are taken inside the box's own event loop, the only time when box and window
    // are there together.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        for (int i = 0; !modal && i < 200; ++i) {
            QTest::qWait(10);
            modal = QApplication::activeModalWidget();
        }
        ASSERT_TRUE(modal);
        box = modal->frameGeometry();
        owner = wnd->frameGeometry();
        chattest::saveGrab(modal, "leave_question");
        // Cancel keeps the user in the room and ends the box, without which the slot called below
        // would not return.
        modal->findChild<QPushButton*>("btnCancel")->click();
    });
    wnd->on_btnExitGroup_clicked();
    // Still empty when no box appeared, so the distance below is compared only for a box that was
    // really measured.
    ASSERT_FALSE(box.isEmpty());
    // One pixel is allowed because the centre of a rectangle with an even size is rounded to a
    // whole pixel.
    EXPECT_LE((box.center() - owner.center()).manhattanLength(), 1) << box.x() << "," << box.y();
}

TEST(RoomWindows, Screenshots)
{
    RoomFixture f;
    TempDir dir;
    const std::string picture = dir.file("合影.png");
    {
        QImage image(240, 150, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 150);
        g.setColorAt(0, QColor(250, 190, 120));
        g.setColorAt(1, QColor(250, 245, 235));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(80, 120, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(40, 50, 60, 60));
        p.drawEllipse(QRect(130, 40, 70, 70));
        // Painting is ended before the image is saved, so all drawing is in it.
        p.end();
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    }
    f.engine.history.push_back(roomMsg("1", "10003", "陈晨", "2026-12-13 09:00:00", MSG_ROOM_TEXT,
                                       "各位早上好，今天十点在三楼会议室评审新版本[微笑]"));
    f.engine.history.push_back(roomMsg("2", "10004", "王芳", "2026-12-13 09:02:00", MSG_ROOM_TEXT, "收到，我会准时到"));
    MsgInfo pic = roomMsg("3", "10003", "陈晨", "2026-12-13 09:05:00", MSG_ROOM_PICTURE, "");
    // A received picture names its file in voicepath, and the picture itself has no text.
    pic.voicepath = picture;
    f.engine.history.push_back(pic);
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    wnd->resize(760, 600);
    // The entry and the new name are there for the grab: they put notice lines below the messages
    // and a fourth member in the list.
    wnd->memberEntered("10005", "刘洋");
    wnd->roomRenamed("产品与设计讨论组", "王芳");
    wnd->memberRows()->setCurrentRow(1);
    wnd->input()->insertPlainText("好的，马上到");
    // Gives the window time to lay out, paint and take in what arrives by events before it is
    // grabbed.
    QTest::qWait(20);
    EXPECT_TRUE(chattest::saveGrab(wnd, "chat_room"));

    RoomInviteWindow picker("r100", wnd);
    listPresentMembers(picker, wnd);
    picker.show();
    QTest::qWait(20);
    EXPECT_TRUE(chattest::saveGrab(&picker, "chat_room_invite"));
    picker.hide();

    f.engine.orgMembers[42] = orgMembers(std::string());
    AnnounceWnd* announce = AnnounceWnd::open("42", "研发部");
    announce->resize(700, 520);
    announce->input()->insertPlainText("各位同事：本周五下午三点召开全员大会，请准时参加。");
    announce->memberRows()->setCurrentRow(2);
    QTest::qWait(20);
    EXPECT_TRUE(chattest::saveGrab(announce, "chat_bulletin_publish"));

    // The recording engine has one history for all sessions. Without clearing it the reader would
    // list the room's messages as bulletins.
    f.engine.history.clear();
    f.engine.history.push_back(roomMsg("b1", "10003", "陈晨", "2026-12-11 09:00:00", MSG_BULLETIN_PICTURE, ""));
    f.engine.history.back().voicepath = picture;
    f.engine.history.push_back(roomMsg("b2", "10004", "王芳", "2026-12-12 15:30:00", MSG_BULLETIN_TEXT,
                                       "元旦放假安排：1月1日至3日放假，共三天。请各部门做好值班安排。"));
    f.engine.history.push_back(roomMsg("b3", "10001", "李明", "2026-12-13 10:00:00", MSG_BULLETIN_TEXT,
                                       "各位同事：本周五下午三点召开全员大会，请准时参加。"));
    RoomInfo session;
    session.roomid = "bulletin42";
    session.roomname = "研发部";
    AnnounceMgrWnd* reader = AnnounceMgrWnd::open(session);
    reader->resize(700, 480);
    QTest::qWait(20);
    EXPECT_TRUE(chattest::saveGrab(reader, "chat_bulletin_reader"));
}

namespace {

// The people picker once its modal run has started; null after two seconds.
RoomInviteWindow* awaitPicker()
{
    RoomInviteWindow* picker = nullptr;
    for (int i = 0; !picker && i < 200; ++i) {
        // The cast gives null both when no modal window is active and when it is another kind of
        // window, so the loop goes on waiting in either case.
        picker = qobject_cast<RoomInviteWindow*>(QApplication::activeModalWidget());
        if (!picker)
            QTest::qWait(10);
    }
    return picker;
}

}  // namespace

TEST(SimpleChatWnd, NewRoomButtonPicksTheUserAndThePeer)
{
    RoomFixture f;
    f.engine.contacts["10002"] = person("10002", "安琪", "anqi");
    SimpleChatWnd* wnd = SimpleChatWnd::open("10002", 0);
    QStringList names;
    QString title;
    // The slot called below blocks while the picker is open. What is to be checked must therefore
    // be collected from within, and the picker closed there.
    QTimer::singleShot(0, [&] {
        RoomInviteWindow* picker = awaitPicker();
        if (!picker)
            return;
        title = picker->windowTitle();
        for (int i = 0; i < picker->invitedList()->count(); ++i)
            names << invitedName(*picker->invitedList()->item(i)->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>());
        picker->on_btnCancel_clicked();
    });
    wnd->on_btnNewGroup_clicked();
    EXPECT_EQ(title, QStringLiteral("邀请好友加群"));
    // The order is part of the behaviour: the user enters on creation of the picker, the peer is
    // added after him.
    EXPECT_EQ(names, QStringList({"李明", "安琪"})) << "the user, then the peer";
    EXPECT_EQ(f.engine.countOf("CreateRoom"), 0) << "cancelled";
}

// The people picker of 发起群聊 and of 邀请 opens centred over the window it
// was asked from, so neither title bar hides the other.
TEST(RoomInviteWindow, ThePickerOpensCentredOverTheWindowThatAsked)
{
    RoomFixture f;
    f.engine.contacts["10002"] = person("10002", "安琪", "anqi");
    SimpleChatWnd* single = SimpleChatWnd::open("10002", 0);
    QPointer<GroupChatWnd> room = GroupChatWnd::open(f.room);
    struct Case {
        const char* name;
        BaseChatWnd* owner;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"发起群聊", single, [&] { single->on_btnNewGroup_clicked(); }},
        {"邀请", room.data(), [&] { room->on_btnInvite_clicked(); }},
    };
    for (const Case& c : cases) {
        // Both owners get the same size and place, so one check covers them, and neither stands
        // where a window without an owner would open.
        c.owner->resize(600, 533);
        c.owner->move(150, 80);
        // Fresh in every round, so a picker that fails to show in the second case cannot pass with
        // the first one's rectangle.
        QRect box;
        QTimer::singleShot(0, [&] {
            RoomInviteWindow* picker = awaitPicker();
            if (!picker)
                return;
            box = picker->frameGeometry();
            picker->on_btnCancel_clicked();
        });
        c.ask();
        ASSERT_FALSE(box.isEmpty()) << c.name;
        EXPECT_LE((box.center() - c.owner->frameGeometry().center()).manhattanLength(), 1)
            << c.name << ": " << box.x() << "," << box.y();
    }
}

TEST(GroupItemDelegate, PictureByTheRoomsTypeAndTheRoomsId)
{
    // Rows carry their records as pointers in a QVariant. No chat window is opened in this test,
    // so the record types are registered here.
    registerRoomRecords();
    QImage own(36, 36, QImage::Format_RGB32);
    own.fill(QColor(200, 30, 30));
    struct Case {
        int roomtype;
        QImage* picture;
        bool pictureDrawn;
        bool ownPicture;
    };
    // The room's type alone decides where the picture comes from: a one-to-one chat uses its own
    // or the default, groups and bulletins a fixed one. For an unknown type nothing is drawn
    // there, but the id still appears.
    const Case cases[] = {
        {ROOMTYPE_SINGLE, &own, true, true},
        {ROOMTYPE_SINGLE, nullptr, true, false},  // the default person picture
        {ROOMTYPE_GROUP, &own, true, false},      // always the room picture
        {ROOMTYPE_BULLETIN, nullptr, true, false},
        {0, &own, false, false},
    };
    GroupItemDelegate painter;
    QListWidget list;
    for (const Case& c : cases) {
        RoomInfo room;
        room.roomid = "r100";
        room.roomname = "产品组";
        room.roomtype = c.roomtype;
        // Record and room live on the stack and the item keeps only a pointer, so the item is
        // deleted at the end of each round, before they go.
        GROUPSTRUCT record{&room, c.picture};
        auto* item = new QListWidgetItem(&list);
        item->setData(Qt::UserRole, QVariant::fromValue(&record));
        QImage canvas(240, 48, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = canvas.rect();
        {
            // The painter must be finished before the canvas is read, hence the block of its own.
            QPainter p(&canvas);
            painter.paint(&p, option, list.model()->index(list.row(item), 0));
        }
        // Any pixel that is not white counts as drawn. The picture's cell covers x 5 to 40 and the
        // text starts at 48, so the two areas do not overlap.
        auto inked = [&](const QRect& area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (canvas.pixel(x, y) != qRgb(255, 255, 255))
                        return true;
            return false;
        };
        EXPECT_EQ(inked(QRect(5, 6, 36, 36)), c.pictureDrawn) << c.roomtype;
        // The point is the middle of the picture's cell, 5 + 18 and 6 + 18. The test picture is
        // one plain colour, so a match there means this very picture was drawn.
        EXPECT_EQ(canvas.pixel(23, 24) == own.pixel(0, 0), c.ownPicture) << c.roomtype;
        EXPECT_TRUE(inked(QRect(48, 6, 190, 40))) << "the room's id, type " << c.roomtype;
        delete item;
    }
}

namespace {

// Records the one-to-one windows asked of the main window's windows, which
// tie each window's sends to the session list.
class OpenRecorder : public ContactsWindows {
public:
    // Takes the main window's place for as long as it lives, so it must exist before the windows
    // under test ask for a chat. On destruction it withdraws, leaving no pointer to itself behind.
    OpenRecorder() { setContactsWindows(this); }
    ~OpenRecorder() override { setContactsWindows(nullptr); }
    // Only noted, no window is opened, so the list shows the requests and their order. Rooms, by
    // contrast, are opened for real below.
    void openSingleChat(const std::string& uid, int) override { singles.push_back(uid); }
    void openGroupChat(const RoomInfo& room) override { GroupChatWnd::open(room); }
    void openGroupChat(const std::string& roomid) override { GroupChatWnd::open(roomid); }
    void openAnnounceMgr(const std::string&) override {}
    void openAnnounce(const std::string&, const std::string&) override {}
    void openBulletinHistory(const std::string&) override {}
    bool askRoomSubject(const std::string&, std::string&) override { return false; }
    void openAvatarEditor(const QWidget*, std::function<void()>) override {}
    bool hasChatWnd(const std::string&) override { return false; }
    void onFileTransfer(const std::string&, CMsgBase*) override {}
    void closeChatWnd(const std::string&) override {}
    bool setRoomJID(const std::string&, const std::string&) override { return false; }
    void roomRenamed(const std::string&, const std::string&, const std::string&) override {}
    void memberLeft(const std::string&, const std::string&, const std::string&) override {}
    void memberEntered(const std::string&, const std::string&, const std::string&) override {}
    void roomMembersChanged(const std::string&) override {}
    void removedFromRoom(const std::string&, const std::string&) override {}

    std::vector<std::string> singles;
};

}  // namespace

// A one-to-one window opened from a room's member list or from a picker with
// one other person is one whose sends list the conversation in the session
// list, as from every other place.
TEST(RoomWindows, OneToOneWindowsOpenThroughTheMainWindow)
{
    RoomFixture f;
    OpenRecorder opener;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    wnd->on_listMember_itemDoubleClicked(wnd->memberRows()->item(2));
    EXPECT_EQ(opener.singles, std::vector<std::string>({"10004"})) << "the member's double click";
    // Preparing the menu for row 0 decides whose uid the slot uses, though the last double click
    // was on row 2.
    wnd->prepareMemberMenu(wnd->memberRows()->item(0));
    wnd->slotSingleChat();
    EXPECT_EQ(opener.singles, std::vector<std::string>({"10004", "10003"})) << "the menu's 发送消息";

    OrgDataCache* cache = Singleton<OrgDataCache>::getInstance(true);
    RosterInfo anqi;
    anqi.uid = "10002";
    anqi.jid = "10002@im.test";
    anqi.displayname = "安琪";
    // The user himself is not in this list, unlike in the creation test, so friend row 0 is
    // already the other person.
    cache->friendList() = {anqi};
    {
        RoomInviteWindow picker;
        picker.on_listFriend_itemDoubleClicked(picker.friendList()->item(0));
        picker.on_btnOK_clicked();
    }
    EXPECT_EQ(opener.singles, std::vector<std::string>({"10004", "10003", "10002"})) << "the picker with one other";
    cache->friendList().clear();
}

// A picture the user sent shows in the history too: its stored record keeps
// the Base64 preview where a received one keeps its file.
TEST(RoomWindows, OwnPicturesShowInTheHistory)
{
    RoomFixture f;
    TempDir dir;
    const std::string preview = dir.file("preview.png");
    // 40 by 30 is an uneven shape, so width and height cannot be confused when the shown size is
    // compared.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(preview)));
    MsgInfo own = roomMsg("p1", "10001", "李明", "2026-12-13 09:00:00", MSG_ROOM_PICTURE, std::string());
    // For an own picture this field does not hold a path. The view must therefore go by pictpath
    // and not try to open this text as a file.
    own.voicepath = "iVBORw0KGgoAAAANSUhEUgAAACgAAAAe";
    own.pictpath = preview;
    f.engine.history.push_back(own);
    // The spy is set before the window opens, because decoding runs on another thread and its
    // signal could otherwise come before anyone listens.
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(preview))) << "read off the window thread";
    QSize shown;
    // Images are fragments inside the text blocks, so every fragment is looked at. The size starts
    // out invalid, at -1 by -1, and stays so if the view holds no image, which fails the
    // comparison.
    for (QTextBlock block = wnd->view()->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                shown = QSize(int(format.toImageFormat().width()), int(format.toImageFormat().height()));
        }
    }
    EXPECT_EQ(shown, QSize(40, 30)) << "the preview file's picture";
}

// Received pictures whose headers announce more than a chat picture may have
// (or a file the user picks to send) are never decoded: the view says it
// cannot show them and the process grows by a few MB at most.
TEST(RoomWindows, PictureBombsAreNeverDecoded)
{
    namespace pics = lumo::testing;
    RoomFixture f;
    TempDir dir;
    GroupChatWnd* wnd = GroupChatWnd::open(f.room);
    ASSERT_TRUE(wnd);
    // The box that says why a picked bomb is refused is answered and counted.
    int boxes = 0;
    QTimer watch;
    // The refusal opens a box on top of the input. Looking through the top-level windows every 10
    // ms finds it whatever its parent is, and the click hides it, so the next tick does not count
    // it again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible()) {
                ++boxes;
                box->findChild<QPushButton*>("btnOK")->click();
            }
        }
    });
    watch.start(10);
    const struct {
        const char* name;
        std::string bytes;
    } bombs[] = {
        {"bomb.png", pics::pngPicture(pics::kBombSide, pics::kBombSide)},
        {"bomb.jpeg", pics::jpegPicture(pics::kBombSide, pics::kBombSide)},
        {"bomb.gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir.file(bomb.name);
        ASSERT_TRUE(writeFileBytes(path, bomb.bytes.data(), bomb.bytes.size()));
        MsgInfo got = roomMsg(bomb.name, "10002", "安琪", "2026-12-13 09:00:00", MSG_ROOM_PICTURE, std::string());
        got.voicepath = path;
        // Measured before the picture reaches the view, so the growth covers both showing it and
        // picking it for sending.
        const long long before = pics::residentBytes();
        QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
        wnd->view()->appendPicture(got);
        // Painting the view makes it ask for its picture; the result is then awaited through the
        // loader's signal, which comes for a refused file too.
        wnd->view()->grab();
        ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(path)));
        const QString name = QString::fromStdString(path);
        EXPECT_FALSE(wnd->view()->toHtml().contains(name)) << "no image named after the file";
        EXPECT_TRUE(wnd->view()->toPlainText().contains(refusedPictureText())) << "told in its place";
        QSignalSpy settled(wnd->input(), &ChatTextEdit::pictureSettled);
        wnd->input()->insertPicture(name);
        // Remembered in every round, as the counter runs on through all three pictures and each
        // pick must add exactly one box.
        const int boxesBefore = boxes;
        // Two minutes is a limit for slow machines, not an expected time. The signal's second
        // value tells whether the picture was taken, and here it must be false.
        ASSERT_TRUE(settled.wait(120000));
        EXPECT_FALSE(settled.at(0).at(1).toBool());
        EXPECT_EQ(boxes, boxesBefore + 1) << "told why";
        EXPECT_FALSE(wnd->input()->toHtml().contains(name)) << "nothing to send";
        const long long grown = pics::residentBytes() - before;
        std::printf("[ figures  ] chat view: %s of %zu bytes shown and picked; resident memory grew by %lld KB\n",
                    bomb.name, bomb.bytes.size(), grown / 1024);
        // Eight megabytes leave room for what the views and the box themselves need. A decoded
        // picture of the announced size would go far beyond that.
        EXPECT_LT(grown, 8LL * 1024 * 1024);
    }
}

namespace {

// One organisation, 示例科技, with two departments and a member at its top.
class OneOrganisation : public WorkEngineContacts {
public:
    // Makes itself the contacts engine for its lifetime, so it has to be built before the cache is
    // told to load its organisations.
    OneOrganisation() : WorkEngineContacts(&engine) { setContactsEngine(this); }
    ~OneOrganisation() override { setContactsEngine(nullptr); }

    bool GetOrgList(std::list<CmsOrgInfo>& out) override
    {
        CmsOrgInfo org;
        org.orgid = 1;
        // The root group ties the two calls together: GetOrgContent() answers with departments and
        // members only when asked for group 10.
        org.root_grpid = 10;
        org.name = "示例科技";
        out = {org};
        return true;
    }
    bool GetOrgContent(int orgid, int grpid, OrgContent& out) override
    {
        out = OrgContent();
        // Any other group is empty but still succeeds, so opening a department is no error.
        if (grpid != 10)
            return true;
        for (const auto& one : {std::make_pair(11u, "研发部"), std::make_pair(12u, "市场部")}) {
            CmsGroupInfo group;
            group.orgid = unsigned(orgid);
            group.grpid = one.first;
            group.pgrpid = 10;
            group.name = one.second;
            out.groups.push_back(group);
        }
        CmsMemberInfoEx member;
        member.orgid = unsigned(orgid);
        member.grpid = 10;
        member.uid = 3001;
        member.name = "王建国";
        out.members.push_back(member);
        return true;
    }

private:
    CSLMWork engine;
};

// The names under the picker's organisation row, once it is opened.
QStringList openedOrganisation(RoomInviteWindow& picker)
{
    QStringList names;
    auto* tree = picker.findChild<QTreeWidget*>("treeOrg");
    if (!tree || tree->topLevelItemCount() != 1)
        return names;
    QTreeWidgetItem* org = tree->topLevelItem(0);
    // The children are filled in by the click, so they are read only after it.
    picker.on_treeOrg_itemClicked(org, 0);
    for (int i = 0; i < org->childCount(); ++i) {
        // All rows share a base record, and its type says which one it really is: 1 for a
        // department, 2 for a member. The cast is valid only after that check.
        auto* record = org->child(i)->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
        if (record && record->type == 1)
            names << QString::fromStdString(static_cast<GRPNODESTRUCT*>(record)->group->name);
        else if (record && record->type == 2)
            names << QString::fromStdString(static_cast<MEMBNODESTRUCT*>(record)->member->name);
    }
    return names;
}

}  // namespace

// The organisation records are shared by every picker of the session: the
// second picker's tree fills as the first one's did, and a row opened twice
// gets no second copy.
TEST(RoomInviteWindow, TheOrganisationTreeFillsEveryTimeThePickerOpens)
{
    RoomFixture f;
    OneOrganisation contacts;
    Singleton<OrgDataCache>::getInstance(true)->loadOrganisations();
    const QStringList expected{"研发部", "市场部", "王建国"};
    // The second round runs with records the first picker has already used. If a picker marked
    // them as loaded for good, the second tree would stay empty.
    for (int opened = 1; opened <= 2; ++opened) {
        SCOPED_TRACE(opened);
        RoomInviteWindow picker;
        EXPECT_EQ(openedOrganisation(picker), expected);
        // A further click on the opened row, followed by another in the helper. The expected three
        // names in their order would turn into more if a click added the children again.
        picker.on_treeOrg_itemClicked(picker.findChild<QTreeWidget*>("treeOrg")->topLevelItem(0), 0);
        EXPECT_EQ(openedOrganisation(picker), expected) << "opened again: no second copy";
    }
    // The cache now holds this test's organisation. Destroying it makes the next user start with a
    // new one instead of these records.
    Singleton<OrgDataCache>::destroyInstance();
}
