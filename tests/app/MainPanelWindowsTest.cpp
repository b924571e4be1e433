#include <QApplication>
#include <QPushButton>
#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

#include "StackWindowFixture.h"
#include "app/AppPanelLists.h"
#include "app/MainPain.h"
#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/DirectoryAnswers.h"
#include "prosody/ProsodyServer.h"
#include "records/MsgType.h"
#include "records/RoomUserOf.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/chat/widgets/AnnounceWnd.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/logic/PinyinIndex.h"
#include "ui/contacts/widgets/AddFriendWnd.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "ui/contacts/widgets/PYSearchListWidget.h"
#include "ui/contacts/widgets/RosterTreeUI.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/prefs/widgets/AboutWnd.h"
#include "ui/prefs/widgets/ChangeAvatarWnd.h"
#include "ui/prefs/widgets/SettingWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/PortraitButton.h"
#include "ui/shell/widgets/ShellWindows.h"
#include "ui/shell/widgets/ValidateEdit.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/PasswordStepThree.h"
#include "ui/signin/widgets/PasswordStepTwo.h"
#include "ui/signin/widgets/RegisterStepThree.h"
#include "ui/signin/widgets/RegisterStepTwo.h"
#include "foundation/CSMd5.h"

// The main panel over the real lists and windows on the local stack: the
// lists fill from the demo organisation, messages from another account
// reach the session list and the open conversation, the panel's buttons
// open their windows, and the sign-in panel's wizard signs in.
namespace {

using namespace clienttest;

class MainPanelWindows : public StackWindow {
protected:
    AppPanelLists* lists() const { return dynamic_cast<AppPanelLists*>(mainPanelLists()); }

    // A one-to-one text from `from` to the signed-in account, as the chat
    // server delivers it.
    bool sendFrom(const lumo::testing::DemoAccount& from, const std::string& id, const std::string& text)
    {
        lumo::testing::ProsodyServer& chat = stack.chat();
        return chat.pushStanza("<message type='chat' id='" + id + "' from='" + chat.jid(std::to_string(from.uid)) +
                               "/pc' to='" + chat.jid(std::to_string(first().uid)) + "'><nick xmlns='" +
                               "http://jabber.org/protocol/nick'>" + from.name + "</nick><body>" + text +
                               "</body></message>");
    }

    // The engine's word that `uid` published a new picture, a plain face of
    // `colour` saved at `path`.
    bool tellNewFace(const std::string& uid, const std::string& path, QRgb colour)
    {
        QImage face(64, 64, QImage::Format_RGB32);
        face.fill(colour);
        if (!face.save(QString::fromStdString(path)))
            return false;
        auto* told = new CMsgRosterUpdateAvatar;
        told->jid = stack.chat().jid(uid);
        told->uid = uid;
        told->url = "https://127.0.0.1/face.png";
        told->path = path;
        engine->Broadcaster().BroadcastMsg(told);
        return true;
    }

    // Signed in as the first account, a room of his and `peer`'s made and
    // its window open; null when any step fails.
    GroupChatWnd* signedInWithRoomOf(const std::string& peer)
    {
        signIn(first().mobile, first().password);
        if (!waitMainPanel())
            return nullptr;
        RoomInfo room;
        engine->CreateRoom(&room, {std::to_string(first().uid), peer}, {}, {});
        if (room.roomid.empty())
            return nullptr;
        contactsWindows()->openGroupChat(room);
        return GroupChatWnd::find(room.roomid);
    }

    // The organisation as the first account is given it lists nobody of
    // `uid`: a friend of his is then no colleague.
    void leaveOutOfFirstsOrganisation(int uid)
    {
        lumo::testing::CmsTestFixture& f = stack.directory().fixture();
        Json::Value orgs = f.orgs;
        std::function<void(Json::Value&)> drop = [&](Json::Value& group) {
            Json::Value kept(Json::arrayValue);
            for (const Json::Value& member : group["member"]) {
                if (member["uid"].asInt() != uid)
                    kept.append(member);
            }
            group["member"] = kept;
            for (Json::Value& child : group["children"])
                drop(child);
        };
        for (Json::Value& org : orgs)
            drop(org["groups"]);
        f.accountOrgs[first().uid] = orgs;
    }

    // The name the friend list's row of `uid` shows; empty while it has none.
    static std::string friendRowName(RosterTreeUI* roster, const std::string& uid)
    {
        QTreeWidgetItem* friends = roster->friendGroup();
        for (int i = 0; i < friends->childCount(); ++i) {
            auto* record = friends->child(i)->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
            if (record && record->info && record->info->uid == uid)
                return record->info->displayname;
        }
        return std::string();
    }

    static QTreeWidgetItem* friendRow(RosterTreeUI* roster, const std::string& name)
    {
        QTreeWidgetItem* friends = roster->friendGroup();
        for (int i = 0; i < friends->childCount(); ++i) {
            auto* record = friends->child(i)->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
            if (record && record->info && record->info->displayname == name)
                return friends->child(i);
        }
        return nullptr;
    }
};

TEST_F(MainPanelWindows, ListsFillAndAMessageReachesTheListAndTheOpenConversation)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    ASSERT_TRUE(lists() && lists()->sessionList());

    // The organisation tree and the friend tree from the demo organisation.
    auto* org = window->mainPanel()->findChild<QTreeWidget*>("treeOrg");
    ASSERT_TRUE(org);
    ASSERT_TRUE(waitUntil([&] { return org->topLevelItemCount() >= 1; }));
    auto* orgRecord = org->topLevelItem(0)->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
    ASSERT_EQ(orgRecord->type, 0);
    EXPECT_EQ(static_cast<ORGNODESTRUCT*>(orgRecord)->org->name, "光明科技有限公司");
    RosterTreeUI* roster = lists()->rosterTree();
    EXPECT_EQ(RosterTreeUI::mainTree(), roster);
    ASSERT_TRUE(waitUntil([&] { return friendRow(roster, second().name) != nullptr; }));

    // A message from the friend: a row of the session list, unread.
    SessionListUI* sessions = lists()->sessionList();
    const std::string peer = std::to_string(second().uid);
    ASSERT_TRUE(sendFrom(second(), "m-1", "下午三点开会"));
    ASSERT_TRUE(waitUntil([&] { return sessions->session(peer) != nullptr; }));
    EXPECT_EQ(sessions->session(peer)->info->lastmsg.msgdata, "下午三点开会");
    EXPECT_EQ(sessions->listWidget()->count(), 1);
    EXPECT_EQ(sessions->unreadCount(peer, false), 1);

    // A double click on the friend opens the conversation with the history.
    QTreeWidget* tree = roster->treeWidget();
    QTreeWidgetItem* row = friendRow(roster, second().name);
    tree->scrollToItem(row);
    QCoreApplication::processEvents();
    const QPoint at = tree->visualItemRect(row).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    emit tree->itemDoubleClicked(row, 0);
    BaseChatWnd* chat = BaseChatWnd::findChatWnd(peer);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    ASSERT_TRUE(waitUntil([&] { return chat->view()->toPlainText().contains("下午三点开会"); }));

