// Two accounts, each with its own engine, message store and one-to-one
// window, chatting through a real Prosody and the file-server double: typing
// and the send key go through the engine's one-to-one entry, the peer's
// window shows the text (one header for a run within a minute), a window
// opened later shows the unread messages above the history separator, and
// emoticons, pictures and files sent from a window reach the peer.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <set>
#include <thread>
#include <vector>

#include "ChatTestApp.h"
#include "ViewBlocks.h"
#include "chatcore/XmppIMClient.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "platform/SystemTime.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "xfercore/TransferOptions.h"
#include "store/CSImDB.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/MsgRecordBrowser.h"
#include "ui/chat/widgets/TxBlockFileData.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"

using chatcore::XmppIMClient;
using lumo::testing::FileServer;
using lumo::testing::ProsodyServer;
using lumo::testing::TempDir;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

// Waits with the event loop running. The minute only ends a wait for what
// never comes: a loaded machine stretches a round trip many times over.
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

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Account : lumo::testing::EngineAccount {
    explicit Account(const std::string& id)
        : lumo::testing::EngineAccount(id, "用户" + id), chat(&engine), bridge(&engine)
    {}
    // The bridge goes before the engine, whose picture fetches may still be
    // telling it: the broadcast's lock waits for one under way.
    ~Account() { engine.RemoveEventListener(&bridge); }
    EngineChat chat;
    IMEventHandler bridge;
};

// Header blocks: their text is in the header colours.
int headers(ChatBrowser* view)
{
    int n = 0;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        auto it = b.begin();
        if (it.atEnd())
            continue;
        const QColor colour = it.fragment().charFormat().foreground().color();
        n += colour == QColor(0x00, 0x80, 0x40) || colour == QColor(0x00, 0x00, 0xff);
    }
    return n;
}

class ChatOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    ChatOverProsody() : EngineFixture({/*directory=*/false, /*files=*/true, /*eventLoop=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        for (const char* uid : {"10001", "10002"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        Prepare(a);
        Prepare(b);
    }

    void TearDown() override
    {
        chattest::deleteWindows<SimpleChatWnd>();
        BaseChatWnd::setEventSource(nullptr);
        setChatEngine(nullptr);
        for (Account* account : {&a, &b})
            stop(*account);
    }

    void Prepare(Account& account)
    {
        prepare(account, "acct" + account.uid);
        // What the window's own connection to the bridge does under the main
        // window: a received message goes to the open window of its conversation.
        QObject::connect(
            &account.bridge, &IMEventHandler::recvSingleChat, qApp,
            [](CMsgBase* event) {
                if (auto* chat = dynamic_cast<CMsgSingleChat*>(event)) {
                    if (BaseChatWnd* wnd = BaseChatWnd::findChatWnd(chat->msg.fromuid))
                        wnd->appendMessage(&chat->msg);
                }
                event->Release();
            },
            Qt::QueuedConnection);
        // And a transfer's notices go to the window of its conversation.
        QObject::connect(
            &account.bridge, &IMEventHandler::fileTransfering, qApp,
            [](CMsgBase* event) {
                if (auto* ft = dynamic_cast<CMsgFtInfo*>(event)) {
                    if (BaseChatWnd* wnd = BaseChatWnd::findChatWnd(ft->info.roomId))
                        wnd->onFileTransfer(event);
                }
                event->Release();
            },
            Qt::QueuedConnection);
    }

    // The stored messages of a conversation, newest first.
    static std::list<MsgInfo> Stored(Account& account, const std::string& roomid)
    {
        std::list<MsgInfo> page;
        int total = 0;
        account.engine.GetRoomMsgPage(roomid, 50, 1, page, total);
        return page;
    }

    void Connect(Account& account) { connect(account); }

    // The window of `account` with `peer`, sending through that account.
    SimpleChatWnd* Open(Account& account, const std::string& peer)
    {
        setChatEngine(&account.chat);
        currentUser->userInfo().uid = account.uid;
        return SimpleChatWnd::open(peer, 0);
    }

    void Type(Account& account, SimpleChatWnd* wnd, const QString& text)
    {
        currentUser->userInfo().uid = account.uid;
        wnd->input()->insertPlainText(text);
        QTest::keyClick(wnd->input(), Qt::Key_Return);
    }

    // A's text typed in `wa` while the server holds everything, left to the
    // time-out scan a minute later by A's server clock: its id once the
    // window marks it not delivered, empty if it is marked while still
    // sending or never.
    std::string TimedOutText(SimpleChatWnd* wa, const QString& text)
    {
        std::string sent;
        const QMetaObject::Connection told =
            QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent = r.lastmsg.msgid; });
        server.pause();
        Type(a, wa, text);
        QObject::disconnect(told);
        const bool sending = !sent.empty() && waitFor([&] {
            MsgInfo msg;
            a.store.SelectMsgById(sent, msg);
            return msg.msgstate == MSGSTATE_SENDING;
        });
        if (!sending || wa->view()->isMarkedNotDelivered(sent))
            return {};
        std::string nowText;
        double nowOle = 0;
        a.engine.ServerClock().Now(nowText, nowOle);
        const long long later = static_cast<long long>((nowOle - 25569.0) * 86400000.0) + 61000;
        a.engine.ServerClock().SetServerTime(std::to_string(later), GetTickCount());
        // The scan finds it once the send thread has registered it for its
        // receipt, which may come after it was stored.
        const bool marked = waitFor([&] {
            a.engine.DealMsgTimeOut();
            return wa->view()->isMarkedNotDelivered(sent);
        });
        return marked ? sent : std::string();
    }

    Account a{"10001"};
    Account b{"10002"};
};

}  // namespace

TEST_F(ChatOverProsody, TypedTextReachesThePeersWindowUnderOneHeader)
{
    Connect(a);
    Connect(b);
    SimpleChatWnd* wa = Open(a, "10002");
    SimpleChatWnd* wb = Open(b, "10001");
    ASSERT_NE(wa, wb);

    Type(a, wa, "你好 <b>朋友</b>");
    EXPECT_TRUE(wa->input()->toPlainText().isEmpty());
    EXPECT_TRUE(wa->view()->toPlainText().contains("你好 <b>朋友</b>")) << "the own echo";
    ASSERT_TRUE(waitFor([&] { return wb->view()->toPlainText().contains("你好 <b>朋友</b>"); }))
        << wb->view()->toPlainText().toStdString();
    EXPECT_FALSE(wb->view()->toHtml().contains("<b>朋友")) << "the peer's markup is shown as text";

    Type(a, wa, "第二句");
    ASSERT_TRUE(waitFor([&] { return wb->view()->toPlainText().contains("第二句"); }));
    EXPECT_EQ(headers(wb->view()), 1) << "one header for a run within a minute";
    EXPECT_EQ(headers(wa->view()), 1);

    // And back.
    Type(b, wb, "收到");
    ASSERT_TRUE(waitFor([&] { return wa->view()->toPlainText().contains("收到"); }));
    EXPECT_EQ(headers(wa->view()), 2);
}

TEST_F(ChatOverProsody, AWindowOpenedLaterShowsTheUnreadMessagesOldestFirst)
{
    Connect(a);
    Connect(b);
    // B has no window open: the three messages wait as unread.
    SimpleChatWnd* wa = Open(a, "10002");
    for (const char* text : {"一", "二", "三"})
        Type(a, wa, QString::fromUtf8(text));
    int rows = 0;
    ASSERT_TRUE(waitFor([&] {
        b.store.CountRoomMsgs("10001", &rows);
        return rows == 3;
    }));
    ASSERT_TRUE(waitFor([&] { return b.chat.UnreadCount("10001") == 3; }));

    SimpleChatWnd* wb = Open(b, "10001");
    const QString text = wb->view()->toPlainText();
    const int one = text.indexOf("一");
    const int two = text.indexOf("二");
    const int three = text.indexOf("三");
    ASSERT_GE(one, 0) << text.toStdString();
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    int separators = 0;
    for (QTextBlock blk = wb->view()->document()->begin(); blk.isValid(); blk = blk.next())
        separators += blk.userState() == 2;
    EXPECT_EQ(separators, 1);
    ASSERT_TRUE(waitFor([&] { return b.chat.UnreadCount("10001") == 0; })) << "opening marks the conversation read";
}

// A text whose receipt the stalled server holds past the send time-out shows
// as not delivered, as A's store has it; when the server answers again, its
// receipt marks it delivered in the window and the store alike.
TEST_F(ChatOverProsody, ATimedOutTextShowsNotDeliveredUntilItsReceiptComes)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    const std::string sent = TimedOutText(wa, "还在吗");
    ASSERT_FALSE(sent.empty());
    auto state = [&] {
        MsgInfo msg;
        a.store.SelectMsgById(sent, msg);
        return msg.msgstate;
    };
    EXPECT_EQ(state(), MSGSTATE_TIMEOUT);
    EXPECT_TRUE(chattest::shownText(wa->view()).contains("未送达"));

    server.resume();
    ASSERT_TRUE(waitLong([&] { return !wa->view()->isMarkedNotDelivered(sent); })) << "the receipt came";
    EXPECT_EQ(state(), MSGSTATE_CONFIRMED);
    EXPECT_FALSE(chattest::shownText(wa->view()).contains("未送达"));
    ASSERT_TRUE(waitFor([&] {
        MsgInfo msg;
        b.store.SelectMsgById(sent, msg);
        return msg.msgdata == "还在吗";
    }));
}

// A photo that was read into the box but is no picture any more when the
// send makes its copy: the send key answers at once with every part echoed;
// the photo is then marked 未送达 with the window saying why, and the parts
// around it reach the peer in the user's order, while the sender's store
// keeps the photo as failed between them.
TEST_F(ChatOverProsody, APhotoFoundUnreadableAfterTheSendIsMarkedAndToldWhy)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    SimpleChatWnd* wb = Open(b, "10001");
    std::vector<std::string> sent;
    QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r.lastmsg.msgid); });
    QStringList said;
    QTimer watch;
    chattest::answerBoxes(watch, said);
    TempDir dir;
    std::vector<QString> photos;
    for (int i = 0; i < 2; ++i) {
        QImage image(200 + 40 * i, 150, QImage::Format_RGB32);
        image.fill(QColor(30 + 90 * i, 120, 200));
        photos.push_back(QString::fromStdString(dir.file("照片" + std::to_string(i) + ".jpg")));
        ASSERT_TRUE(image.save(photos.back(), "JPEG"));
    }

    currentUser->userInfo().uid = a.uid;
    wa->input()->insertPlainText("前");
    for (const QString& photo : photos)
        ASSERT_TRUE(chattest::insertReadPicture(wa->input(), photo));
    ASSERT_TRUE(writeFileBytes(photos[1].toStdString(), "gone", 4));
    Type(a, wa, "后");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(wa->input()->toPlainText().isEmpty());
    EXPECT_FALSE(wa->input()->toHtml().contains("<img"));

    ASSERT_TRUE(waitLong([&] { return wa->view()->isMarkedNotDelivered(sent[2]) && !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{pictureNotSentText(kSendPictureUnreadable)});
    // The peer's window shows the parts as they came.
    auto arrived = [&] { return chattest::shownMessages(wb->view()->document()); };
    ASSERT_TRUE(waitLong([&] { return arrived().size() >= 3; }));
    EXPECT_EQ(arrived(), (std::vector<std::string>{sent[0], sent[1], sent[3]})) << "in the user's order";
    std::multiset<std::string> atSender;
    for (const MsgInfo& m : Stored(a, "10002"))
        atSender.insert(m.msgid);
    EXPECT_EQ(atSender, std::multiset<std::string>(sent.begin(), sent.end()));
    MsgInfo failed;
    ASSERT_TRUE(a.store.SelectMsgById(sent[2], failed));
    EXPECT_EQ(failed.msgstate, MSGSTATE_TIMEOUT);
    for (int i : {0, 1, 3})
        EXPECT_FALSE(wa->view()->isMarkedNotDelivered(sent[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(files.pictureCount(), 1u);
}

// A picture whose upload drips past its bound is marked 未送达 in the
// sender's window, and only it: the text the user wrote after it reaches
// the peer, and both stay in the sender's history.
TEST_F(ChatOverProsody, APictureThatCouldNotGoUpIsMarkedNotDeliveredAndTheTextAfterItGoes)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    std::vector<std::string> sent;
    QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r.lastmsg.msgid); });
    TempDir dir;
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor(20, 160, 90));
    const QString path = QString::fromStdString(dir.file("图.png"));
    ASSERT_TRUE(image.save(path));
    CSHttpClient::SetUploadFloorMs(2000);
    files.drip(true);

    ASSERT_TRUE(chattest::insertReadPicture(wa->input(), path));
    Type(a, wa, "图后");
    ASSERT_EQ(sent.size(), 2u);
    const bool marked = waitLong([&] { return wa->view()->isMarkedNotDelivered(sent[0]); });
    CSHttpClient::SetUploadFloorMs(0);
    ASSERT_TRUE(marked);
    ASSERT_TRUE(waitLong([&] {
        MsgInfo msg;
        b.store.SelectMsgById(sent[1], msg);
        return msg.msgdata == "图后";
    }));
    EXPECT_FALSE(wa->view()->isMarkedNotDelivered(sent[1]));
    EXPECT_EQ(chattest::shownText(wa->view()).count("未送达"), 1);
    MsgInfo picture;
    ASSERT_TRUE(a.store.SelectMsgById(sent[0], picture));
    EXPECT_EQ(picture.msgstate, MSGSTATE_TIMEOUT);
    MsgInfo none;
    b.store.SelectMsgById(sent[0], none);
    EXPECT_TRUE(none.msgid.empty()) << "the peer never had the picture";
}

// A file the file server refuses leaves the transfer list for the
// conversation at once, marked 未送达, with the size of the file chosen.
TEST_F(ChatOverProsody, AFailedFileStaysInSightWithItsMarkAndItsSize)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    TempDir dir;
    const std::string path = dir.file("big2.bin");
    const std::string bytes(200000, 'q');
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    files.failWith(502);
    wa->sendFile(path);
    ASSERT_EQ(wa->transferRecords().size(), 1u);
    const std::string msgid = wa->transferRecords().begin()->first;

    ASSERT_TRUE(waitLong([&] { return wa->transferRecords().empty(); }));
    EXPECT_TRUE(wa->view()->isMarkedNotDelivered(msgid));
    EXPECT_TRUE(chattest::shownText(wa->view()).contains("未送达"));
    const TxBlockFileData* shown = nullptr;
    for (QTextBlock block = wa->view()->document()->begin(); block.isValid(); block = block.next()) {
        auto* file = dynamic_cast<TxBlockFileData*>(block.userData());
        if (file && file->msgId == msgid)
            shown = file;
    }
    ASSERT_TRUE(shown) << "the file is in the conversation";
    EXPECT_EQ(shown->fileSize, 200000);
    EXPECT_TRUE(shown->sent);
    EXPECT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0; })) << "the transfer was let go";
}

// The file shown in `view` under `msgid`, or null.
static const TxBlockFileData* shownFile(ChatBrowser* view, const std::string& msgid)
{
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        auto* file = dynamic_cast<TxBlockFileData*>(block.userData());
        if (file && file->msgId == msgid)
            return file;
    }
    return nullptr;
}

// A file whose upload failed never reached the friend: his read of a later
// text leaves it failed in A's store, in the chat window and in 消息管理器,
// and a window opened again still shows it unsent, not "文件发送成功".
TEST_F(ChatOverProsody, AFriendsReadOfALaterTextLeavesAFailedFileFailed)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    // B's window is open: each text reaching him is read at once.
    Open(b, "10001");
    SimpleChatWnd* wa = Open(a, "10002");
    std::string lastRead;
    QObject::connect(
        &a.bridge, &IMEventHandler::recvPeerRead, qApp,
        [&](CMsgBase* event) {
            if (auto* read = dynamic_cast<CMsgRecvPeerRead*>(event))
                lastRead = read->msg.msgid;
            event->Release();
        },
        Qt::QueuedConnection);

    TempDir dir;
    const std::string path = dir.file("report.bin");
    const std::string bytes(100000, 'r');
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    files.failWith(502);
    wa->sendFile(path);
    ASSERT_EQ(wa->transferRecords().size(), 1u);
    const std::string file = wa->transferRecords().begin()->first;
    ASSERT_TRUE(waitLong([&] { return wa->transferRecords().empty(); }));
    ASSERT_TRUE(wa->view()->isMarkedNotDelivered(file));
    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(0, "10002");
    manager->show();
    MsgRecordBrowser* records = manager->viewer();
    ASSERT_TRUE(records->isMarkedNotDelivered(file));

    std::string text;
    QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { text = r.lastmsg.msgid; });
    Type(a, wa, "文件没发出去，先看这句");
    ASSERT_FALSE(text.empty());
    // The windows hear the read before this test's own receiver does.
    ASSERT_TRUE(waitLong([&] { return lastRead == text; })) << "B read the text";
    EXPECT_TRUE(wa->view()->isMarkedNotDelivered(file));
    EXPECT_TRUE(records->isMarkedNotDelivered(file));
    MsgInfo stored;
    ASSERT_TRUE(a.store.SelectMsgById(file, stored));
    EXPECT_EQ(stored.msgstate, MSGSTATE_TIMEOUT);
    chattest::saveGrab(wa, "chat_failed_file_after_read");
    Singleton<MsgMgrWnd>::destroyInstance();

    // As after a restart: a window opened again shows what the store has.
    delete wa;
    wa = Open(a, "10002");
    EXPECT_TRUE(wa->view()->isMarkedNotDelivered(file));
    const TxBlockFileData* shown = shownFile(wa->view(), file);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->state, FtNotice::Finished);
    EXPECT_NE(shown->caption(), QStringLiteral("文件发送成功"));
}

// An open 消息管理器 follows an own text's state as the chat window does: it
// shows 未送达 while the text has failed and takes it away when the peer has
// read the conversation.
TEST_F(ChatOverProsody, TheMessageManagerFollowsTheMarksOfOwnTexts)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    std::vector<std::string> sent;
    QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r.lastmsg.msgid); });
    server.pause();
    Type(a, wa, "第一条");
    ASSERT_EQ(sent.size(), 1u);
    // Stored first: its time is then the clock's before the clock moves.
    ASSERT_TRUE(waitFor([&] {
        MsgInfo msg;
        a.store.SelectMsgById(sent[0], msg);
        return msg.msgstate == MSGSTATE_SENDING;
    }));
    // A minute later by A's server clock, the time-out scan gives up on it.
    std::string nowText;
    double nowOle = 0;
    a.engine.ServerClock().Now(nowText, nowOle);
    const long long later = static_cast<long long>((nowOle - 25569.0) * 86400000.0) + 61000;
    a.engine.ServerClock().SetServerTime(std::to_string(later), GetTickCount());
    ASSERT_TRUE(waitFor([&] {
        a.engine.DealMsgTimeOut();
        return wa->view()->isMarkedNotDelivered(sent[0]);
    }));

    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(0, "10002");
    manager->show();
    MsgRecordBrowser* records = manager->viewer();
    ASSERT_TRUE(records->isMarkedNotDelivered(sent[0])) << "marked as the store has it";

    auto* read = new CMsgRecvPeerRead;
    read->msg.roomid = "10002";
    read->msg.msgid = sent[0];
    a.engine.Broadcaster().BroadcastMsg(read);
    ASSERT_TRUE(waitFor([&] { return !wa->view()->isMarkedNotDelivered(sent[0]); }));
    EXPECT_TRUE(waitFor([&] { return !records->isMarkedNotDelivered(sent[0]); })) << "the peer read the conversation";
    EXPECT_FALSE(chattest::shownText(records).contains("未送达"));
    server.resume();
    Singleton<MsgMgrWnd>::destroyInstance();
}

// The friend's own receipt, which the stalled server hands over once it
// answers again, clears the mark in an open message manager as it does in
// the chat window.
TEST_F(ChatOverProsody, TheFriendsReceiptClearsTheOpenMessageManagersMark)
{
    Connect(a);
    Connect(b);
    BaseChatWnd::setEventSource(&a.bridge);
    SimpleChatWnd* wa = Open(a, "10002");
    const std::string sent = TimedOutText(wa, "收到请回复");
    ASSERT_FALSE(sent.empty());
    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(0, "10002");
    manager->show();
    MsgRecordBrowser* records = manager->viewer();
    ASSERT_TRUE(records->isMarkedNotDelivered(sent));

    server.resume();
    ASSERT_TRUE(waitLong([&] { return !wa->view()->isMarkedNotDelivered(sent); })) << "the receipt came";
    EXPECT_TRUE(waitFor([&] { return !records->isMarkedNotDelivered(sent); })) << "the manager follows it";
    EXPECT_FALSE(chattest::shownText(records).contains("未送达"));
    Singleton<MsgMgrWnd>::destroyInstance();
}

TEST_F(ChatOverProsody, EmoticonsPicturesAndFilesFromTheWindowReachThePeer)
{
    Connect(a);
    Connect(b);
    SimpleChatWnd* wa = Open(a, "10002");
    SimpleChatWnd* wb = Open(b, "10001");
    TempDir dir;

    // A second-group emoticon first in the box: a custom emoticon message.
    currentUser->userInfo().uid = a.uid;
    QTextCursor(wa->input()->document()).insertImage(":/Res/FaceMgr/em/13.png");
    QTest::keyClick(wa->input(), Qt::Key_Return);
    EXPECT_TRUE(wa->input()->toPlainText().isEmpty()) << "sent, so the box is cleared";
    ASSERT_TRUE(waitFor([&] { return Stored(b, "10001").size() == 1; }));
    EXPECT_EQ(Stored(b, "10001").front().msgtype, MSG_SINGLE_EMOTION);
    EXPECT_EQ(Stored(b, "10001").front().msgdata, "[玫瑰]");

    // A picture file chosen into the box, then one held only in the box.
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 30));
    const std::string path = dir.file("照片.png");
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    ASSERT_TRUE(chattest::insertReadPicture(wa->input(), QString::fromStdString(path)));
    QTest::keyClick(wa->input(), Qt::Key_Return);
    image.fill(QColor(30, 60, 200));
    wa->input()->document()->addResource(QTextDocument::ImageResource, QUrl("pasted"), image);
    QTextCursor(wa->input()->document()).insertImage("pasted");
    QTest::keyClick(wa->input(), Qt::Key_Return);
    EXPECT_TRUE(wa->input()->toPlainText().isEmpty());

    ASSERT_TRUE(waitLong([&] {
        int fetched = 0;
        for (const MsgInfo& m : Stored(b, "10001"))
            fetched += m.msgtype == MSG_SINGLE_PICTURE && fileExists(m.voicepath);
        return fetched == 2;
    }));
    std::vector<QColor> colours;
    for (const MsgInfo& m : Stored(b, "10001")) {
        if (m.msgtype != MSG_SINGLE_PICTURE)
            continue;
        const QImage full(QString::fromStdString(m.voicepath));
        EXPECT_EQ(full.size(), QSize(640, 480)) << m.voicepath;
        colours.push_back(full.pixelColor(5, 5));
    }
    EXPECT_EQ(std::count(colours.begin(), colours.end(), QColor(200, 60, 30)), 1) << "the chosen file";
    EXPECT_EQ(std::count(colours.begin(), colours.end(), QColor(30, 60, 200)), 1) << "the picture in the box";
    EXPECT_EQ(files.pictureCount(), 2u);

    // A file: offered, accepted in the peer's window, written where that
    // window says it is.
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>((i * 31) & 0xff);
    const std::string report = dir.file("报告.bin");
    ASSERT_TRUE(writeFileBytes(report, bytes.data(), bytes.size()));
    wa->sendFile(report);
    ASSERT_EQ(wa->transferRecords().size(), 1u);
    ASSERT_TRUE(waitLong([&] { return wb->transferRecords().size() == 1; })) << "the offer becomes a receive row";
    FILETRANSFERSTRUCT* offer = wb->transferRecords().begin()->second;
    EXPECT_EQ(offer->path, "报告.bin");
    EXPECT_EQ(offer->size, 100000);
    wb->saveFile(offer);
    const std::string shownPath = offer->path;
    EXPECT_EQ(shownPath, b.engine.GetFileDir() + "报告.bin");
    ASSERT_TRUE(waitLong([&] { return wb->transferRecords().empty() && wa->transferRecords().empty(); }))
        << "both rows go at the closed notice";
    EXPECT_TRUE(readFile(shownPath) == bytes);
    // Each engine lets its transfer go on its own thread, after the rows.
    EXPECT_TRUE(waitLong([&] { return b.engine.Files().TransferCount() == 0u; })) << "the window let the transfer go";
    EXPECT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0u; }));
    // Both sides for a reviewer: every item under its sender and time.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    chattest::saveGrab(wb, "chat_received_file_and_pictures");
    chattest::saveGrab(wa, "chat_sent_file_and_pictures");
}

// Four pictures put into the box and sent at once, then a text with a
// picture after it: each is a message of its own, sent in the order the
// user put them, stored once on each side, whole at the peer, and shown
// once in the sender's window.
TEST_F(ChatOverProsody, EverythingInTheBoxIsSentInTheUsersOrder)
{
    Connect(a);
    Connect(b);
    SimpleChatWnd* wa = Open(a, "10002");
    SimpleChatWnd* wb = Open(b, "10001");
    TempDir dir;
    std::vector<std::string> sent;
    QObject::connect(wa, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r.lastmsg.msgid); });

    // Each picture of its own size and colour, to be known at the peer.
    struct Picture {
        QString path;
        QSize size;
        QColor colour;
    };
    std::vector<Picture> pictures;
    for (int i = 0; i < 5; ++i) {
        QImage image(120 + 40 * i, 90, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 200 - 30 * i, 90));
        const QString path = QString::fromStdString(dir.file("图" + std::to_string(i) + ".png"));
        ASSERT_TRUE(image.save(path));
        pictures.push_back({path, image.size(), image.pixelColor(3, 3)});
    }

    currentUser->userInfo().uid = a.uid;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(chattest::insertReadPicture(wa->input(), pictures[i].path));
    QTest::keyClick(wa->input(), Qt::Key_Return);
    EXPECT_FALSE(wa->input()->toHtml().contains("<img")) << "all four left the box";
    ASSERT_EQ(sent.size(), 4u);

    wa->input()->insertPlainText("看这张");
    ASSERT_TRUE(chattest::insertReadPicture(wa->input(), pictures[4].path));
    QTest::keyClick(wa->input(), Qt::Key_Return);
    EXPECT_TRUE(wa->input()->toPlainText().isEmpty());
    EXPECT_FALSE(wa->input()->toHtml().contains("<img"));
    ASSERT_EQ(sent.size(), 6u);

    // The sender's window: each once, in the box's order.
    std::vector<std::string> shown;
    for (const std::string& name : chattest::shownPictures(wa->view()->document())) {
        if (QString::fromStdString(name).startsWith('/'))
            shown.push_back(name);
    }
    std::vector<std::string> paths;
    for (const Picture& p : pictures)
        paths.push_back(p.path.toStdString());
    EXPECT_EQ(shown, paths);
    const QString echoed = wa->view()->toPlainText();
    EXPECT_EQ(echoed.count("看这张"), 1);
    EXPECT_EQ(echoed.left(echoed.indexOf("看这张")).count(QChar::ObjectReplacementCharacter), 4)
        << "the text after the first four pictures, before the fifth";

    // Stored once each on both sides; at the peer in the order sent, each
    // picture whole.
    auto ids = [](const std::list<MsgInfo>& rows) {
        std::multiset<std::string> out;
        for (const MsgInfo& m : rows)
            out.insert(m.msgid);
        return out;
    };
    const std::multiset<std::string> sentIds(sent.begin(), sent.end());
    EXPECT_EQ(sentIds.size(), 6u);
    ASSERT_TRUE(waitLong([&] {
        int whole = 0;
        for (const MsgInfo& m : Stored(b, "10001"))
            whole += m.msgtype == MSG_SINGLE_PICTURE && fileExists(m.voicepath);
        return whole == 5;
    })) << "every picture fetched at the peer";
    EXPECT_EQ(ids(Stored(b, "10001")), sentIds);
    // The sender's send thread stores each before it sends it.
    EXPECT_EQ(ids(Stored(a, "10002")), sentIds);
    const std::size_t textAt = 4;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        MsgInfo msg;
        ASSERT_TRUE(b.store.SelectMsgById(sent[i], msg));
        if (i == textAt) {
            EXPECT_EQ(msg.msgtype, MSG_SINGLE_TEXT);
            EXPECT_EQ(msg.msgdata, "看这张");
            continue;
        }
        const Picture& picture = pictures[i < textAt ? i : i - 1];
        EXPECT_EQ(msg.msgtype, MSG_SINGLE_PICTURE);
        const QImage full(QString::fromStdString(msg.voicepath));
        EXPECT_EQ(full.size(), picture.size);
        EXPECT_EQ(full.pixelColor(3, 3), picture.colour);
    }
    EXPECT_EQ(files.pictureCount(), 5u);
    // The peer's window shows them as they came: in the order sent.
    auto arrived = [&] { return chattest::shownMessages(wb->view()->document()); };
    EXPECT_TRUE(waitFor([&] { return arrived().size() >= sent.size(); }));
    EXPECT_EQ(arrived(), sent);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    chattest::saveGrab(wa, "chat_box_sent_part_by_part");
    chattest::saveGrab(wb, "chat_box_received_part_by_part");
}
