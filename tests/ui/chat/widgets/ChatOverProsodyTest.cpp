// Two accounts, each with its own engine, message store and one-to-one
// window, chatting through a real Prosody: typing and the send key go
// through the engine's one-to-one entry, the peer's window shows the text
// (one header for a run within a minute), and a window opened later shows
// the unread messages above the history separator.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "ChatTestApp.h"
#include "chatcore/XmppIMClient.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/shell/logic/IMEventHandler.h"

using chatcore::XmppIMClient;
using lumo::testing::ProsodyServer;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

std::string tokenOf(const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"tk" + uid + "\",\n   \"uid\" : " + uid + "\n}\n";
}

// Waits with the event loop running; generous, for a loaded machine.
bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

struct Account {
    explicit Account(const std::string& id) : uid(id), chat(&engine), events(&engine) {}
    std::string uid;
    CSImDB store;
    CSLMWork engine;
    EngineChat chat;
    IMEventHandler events;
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

class ChatOverProsody : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        for (const char* uid : {"10001", "10002"})
            ASSERT_TRUE(server.addUser(uid, XmppIMClient::SaslPassword(tokenOf(uid))));
        ASSERT_TRUE(server.start()) << server.lastError();
        XmppIMClient::SetDefaultCaFile(server.caFile());
        Prepare(a);
        Prepare(b);
    }

    void TearDown() override
    {
        QList<QPointer<SimpleChatWnd>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* chat = qobject_cast<SimpleChatWnd*>(w))
                windows.append(chat);
        }
        for (const QPointer<SimpleChatWnd>& w : windows)
            delete w.data();
        setChatEngine(nullptr);
        for (Account* account : {&a, &b}) {
            account->engine.ImLogic().Logout();
            account->engine.StopThreads();
            for (auto thread :
                 {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
                account->engine.Thread(thread).join();
        }
    }

    void Prepare(Account& account)
    {
        ASSERT_TRUE(account.store.Init("acct" + account.uid));
        CSLMWork& engine = account.engine;
        engine.MessagingServices().SetMessageStore(&account.store);
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::stoi(account.uid));
        UserInfo own;
        own.displayName = "用户" + account.uid;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
        // What the session list does: a received message goes to the open
        // window of its conversation.
        QObject::connect(
            &account.events, &IMEventHandler::recvSingleChat, qApp,
            [](CMsgBase* event) {
                if (auto* chat = dynamic_cast<CMsgSingleChat*>(event)) {
                    if (BaseChatWnd* wnd = BaseChatWnd::findChatWnd(chat->msg.fromuid))
                        wnd->appendMessage(&chat->msg);
                }
                event->Release();
            },
            Qt::QueuedConnection);
    }

    void Connect(Account& account)
    {
        CSLMWork& engine = account.engine;
        ASSERT_EQ(engine.ImLogic().SetAccount(server.jid(account.uid).c_str(), tokenOf(account.uid).c_str(), "pc_t"),
                  0);
        engine.ImLogic().Connect(server.host().c_str(), server.port());
        ASSERT_TRUE(waitFor([&] { return !engine.IsOffline(); }));
    }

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

    ProsodyServer server;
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