    // The next message goes into the open window and counts as read.
    ASSERT_TRUE(sendFrom(second(), "m-2", "会议室在三楼"));
    ASSERT_TRUE(waitUntil([&] { return chat->view()->toPlainText().contains("会议室在三楼"); }));
    EXPECT_EQ(sessions->session(peer)->info->lastmsg.msgdata, "会议室在三楼");
    EXPECT_EQ(sessions->unreadCount(peer, false), 0);

    // What the window sends reaches the session list through its signal.
    RoomInfo sent = *sessions->session(peer)->info;
    sent.lastmsg.msgdata = "好的";
    emit chat->localMessageSent(sent);
    EXPECT_EQ(sessions->session(peer)->info->lastmsg.msgdata, "好的");

    // The search page finds the friend by name.
    window->mainPanel()->searchBar()->setText(QString::fromStdString(second().name));
    auto* pages = window->mainPanel()->findChild<QStackedWidget*>("stackedWidget");
    EXPECT_EQ(pages->currentIndex(), 1);
    auto* area = qobject_cast<QScrollArea*>(pages->widget(1));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->widget(), lists()->searchList());
}

TEST_F(MainPanelWindows, AConversationTheUserStartedReopensFromItsRowWithThePeersPicture)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    const std::string peer = std::to_string(second().uid);
    ASSERT_TRUE(contactsWindows());
    contactsWindows()->openSingleChat(peer, 0);
    BaseChatWnd* chat = BaseChatWnd::findChatWnd(peer);
    ASSERT_TRUE(chat);
    chat->input()->insertPlainText(QStringLiteral("周五的会改到三点"));
    chat->on_btnSendMsg_clicked();
    ASSERT_TRUE(waitUntil([&] { return sessions->session(peer) != nullptr; }));
    SESSIONSTRUCT* row = sessions->session(peer);
    EXPECT_EQ(row->info->roomtype, 2);

    // The row shows a person's picture at its left.
    QListWidget* list = sessions->listWidget();
    list->parentWidget()->window()->resize(300, 640);
    QCoreApplication::processEvents();
    const QRect rect = list->visualItemRect(row->item);
    const QImage shot = list->viewport()->grab().toImage();
    const QRgb background = shot.pixel(rect.right() - 2, rect.top() + 2);
    int drawn = 0;
    for (int y = rect.center().y() - 18; y < rect.center().y() + 18; ++y)
        for (int x = rect.left() + 8; x < rect.left() + 44; ++x)
            drawn += shot.pixel(x, y) != background;
    EXPECT_GT(drawn, 36 * 36 / 2) << "the default person picture";

    // Closed, the conversation opens again from its row.
    chat->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(BaseChatWnd::findChatWnd(peer));
    emit list->itemDoubleClicked(row->item);
    chat = BaseChatWnd::findChatWnd(peer);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(waitUntil([&] { return chat->view()->toPlainText().contains("周五的会改到三点"); }))
        << "with the history";
    chat->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Two messages while it is closed: the row opens the conversation with
    // exactly the unread ones above the history line.
    ASSERT_TRUE(sendFrom(second(), "u-1", "第一条未读"));
    ASSERT_TRUE(sendFrom(second(), "u-2", "第二条未读"));
    ASSERT_TRUE(waitUntil([&] { return sessions->unreadCount(peer, false) == 2; }));
    emit list->itemDoubleClicked(sessions->session(peer)->item);
    chat = BaseChatWnd::findChatWnd(peer);
    ASSERT_TRUE(chat);
    const QString shown = chat->view()->toPlainText();
    EXPECT_TRUE(shown.contains("第一条未读") && shown.contains("第二条未读")) << shown.toStdString();
    EXPECT_LT(shown.indexOf("第一条未读"), shown.indexOf("第二条未读")) << "oldest first";
    EXPECT_EQ(sessions->unreadCount(peer, false), 0);
}

// A friend's new picture shows, in the sign-in it came in, in his
// conversation's row and in the title and side panel of his open window, and
// stays there with his next message.
TEST_F(MainPanelWindows, AFriendsNewPictureReachesHisRowAndHisOpenWindow)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    const std::string peer = std::to_string(second().uid);
    ASSERT_TRUE(sendFrom(second(), "p-1", "我换了头像"));
    ASSERT_TRUE(waitUntil([&] { return sessions->session(peer) != nullptr; }));
    contactsWindows()->openSingleChat(peer, 0);
    auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer));
    ASSERT_TRUE(chat);

    lumo::testing::TempDir folder;
    const QRgb red = qRgb(220, 30, 30);
    ASSERT_TRUE(tellNewFace(peer, folder.file("face.png"), red));

    auto rowIsRed = [&] {
        SESSIONSTRUCT* row = sessions->session(peer);
        return row && row->picture && !row->picture->isNull() && row->picture->pixel(18, 18) == red;
    };
    auto centreIsRed = [&](const char* name) {
        auto* portrait = chat->findChild<PortraitButton*>(name);
        if (!portrait)
            return false;
        const QImage shot = portrait->grab().toImage();
        return shot.pixel(shot.rect().center()) == red;
    };
    ASSERT_TRUE(waitUntil(rowIsRed)) << "the conversation's row";
    // Each portrait reads the new face on the picture loader's threads.
    EXPECT_TRUE(waitUntil([&] { return centreIsRed("btnPortrait"); })) << "the window's title";
    EXPECT_TRUE(waitUntil([&] { return centreIsRed("attnPortrait"); })) << "the window's side panel";

    ASSERT_TRUE(sendFrom(second(), "p-2", "看到了吗"));
    ASSERT_TRUE(waitUntil([&] { return chat->view()->toPlainText().contains("看到了吗"); }));
    EXPECT_TRUE(rowIsRed()) << "after his next message";
}

// 发起群聊 in a one-to-one window: the room made with a third friend is
// listed under 会话 at once, before anybody says anything, so it is still
// found once its window is closed.
TEST_F(MainPanelWindows, ARoomMadeFromAOneToOneWindowIsListedAtOnce)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    const std::string peer = std::to_string(second().uid);
    contactsWindows()->openSingleChat(peer, 0);
    auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer));
    ASSERT_TRUE(chat);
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
        // A friend not chosen yet, picked as the user does.
        for (int i = 0; i < picker->friendList()->count(); ++i) {
            auto* record = picker->friendList()->item(i)->data(Qt::UserRole).value<FRIENDITEMSTRUCT*>();
            if (record && record->info && !picker->isChosen(std::stoi(record->info->uid))) {
                picker->on_listFriend_itemDoubleClicked(picker->friendList()->item(i));
                break;
            }
        }
        picker->on_btnOK_clicked();
        made = picker->createdRoom().roomid;
    });
    chat->on_btnNewGroup_clicked();
    ASSERT_FALSE(made.empty()) << "a room was made";
    ASSERT_TRUE(GroupChatWnd::find(made));
    EXPECT_TRUE(sessions->session(made) != nullptr) << "listed under 会话";
    EXPECT_EQ(sessions->unreadCount(made, false), 0);
}

// The row of `uid` in a room window's member list, or null.
ROOMMEMBSTRUCT* memberRowOf(GroupChatWnd* wnd, const std::string& uid)
{
    for (int i = 0; i < wnd->memberRows()->count(); ++i) {
        auto* record = wnd->memberRows()->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
        if (record && record->member && record->member->uid == uid)
            return record;
    }
    return nullptr;
}

// A friend's new picture reaches his row in an open room window's member list.
TEST_F(MainPanelWindows, AFriendsNewPictureReachesHisRowInAnOpenRoomWindow)
{
    const std::string peer = std::to_string(second().uid);
    GroupChatWnd* wnd = signedInWithRoomOf(peer);
    ASSERT_TRUE(wnd && wnd->memberRows());
    auto peerRow = [&] { return memberRowOf(wnd, peer); };
    ASSERT_TRUE(waitUntil([&] { return peerRow() != nullptr; }));

    lumo::testing::TempDir folder;
    const QRgb red = qRgb(220, 30, 30);
    ASSERT_TRUE(tellNewFace(peer, folder.file("face.png"), red));

    EXPECT_TRUE(waitUntil([&] {
        ROOMMEMBSTRUCT* row = peerRow();
        return row && row->picture && !row->picture->isNull() && row->picture->pixel(10, 10) == red;
    })) << "the member list draws his new picture";
}

// A friend the organisation does not list, renamed in the directory: the
// chat server tells his friends, and his row in the friend list, his
// conversation's row and his open window all show the new name.
TEST_F(MainPanelWindows, AFriendsNewNameReachesHisRowsAndHisOpenWindow)
{
    leaveOutOfFirstsOrganisation(second().uid);
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    const std::string peer = std::to_string(second().uid);
    ASSERT_TRUE(sendFrom(second(), "n-1", "我要改名了"));
    ASSERT_TRUE(waitUntil([&] { return sessions->session(peer) != nullptr; }));
    contactsWindows()->openSingleChat(peer, 0);
    auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer));
    ASSERT_TRUE(chat);
    RosterTreeUI* roster = lists()->rosterTree();
    ASSERT_TRUE(roster);
    ASSERT_TRUE(waitUntil([&] { return friendRow(roster, second().name) != nullptr; }));

    // As the stack does when the directory takes a saved name.
    lumo::testing::ProsodyServer::DirectoryEntry entry;
    entry.name = "王新名";
    ASSERT_TRUE(stack.chat().setDirectoryEntry(stack.chat().jid(peer), entry)) << stack.chat().lastError();

    EXPECT_TRUE(waitUntil([&] { return friendRow(roster, "王新名") != nullptr; })) << "the friend list";
    EXPECT_TRUE(waitUntil([&] { return sessions->session(peer)->info->roomname == "王新名"; }))
        << "the conversation's row has " << sessions->session(peer)->info->roomname;
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("王新名"));
    auto* title = chat->findChild<QPushButton*>("btnTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("王新名"));
}

// A friend the organisation does not list, renamed in the directory: an open
// room window lists him under his new name.
TEST_F(MainPanelWindows, AFriendsNewNameReachesHisRowInAnOpenRoomWindow)
{
    leaveOutOfFirstsOrganisation(second().uid);
    const std::string peer = std::to_string(second().uid);
    GroupChatWnd* wnd = signedInWithRoomOf(peer);
    ASSERT_TRUE(wnd && wnd->memberRows());
    auto peerName = [&] {
        ROOMMEMBSTRUCT* row = memberRowOf(wnd, peer);
        return row ? row->member->name : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return peerName() == second().name; })) << peerName();

    lumo::testing::ProsodyServer::DirectoryEntry entry;
    entry.name = "王新名";
    ASSERT_TRUE(stack.chat().setDirectoryEntry(stack.chat().jid(peer), entry)) << stack.chat().lastError();

    EXPECT_TRUE(waitUntil([&] { return peerName() == "王新名"; })) << "the member list has " << peerName();
}

// A friend who is also a colleague, his roster item named as his own
// profile is: his friend row, his line and member row in a room and the
// invite window's tree and friend list all name him as the organisation does.
TEST_F(MainPanelWindows, AFriendWhoIsAColleagueGoesUnderTheOrganisationsNameEverywhere)
{
    const lumo::testing::DemoAccount& lina = stack.accounts()[2];
    const std::string peer = std::to_string(lina.uid);
    const std::string orgName = lina.name;
    lumo::testing::ProsodyServer::DirectoryEntry entry;
    entry.name = "LinaProfile";
    ASSERT_TRUE(stack.chat().setDirectoryEntry(stack.chat().jid(peer), entry)) << stack.chat().lastError();

    GroupChatWnd* wnd = signedInWithRoomOf(peer);
    ASSERT_TRUE(wnd && wnd->memberRows());
    ASSERT_TRUE(waitUntil([&] {
        RosterInfo item;
        return engine->FindRosterItem(peer, item) && item.displayname == "LinaProfile";
    })) << "his roster item carries his profile's name";
    auto* orgTree = window->mainPanel()->findChild<QTreeWidget*>("treeOrg");
    ASSERT_TRUE(orgTree);
    ASSERT_TRUE(waitUntil([&] { return orgTree->topLevelItemCount() >= 1; }));

    RosterTreeUI* roster = lists()->rosterTree();
    EXPECT_TRUE(waitUntil([&] { return friendRowName(roster, peer) == orgName; }))
        << "the friend list has " << friendRowName(roster, peer);
    auto memberName = [&] {
        ROOMMEMBSTRUCT* row = memberRowOf(wnd, peer);
        return row ? row->member->name : std::string();
    };
    EXPECT_TRUE(waitUntil([&] { return memberName() == orgName; })) << "the member list has " << memberName();

    // His line in the room, under the nick his profile gives.
    lumo::testing::ProsodyServer& chat = stack.chat();
    ASSERT_TRUE(chat.pushStanza(
        "<message type='groupchat' id='lina-1' from='" + chat.roomJid(wnd->roomInfo().roomid) + "/" + peer + "' to='" +
        chat.jid(std::to_string(first().uid)) + "/" + engine->Account().GetChatResource() +
        "'><nick xmlns='http://jabber.org/protocol/nick'>LinaProfile</nick><body>周五发版</body>"
        "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" +
        chat.jid(peer) + "'/></addresses></message>"));
    ASSERT_TRUE(waitUntil([&] { return wnd->view()->toPlainText().contains("周五发版"); }));
    const QStringList lines = wnd->view()->toPlainText().split(QChar::ParagraphSeparator).join('\n').split('\n');
    int said = 0;
    while (said < lines.size() && !lines[said].contains("周五发版"))
        ++said;
    ASSERT_GT(said, 0);
    EXPECT_TRUE(lines[said - 1].startsWith(QString::fromStdString(orgName + "  "))) << lines[said - 1].toStdString();

    // The invite window: his row in the organisation's tree and in its friend list.
    window->mainPanel()->findChild<QAbstractButton*>("btnNewRoom")->click();
    RoomInviteWindow* picker = Singleton<RoomInviteWindow>::getInstance(false);
    ASSERT_TRUE(picker && picker->orgTree() && picker->orgTree()->topLevelItemCount() >= 1);
    std::string inTree;
    std::function<void(QTreeWidgetItem*)> open = [&](QTreeWidgetItem* row) {
        auto* record = row->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
        if (!record)
            return;
        if (record->type == 2) {
            const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
            if (member && std::to_string(member->uid) == peer)
                inTree = MemberShownName(*member);
            return;
        }
        picker->on_treeOrg_itemClicked(row, 0);
        for (int i = 0; i < row->childCount(); ++i)
            open(row->child(i));
    };
    open(picker->orgTree()->topLevelItem(0));
    EXPECT_EQ(inTree, orgName) << "the organisation's tree";
    QString inFriends;
    for (int i = 0; i < picker->friendList()->count(); ++i) {
        auto* record = picker->friendList()->item(i)->data(Qt::UserRole).value<FRIENDITEMSTRUCT*>();
        if (record && record->info && record->info->uid == peer)
            inFriends = invitedName(INVITEDITEMSTRUCT{INVITEDITEMSTRUCT::Friend, record});
    }
    EXPECT_EQ(inFriends.toStdString(), orgName) << "the picker's friend list";
}

// The user writes in a room after a friend wrote to him: the room's row goes
// to the top of the conversation list with the time of his text, in the
// window's list and in the one the engine keeps for the sign-in.
TEST_F(MainPanelWindows, WhatTheUserWritesInARoomMovesItsRowToTheTop)
{
    const std::string peer = std::to_string(second().uid);
    GroupChatWnd* wnd = signedInWithRoomOf(peer);
    ASSERT_TRUE(wnd);
    const std::string roomid = wnd->roomInfo().roomid;
    SessionListUI* sessions = lists()->sessionList();
    QListWidget* list = sessions->listWidget();
    ASSERT_TRUE(list);
    auto topRow = [&] {
        SESSIONSTRUCT* row = list->count() > 0 ? list->item(0)->data(Qt::UserRole).value<SESSIONSTRUCT*>() : nullptr;
        return row ? row->info->roomid : std::string();
    };
    auto engineTop = [&] {
        std::list<RoomInfo> listed;
        return engine->GetSessionList(listed) && !listed.empty() ? listed.front().roomid : std::string();
    };
    ASSERT_TRUE(sendFrom(second(), "top-1", "会议纪要发你了"));
    ASSERT_TRUE(waitUntil([&] { return topRow() == peer && engineTop() == peer; })) << topRow();
    const std::string peersTime = sessions->session(peer)->info->roomdate;

    wnd->input()->insertPlainText(QStringLiteral("收到，谢谢"));
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(topRow(), roomid) << "the window's list";
    ASSERT_TRUE(waitUntil([&] { return engineTop() == roomid; }))
        << "the engine's list has " << engineTop() << " first";
    RoomInfo listed;
    ASSERT_TRUE(engine->SessionList().GetRoom(roomid, listed));
    EXPECT_GE(listed.roomdate, peersTime) << "the room's time";
    EXPECT_EQ(listed.lastmsg.msgdata, "收到，谢谢");
}

// The header line over the first line of `view` that holds `text`; empty
// when there is none.
QString headerOver(BaseChatBrowser* view, const QString& text)
{
    const QStringList lines = view->toPlainText().split(QChar::ParagraphSeparator).join('\n').split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return lines[i - 1];
    }
    return QString();
}

// A colleague who is no friend, drawn under his own profile's name in a
// window open before the organisation first arrives: once it does, his line
// already drawn, his member row, his conversation's row and his one-to-one
// window take the organisation's name.
TEST_F(MainPanelWindows, AColleagueDrawnBeforeTheOrganisationArrivedTakesItsNameEverywhere)
{
    const lumo::testing::DemoAccount& colleague = stack.accounts()[4];
    const std::string peer = std::to_string(colleague.uid);
    const QString orgName = QString::fromStdString(colleague.name);
    lumo::testing::CmsTestServer& directory = stack.directory();
    Json::Value info = directory.fixture().userinfo[colleague.uid];
    info["uid"] = colleague.uid;
    info["realname"] = "ChenProfile";
    directory.setUserinfo(colleague.uid, info);
    directory.holdNext("group/get_struct_groups");

    GroupChatWnd* wnd = signedInWithRoomOf(peer);
    ASSERT_TRUE(wnd && wnd->memberRows());
    ASSERT_TRUE(directory.waitHeld()) << "the organisation is asked for";
    auto memberName = [&] {
        ROOMMEMBSTRUCT* row = memberRowOf(wnd, peer);
        return row ? row->member->name : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return memberName() == "ChenProfile"; })) << memberName();
    // The room is named after its other member.
    ASSERT_TRUE(waitUntil([&] { return wnd->windowTitle() == QStringLiteral("ChenProfile"); }))
        << wnd->windowTitle().toStdString();

    lumo::testing::ProsodyServer& chat = stack.chat();
    ASSERT_TRUE(chat.pushStanza(
        "<message type='groupchat' id='chen-1' from='" + chat.roomJid(wnd->roomInfo().roomid) + "/" + peer + "' to='" +
        chat.jid(std::to_string(first().uid)) + "/" + engine->Account().GetChatResource() +
        "'><body>需求评审</body><addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" +
        chat.jid(peer) + "'/></addresses></message>"));
    ASSERT_TRUE(waitUntil([&] { return wnd->view()->toPlainText().contains("需求评审"); }));
    ASSERT_TRUE(headerOver(wnd->view(), "需求评审").startsWith("ChenProfile  "))
        << headerOver(wnd->view(), "需求评审").toStdString();
    SessionListUI* sessions = lists()->sessionList();
    ASSERT_TRUE(sendFrom(colleague, "chen-2", "在吗"));
    auto rowName = [&] {
        SESSIONSTRUCT* row = sessions->session(peer);
        return row ? row->info->roomname : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return rowName() == "ChenProfile"; })) << rowName();
    contactsWindows()->openSingleChat(peer, 0);
    auto* single = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer));
    ASSERT_TRUE(single);
    ASSERT_EQ(single->windowTitle(), QStringLiteral("ChenProfile"));
    // His card, opened from his member row.
    auto* cardName = FriendInfoWidget::open(peer)->findChild<QLineEdit*>("titleName");
    ASSERT_TRUE(cardName);
    ASSERT_EQ(cardName->text(), QStringLiteral("ChenProfile"));

    directory.release();
    EXPECT_TRUE(waitUntil([&] { return headerOver(wnd->view(), "需求评审").startsWith(orgName + "  "); }))
        << "his line in the room: " << headerOver(wnd->view(), "需求评审").toStdString();
    EXPECT_TRUE(waitUntil([&] { return memberName() == colleague.name; })) << "the member list has " << memberName();
    EXPECT_TRUE(waitUntil([&] { return wnd->windowTitle() == orgName; }))
        << "the room's title: " << wnd->windowTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rowName() == colleague.name; })) << "his conversation's row has " << rowName();
    EXPECT_TRUE(waitUntil([&] { return single->windowTitle() == orgName; }))
        << "his window's title: " << single->windowTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] { return headerOver(single->view(), "在吗").startsWith(orgName + "  "); }))
        << "his line to the user: " << headerOver(single->view(), "在吗").toStdString();
    EXPECT_TRUE(waitUntil([&] { return cardName->text() == orgName; }))
        << "his card: " << cardName->text().toStdString();
}

// Somebody the directory did not know yet writes (he registered during the
// sign-in): he goes by his number. A while later he writes again, the
// directory now names him, and his conversation's row, his window's title
// and the line drawn under his number take the name.
TEST_F(MainPanelWindows, APersonRegisteredDuringTheSignInIsNamedWhenHeWritesAgain)
{
    const lumo::testing::DemoAccount& stranger = stack.accounts()[5];
    const std::string peer = std::to_string(stranger.uid);
    leaveOutOfFirstsOrganisation(stranger.uid);
    lumo::testing::CmsTestServer& directory = stack.directory();
    Json::Value info = directory.fixture().userinfo[stranger.uid];
    directory.fixture().userinfo.erase(stranger.uid);
    std::atomic<DirectoryAnswers::Clock::duration> skipped{DirectoryAnswers::Clock::duration::zero()};
    engine->Details().Answers().SetClock([&] { return DirectoryAnswers::Clock::now() + skipped.load(); });

    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    ASSERT_TRUE(sendFrom(stranger, "new-1", "我是新同事"));
    auto rowName = [&] {
        SESSIONSTRUCT* row = sessions->session(peer);
        return row ? row->info->roomname : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return rowName() == peer; })) << rowName();
    contactsWindows()->openSingleChat(peer, 0);
    auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(peer));
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->view()->toPlainText().contains("我是新同事"); }));
    ASSERT_TRUE(headerOver(chat->view(), "我是新同事").startsWith(QString::fromStdString(peer + "  ")))
        << headerOver(chat->view(), "我是新同事").toStdString();
    // The directory's first answer is in, without a name for him. Only then
    // does he register and the clock move on, or that answer would come
    // after and count as new.
    CmsMemberInfo nameless;
    ASSERT_TRUE(waitUntil([&] { return engine->Details().Answers().Remembered(stranger.uid, nameless) >= 0; }));
    ASSERT_TRUE(nameless.name.empty()) << nameless.name;

    info["uid"] = stranger.uid;
    info["realname"] = "新同事";
    directory.setUserinfo(stranger.uid, info);
    skipped.store(DirectoryAnswers::kNamelessFor);
    ASSERT_TRUE(sendFrom(stranger, "new-2", "又是我"));
    EXPECT_TRUE(waitUntil([&] { return rowName() == "新同事"; })) << "his conversation's row has " << rowName();
    EXPECT_TRUE(waitUntil([&] { return chat->windowTitle() == QStringLiteral("新同事"); }))
        << "his window's title: " << chat->windowTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return headerOver(chat->view(), "我是新同事").startsWith(QStringLiteral("新同事  "));
    })) << "his first line: "
        << headerOver(chat->view(), "我是新同事").toStdString();
}

// A name saved in 我的资料 shows in the main panel at once and is the name
// the next sign-in brings.
TEST_F(MainPanelWindows, ASavedNameShowsAtOnceAndOutlivesTheNextSignIn)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    auto* card = static_cast<PersonalInfoWidget*>(PersonalInfoWidget::openCard());
    ASSERT_TRUE(card);
    card->findChild<QAbstractButton*>("btnEdit")->click();
    auto* name = card->findChild<QLineEdit*>("editName");
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("林新名"));
    emit name->textEdited(name->text());
    card->findChild<QAbstractButton*>("btnSave")->click();
    auto* label = window->mainPanel()->findChild<QLabel*>("labelName");
    ASSERT_TRUE(label);
    EXPECT_TRUE(waitUntil([&] { return label->text() == QStringLiteral("林新名"); }))
        << "the panel shows " << label->text().toStdString();
    card->close();

    window->slotSwitchUser();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(currentUser->userInfo().displayName, "林新名");
    label = window->mainPanel()->findChild<QLabel*>("labelName");
    EXPECT_EQ(label->text(), QStringLiteral("林新名"));
}

// The rows of `uid` in an organisation tree, each group opened as a click
// does.
std::vector<QTreeWidgetItem*> orgRowsOf(OrgTreeUI& tree, const std::string& uid)
{
    std::vector<QTreeWidgetItem*> rows;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* row) {
        auto* record = row->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
        if (!record)
            return;
        if (record->type == 2) {
            if (std::to_string(static_cast<MEMBNODESTRUCT*>(record)->member->uid) == uid)
                rows.push_back(row);
            return;
        }
        if (!row->isExpanded())
            tree.openRow(row);
        for (int i = 0; i < row->childCount(); ++i)
            walk(row->child(i));
    };
    for (int i = 0; i < tree.treeWidget()->topLevelItemCount(); ++i)
        walk(tree.treeWidget()->topLevelItem(i));
    return rows;
}

MEMBNODESTRUCT* memberNodeOf(QTreeWidgetItem* row)
{
    return static_cast<MEMBNODESTRUCT*>(row->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>());
}

// A new face chosen in 更换头像 shows in the user's own row of the
// organisation tree in the same sign-in, as in his panel: in the row drawn
// before the change and in one first drawn after it.
TEST_F(MainPanelWindows, TheUsersNewFaceReachesHisOwnRowInTheOrganisationTree)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    OrgTreeUI* orgs = lists()->orgTree();
    ASSERT_TRUE(orgs && orgs->treeWidget());
    ASSERT_TRUE(waitUntil([&] { return orgs->treeWidget()->topLevelItemCount() >= 1; }));
    const std::string own = std::to_string(first().uid);
    std::vector<MEMBNODESTRUCT*> before;
    for (QTreeWidgetItem* row : orgRowsOf(*orgs, own))
        before.push_back(memberNodeOf(row));
    ASSERT_FALSE(before.empty()) << "the demo organisation lists the user";

    // As the avatar editor hands the cropped picture over.
    lumo::testing::TempDir folder;
    const QRgb red = qRgb(220, 30, 30);
    QImage face(64, 64, QImage::Format_RGB32);
    face.fill(red);
    const std::string path = folder.file("me.png");
    ASSERT_TRUE(face.save(QString::fromStdString(path)));
    UserInfoMask mask;
    mask.avatar = 1;
    UserInfo info;
    info.photolocal = path;
    ASSERT_TRUE(engine->AsyncUpdateUserInfo(mask, info));

    auto isRed = [&](const MEMBNODESTRUCT* row) {
        return row->picture && !row->picture->isNull() && row->picture->pixel(18, 18) == red;
    };
    auto* portrait = window->mainPanel()->findChild<PortraitButton*>("btnPortrait");
    ASSERT_TRUE(portrait);
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = portrait->grab().toImage();
        return shot.pixel(shot.rect().center()) == red;
    })) << "the panel's portrait";
    for (const MEMBNODESTRUCT* row : before)
        EXPECT_TRUE(waitUntil([&] { return isRed(row); })) << "his row drawn before the change";

    // The invite window's tree draws his row anew from the same records.
    window->mainPanel()->findChild<QAbstractButton*>("btnNewRoom")->click();
    RoomInviteWindow* picker = Singleton<RoomInviteWindow>::getInstance(false);
    ASSERT_TRUE(picker && picker->orgTree() && picker->orgTree()->topLevelItemCount() >= 1);
    std::vector<MEMBNODESTRUCT*> after;
    std::function<void(QTreeWidgetItem*)> open = [&](QTreeWidgetItem* row) {
        auto* record = row->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
        if (!record)
            return;
        if (record->type == 2) {
            auto* node = static_cast<MEMBNODESTRUCT*>(record);
            if (std::to_string(node->member->uid) == own)
                after.push_back(node);
            return;
        }
        picker->on_treeOrg_itemClicked(row, 0);
        for (int i = 0; i < row->childCount(); ++i)
            open(row->child(i));
    };
    open(picker->orgTree()->topLevelItem(0));
    ASSERT_FALSE(after.empty());
    for (const MEMBNODESTRUCT* row : after)
        EXPECT_TRUE(waitUntil([&] { return isRed(row); })) << "his row drawn after the change";
}

// The texts a painter writes, the rest of what it draws dropped.
class TextRecorder : public QPaintEngine {
public:
    QStringList texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
};

class TextSheet : public QPaintDevice {
public:
    QStringList texts() const { return recorder.texts; }
    QPaintEngine* paintEngine() const override { return &recorder; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 40;
        case PdmWidthMM:
            return 106;
        case PdmHeightMM:
            return 11;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    mutable TextRecorder recorder;
};

// The texts the tree's painter writes for `row`.
QStringList textsDrawnFor(QTreeWidget* tree, QTreeWidgetItem* row)
{
    tree->setCurrentItem(row);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 40);
    TextSheet sheet;
    QPainter painter(&sheet);
    tree->itemDelegate()->paint(&painter, option, tree->currentIndex());
    painter.end();
    return sheet.texts();
}

// A display name saved in 我的资料 shows in the user's own rows of the
// organisation tree in the same sign-in, as in his panel; a colleague's row
// keeps the organisation's name.
TEST_F(MainPanelWindows, TheUsersNewNameReachesHisOwnRowInTheOrganisationTree)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    OrgTreeUI* orgs = lists()->orgTree();
    ASSERT_TRUE(orgs && orgs->treeWidget());
    ASSERT_TRUE(waitUntil([&] { return orgs->treeWidget()->topLevelItemCount() >= 1; }));
    const std::vector<QTreeWidgetItem*> own = orgRowsOf(*orgs, std::to_string(first().uid));
    ASSERT_FALSE(own.empty()) << "the demo organisation lists the user";
    const lumo::testing::DemoAccount& colleague = stack.accounts()[2];
    const std::vector<QTreeWidgetItem*> theirs = orgRowsOf(*orgs, std::to_string(colleague.uid));
    ASSERT_FALSE(theirs.empty());
    const QString newName = QStringLiteral("林新名");
    ASSERT_FALSE(textsDrawnFor(orgs->treeWidget(), own.front()).contains(newName));

    auto* label = window->mainPanel()->findChild<QLabel*>("labelName");
    ASSERT_TRUE(label);
    UserInfoMask mask;
    mask.realname = 1;
    UserInfo info;
    engine->GetSelfInfo(info);
    info.displayName = newName.toStdString();
    ASSERT_TRUE(engine->AsyncUpdateUserInfo(mask, info));
    ASSERT_TRUE(waitUntil([&] { return label->text() == newName; }))
        << "the panel shows " << label->text().toStdString();

    for (QTreeWidgetItem* row : own) {
        const QStringList drawn = textsDrawnFor(orgs->treeWidget(), row);
        EXPECT_TRUE(drawn.contains(newName)) << "his row draws " << drawn.join('|').toStdString();
    }
    const QStringList drawn = textsDrawnFor(orgs->treeWidget(), theirs.front());
    EXPECT_TRUE(drawn.contains(QString::fromStdString(MemberShownName(*memberNodeOf(theirs.front())->member))))
        << "a colleague's row draws " << drawn.join('|').toStdString();
}

// Chat windows opened from each of the three places that open them, the
// window opened before each time moved low on the screen, where the next one
// down would reach past its bottom: each opens wholly on the screen.
TEST_F(MainPanelWindows, AChatWindowOpensWhollyOnTheScreenFromEachOfItsPlaces)
{
    const std::string friendUid = std::to_string(second().uid);
    const std::string colleague = std::to_string(stack.accounts()[2].uid);
    const std::string roomMember = std::to_string(stack.accounts()[3].uid);
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    RoomInfo made;
    engine->CreateRoom(&made, {std::to_string(first().uid), roomMember, colleague}, {}, {});
    ASSERT_FALSE(made.roomid.empty());
    contactsWindows()->openGroupChat(made);
    GroupChatWnd* room = GroupChatWnd::find(made.roomid);
    ASSERT_TRUE(room && room->memberRows());

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    auto moveLow = [&](QWidget* wnd) {
        wnd->move(available.left() + 60, available.bottom() + 1 - wnd->frameGeometry().height() - 10);
        ASSERT_TRUE(available.contains(wnd->frameGeometry()));
    };
    auto onScreen = [&](const std::string& uid, const char* from) {
        BaseChatWnd* chat = BaseChatWnd::findChatWnd(uid);
        ASSERT_TRUE(chat) << from;
        EXPECT_TRUE(chat->isVisible()) << from;
        const QRect at = chat->frameGeometry();
        EXPECT_TRUE(available.contains(at))
            << from << ": " << at.x() << "," << at.y() << " " << at.width() << " x " << at.height() << " on "
            << available.width() << " x " << available.height();
    };
    auto doubleClickTree = [](QTreeWidget* tree, QTreeWidgetItem* row) {
        tree->scrollToItem(row);
        QCoreApplication::processEvents();
        const QPoint at = tree->visualItemRect(row).center();
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
        emit tree->itemDoubleClicked(row, 0);
    };

    // A row of 会话.
    moveLow(room);
    SessionListUI* sessions = lists()->sessionList();
    ASSERT_TRUE(sendFrom(second(), "w-1", "在吗"));
    ASSERT_TRUE(waitUntil([&] { return sessions->session(friendUid) != nullptr; }));
    emit sessions->listWidget()->itemDoubleClicked(sessions->session(friendUid)->item);
    onScreen(friendUid, "a row of 会话");

    // A member of 组织.
    moveLow(BaseChatWnd::findChatWnd(friendUid));
    OrgTreeUI* orgs = lists()->orgTree();
    ASSERT_TRUE(waitUntil([&] { return orgs->treeWidget()->topLevelItemCount() >= 1; }));
    const std::vector<QTreeWidgetItem*> rows = orgRowsOf(*orgs, colleague);
    ASSERT_FALSE(rows.empty());
    doubleClickTree(orgs->treeWidget(), rows.front());
    onScreen(colleague, "the organisation tree");

    // A member of the room's list.
    moveLow(BaseChatWnd::findChatWnd(colleague));
    ASSERT_TRUE(waitUntil([&] { return memberRowOf(room, roomMember) != nullptr; }));
    QListWidgetItem* memberRow = nullptr;
    for (int i = 0; i < room->memberRows()->count(); ++i) {
        if (room->memberRows()->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>() == memberRowOf(room, roomMember))
            memberRow = room->memberRows()->item(i);
    }
    ASSERT_TRUE(memberRow);
    room->on_listMember_itemDoubleClicked(memberRow);
    onScreen(roomMember, "the room's member list");
}

TEST_F(MainPanelWindows, PanelButtonsOpenTheirWindows)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    MainPain* main = window->mainPanel();
    auto click = [&](const char* name) {
        auto* button = main->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name;
        button->click();
    };

    click("btnTools");
    SettingWnd* settings = Singleton<SettingWnd>::getInstance(false);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());

    window->slotAbout();
    AboutWnd* about = Singleton<AboutWnd>::getInstance(false);
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());

    click("btnMsgMgr");
    MsgMgrWnd* history = Singleton<MsgMgrWnd>::getInstance(false);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->tab(), 0);

    click("btnAddFriend");
    ASSERT_TRUE(Singleton<AddFriendWnd>::getInstance(false));
    EXPECT_TRUE(Singleton<AddFriendWnd>::getInstance(false)->isVisible());

    // Asked again, the same windows come forward.
    click("btnTools");
    EXPECT_EQ(Singleton<SettingWnd>::getInstance(false), settings);

    // A switch of user takes the user's windows and the lists with it.
    window->slotSwitchUser();
    EXPECT_FALSE(Singleton<SettingWnd>::getInstance(false));
    EXPECT_FALSE(Singleton<MsgMgrWnd>::getInstance(false));
    EXPECT_FALSE(lists()->sessionList());
    EXPECT_FALSE(RosterTreeUI::mainTree());
}

// The avatar editor opens over the own card whose button asked for it.
TEST_F(MainPanelWindows, TheAvatarEditorOpensOverTheOwnCard)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    BaseInfoWnd* card = PersonalInfoWidget::openCard();
    ASSERT_TRUE(card);
    card->move(card->pos() + QPoint(40, 20));
    auto* button = card->findChild<QAbstractButton*>("btnAvatar");
    ASSERT_TRUE(button);
    button->click();
    ChangeAvatarWnd* editor = Singleton<ChangeAvatarWnd>::getInstance(false);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_LE((editor->frameGeometry().center() - card->frameGeometry().center()).manhattanLength(), 1)
        << editor->x() << "," << editor->y();
    editor->close();
    card->close();
}

// 退出该群 from a room's row asks over the main window, not in a corner of
// the screen; 取消 keeps the row.
TEST_F(MainPanelWindows, ExitingARoomFromItsRowAsksOverTheMainWindow)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    SessionListUI* sessions = lists()->sessionList();
    RoomInfo room;
    room.roomid = "r-plan";
    room.roomname = "项目组";
    room.roomtype = ROOMTYPE_GROUP;
    sessions->updateSession(room, true);
    ASSERT_TRUE(sessions->session("r-plan"));
    sessions->listWidget()->setCurrentItem(sessions->session("r-plan")->item);

    int asked = 0;
    int offCentre = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<MsgBox*>(w);
            if (!box || !box->isVisible())
                continue;
            ++asked;
            offCentre = (box->frameGeometry().center() - window->frameGeometry().center()).manhattanLength();
            box->findChild<QPushButton*>("btnCancel")->click();
        }
    });
    watch.start(10);
    sessions->slotExitRoom();
    watch.stop();
    EXPECT_EQ(asked, 1);
    EXPECT_LE(offCentre, 1);
    EXPECT_TRUE(sessions->session("r-plan")) << "取消 keeps the row";
}

TEST_F(MainPanelWindows, RoomAndBulletinWindowsOpenThroughTheContactsViews)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    ContactsWindows* windows = contactsWindows();
    ASSERT_TRUE(windows);

    RoomInfo room;
    room.roomid = "r-plan";
    room.roomname = "项目组";
    room.roomtype = ROOMTYPE_GROUP;
    windows->openGroupChat(room);
    GroupChatWnd* chat = GroupChatWnd::find("r-plan");
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(windows->hasChatWnd("r-plan"));

    // Room events reach the open room window; a one-to-one key is no room.
    EXPECT_TRUE(windows->setRoomJID("r-plan", "r-plan@room.localhost"));
    windows->roomRenamed("r-plan", "新项目组", second().name);
    EXPECT_EQ(chat->roomInfo().roomname, "新项目组");
    EXPECT_FALSE(windows->setRoomJID("missing", "missing@room.localhost"));
    windows->openSingleChat(std::to_string(second().uid), 0);
    EXPECT_FALSE(windows->setRoomJID(std::to_string(second().uid), "x@room.localhost"));

    // The bulletin window of an organisation, and the panel's new-room picker.
    windows->openAnnounce("77", "光明科技有限公司");
    auto* bulletin = qobject_cast<AnnounceWnd*>(BaseChatWnd::findChatWnd(bulletinWindowKey("77")));
    ASSERT_TRUE(bulletin);
    EXPECT_TRUE(bulletin->isVisible());
    auto* newRoom = window->mainPanel()->findChild<QAbstractButton*>("btnNewRoom");
    ASSERT_TRUE(newRoom);
    newRoom->click();
    ASSERT_TRUE(Singleton<RoomInviteWindow>::getInstance(false));
    EXPECT_TRUE(Singleton<RoomInviteWindow>::getInstance(false)->isVisible());

    // A switch of user closes them all.
    window->slotSwitchUser();
    EXPECT_FALSE(Singleton<RoomInviteWindow>::getInstance(false));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(GroupChatWnd::find("r-plan"));
    EXPECT_FALSE(BaseChatWnd::findChatWnd(bulletinWindowKey("77")));
}

TEST_F(MainPanelWindows, FriendsCarryTheDirectorysPinyinAndSex)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    RosterTreeUI* roster = lists()->rosterTree();
    ASSERT_TRUE(waitUntil([&] { return friendRow(roster, "李娜") && friendRow(roster, "刘洋"); }));

    // The local search finds friends by the pinyin their roster items carry.
    OrgDataCache* contacts = Singleton<OrgDataCache>::getInstance(false);
    ASSERT_TRUE(contacts);
    const struct {
        const char* keyword;
        const char* uid;
    } searches[] = {{"wangfang", "2002"}, {"wf", "2002"}, {"lina", "2003"}, {"ly", "2004"}};
    for (const auto& s : searches) {
        window->mainPanel()->searchBar()->setText(QString::fromUtf8(s.keyword));
        bool found = false;
        for (PYItem* entry : contacts->pinyinIndex().friends())
            found = found || (entry->matched && entry->roster && entry->roster->uid == s.uid);
        EXPECT_TRUE(found) << s.keyword << " finds no friend " << s.uid;
    }
    window->mainPanel()->searchBar()->clear();

    // The cards show the sex the directory holds.
    const struct {
        const char* uid;
        const char* shown;
    } cards[] = {{"2002", "女"}, {"2003", "女"}, {"2004", "男"}};
    for (const auto& c : cards) {
        BaseInfoWnd* card = FriendInfoWidget::open(c.uid);
        ASSERT_TRUE(card);
        auto* sex = card->findChild<QLineEdit*>("textSex");
        ASSERT_TRUE(sex);
        EXPECT_EQ(sex->text(), QString::fromUtf8(c.shown)) << c.uid;
        card->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainPanelWindows, PublishedBulletinIsListedAndReachesTheOrganisation)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    ContactsWindows* windows = contactsWindows();
    ASSERT_TRUE(windows && lists() && lists()->sessionList());
    SessionListUI* sessions = lists()->sessionList();

    // Published from the organisation's bulletin window, as the tree opens it.
    windows->openAnnounce("1", "光明科技有限公司");
    QPointer<AnnounceWnd> bulletin = qobject_cast<AnnounceWnd*>(BaseChatWnd::findChatWnd(bulletinWindowKey("1")));
    ASSERT_TRUE(bulletin);
    bulletin->input()->insertPlainText("本周五下午全员大会");
    bulletin->on_btnSendMsg_clicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bulletin.isNull()) << "closed after publishing";

    // The publisher's session list shows the organisation's bulletin row.
    SESSIONSTRUCT* row = sessions->session("bulletin1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->info->roomtype, ROOMTYPE_BULLETIN);
    EXPECT_EQ(row->info->roomname, "光明科技有限公司");
    EXPECT_EQ(row->info->lastmsg.msgdata, "本周五下午全员大会");

    // The stack's bulletin service hands it to every other member, kept for
    // those who are not signed in.
    lumo::testing::ProsodyServer& chat = stack.chat();
    const std::string msgid = row->info->lastmsg.msgid;
    ASSERT_FALSE(msgid.empty());
    // Prosody's own file names: every character but letters and digits as %xx.
    auto encoded = [](const std::string& text) {
        std::string out;
        char hex[4];
        for (unsigned char ch : text) {
            if (std::isalnum(ch)) {
                out += char(ch);
            } else {
                std::snprintf(hex, sizeof hex, "%%%02x", ch);
                out += hex;
            }
        }
        return out;
    };
    auto kept = [&](int uid) {
        std::ifstream in(chat.dataFolder() + "/" + encoded(chat.domain()) + "/offline/" + std::to_string(uid) +
                         ".list");
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find(msgid) != std::string::npos;
    };
    for (const auto& member : stack.accounts()) {
        if (member.uid != first().uid) {
            EXPECT_TRUE(waitUntil([&] { return kept(member.uid); })) << member.name;
        }
    }
    EXPECT_FALSE(kept(first().uid)) << "not sent back to the publisher";
}

TEST_F(MainPanelWindows, ForgottenPasswordWizardSignsInThroughThePanel)
{
    // The stack's own code, as scripts/run prints it; the SMS answer marks
    // the code as sent (1), while the server knows it by an id of its own.
    stack.directory().fixture().validid = 4711;
    const std::string code = lumo::testing::LocalStack::smsCode();
    fill(second().mobile, "");
    bool driven = false;
    QTimer::singleShot(0, [&] {
        // The wizard runs modally inside the click below.
        auto* wizard = qobject_cast<NewRegisterDialog*>(panel()->wizard());
        ASSERT_TRUE(wizard);
        EXPECT_TRUE(wizard->isVisible());
        auto* step = wizard->findChild<QPushButton*>("btnStep");
        step->click();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<PasswordStepTwo*>(wizard->currentStep()) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return wizard->smsCodeId() == 1; }));
        wizard->findChild<ValidateEdit*>("editValidate")->setText(QString::fromStdString(code));
        step->click();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<PasswordStepThree*>(wizard->currentStep()) != nullptr; }));
        wizard->findChild<QLineEdit*>("editPwd")->setText("fresh123");
        wizard->findChild<QLineEdit*>("editPwdAg")->setText("fresh123");
        driven = true;
        step->click();
    });
    part<QPushButton>("btnGetPwd")->click();
    EXPECT_TRUE(driven);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(currentUser->userInfo().phone, second().mobile);
    EXPECT_TRUE(engine->IsSignedIn());
    std::string hash = "fresh123";
    md5HexLowerTriple(hash);
    for (const auto& account : stack.directory().fixture().accounts) {
        if (account.mobile == second().mobile) {
            EXPECT_EQ(account.passwd, hash) << "the next sign-in takes the new password";
        }
    }
}

TEST_F(MainPanelWindows, RegistrationWizardSignsANewNumberInThroughThePanel)
{
    const std::string mobile = "13900139000";
    const std::string code = lumo::testing::LocalStack::smsCode();
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<NewRegisterDialog*>(panel()->wizard());
        ASSERT_TRUE(wizard);
        wizard->findChild<QLineEdit*>("editName")->setText(QStringLiteral("孙新"));
        wizard->findChild<QLineEdit*>("editPhone")->setText(QString::fromStdString(mobile));
        auto* step = wizard->findChild<QPushButton*>("btnStep");
        ASSERT_TRUE(step->isEnabled());
        step->click();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<RegisterStepTwo*>(wizard->currentStep()) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return wizard->smsCodeId() == 1; }));
        wizard->findChild<ValidateEdit*>("editValidate")->setText(QString::fromStdString(code));
        ASSERT_TRUE(step->isEnabled()) << "the code field takes the stack's code";
        step->click();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<RegisterStepThree*>(wizard->currentStep()) != nullptr; }));
        wizard->findChild<QLineEdit*>("editPwd")->setText("newbie123");
        wizard->findChild<QLineEdit*>("editPwdAg")->setText("newbie123");
        driven = true;
        step->click();
    });
    part<QPushButton>("btnRegister")->click();
    EXPECT_TRUE(driven);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(currentUser->userInfo().phone, mobile);
    std::string hash = "newbie123";
    md5HexLowerTriple(hash);
    bool known = false;
    for (const auto& account : stack.directory().fixture().accounts)
        known = known || (account.mobile == mobile && account.passwd == hash);
    EXPECT_TRUE(known) << "the directory keeps the new account with the chosen password";
}

// A picture a chat window opened (a double-click on its bubble asks the
// engine, which tells its file's path once it is there) opens the viewer on
// the screen: the picture drawn, or the words that it cannot be shown.
TEST_F(MainPanelWindows, AnOpenedPictureIsShownInTheViewer)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    lumo::testing::TempDir folder;
    // A photo larger than the screen: the viewer grows to the screen's size.
    QImage ordinary(2400, 1800, QImage::Format_RGB32);
    ordinary.fill(qRgb(30, 120, 200));
    ASSERT_TRUE(ordinary.save(QString::fromStdString(folder.file("photo.png"))));
    {
        std::ofstream page(folder.file("page.png"), std::ios::binary);
        page << "<html><body>not found</body></html>";
    }
    const struct {
        const char* file;
        bool shown;
    } rows[] = {
        {"photo.png", true},
        {"page.png", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        auto* told = new CMsgViewBigPict;
        told->path = folder.file(row.file);
        engine->Broadcaster().BroadcastMsg(told);
        ImageViewWnd* viewer = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            viewer = Singleton<ImageViewWnd>::getInstance(false);
            return viewer && viewer->isVisible() && (viewer->pictureShown() || viewer->pictureRefused());
        }));
        EXPECT_EQ(viewer->pictureShown(), row.shown);
        EXPECT_EQ(viewer->pictureRefused(), !row.shown);
        const QRect screen = viewer->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(viewer->geometry()))
            << "the viewer lies on its screen: " << viewer->geometry().x() << "," << viewer->geometry().y() << " "
            << viewer->width() << "x" << viewer->height();
        viewer->hide();
    }
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
