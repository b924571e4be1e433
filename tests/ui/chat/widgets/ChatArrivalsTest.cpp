// Texts received for an open one-to-one window through the event bridge: a
// burst is written a batch per turn of the event loop, and the view ends up
// exactly as if each text had been written on its own, in order, with the
// window's own writes never overtaking a text that came before them.
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ChatTestApp.h"
#include "RecordingChatEngine.h"
#include "engine/CMsgEvents.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/chat/widgets/TxBlockData.h"
#include "ui/shell/logic/IMEventHandler.h"

using chattest::RecordingChatEngine;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

const char* const kPeer = "10002";

MsgInfo received(int n, const std::string& from = kPeer)
{
    MsgInfo m;
    m.msgid = "in-" + std::to_string(n);
    m.msgtype = MSG_SINGLE_TEXT;
    m.fromuid = from;
    m.sendnick = "王小红";
    // Two texts a second: one header for the whole run.
    m.msgdate = "2026-12-13 09:" + std::string(n / 120 < 10 ? "0" : "") + std::to_string(n / 120) + ":" +
                std::string((n / 2) % 60 < 10 ? "0" : "") + std::to_string((n / 2) % 60);
    m.msgdata = "第" + std::to_string(n) + "条 [微笑] a<b>";
    return m;
}

// The window's bridge without an engine: the test emits what the engine would.
struct ArrivalsFixture {
    ArrivalsFixture()
    {
        engine.peer.name = "王小红";
        currentUser->setSendKey(1);
        currentUser->setNetState(0);
        BaseChatWnd::setEventSource(&bridge);
        wnd = SimpleChatWnd::open(kPeer, 0);
    }
    ~ArrivalsFixture()
    {
        delete wnd;
        BaseChatWnd::setEventSource(nullptr);
    }

    void arrive(const MsgInfo& msg, const std::string& roomid = kPeer)
    {
        auto* event = new CMsgSingleChat;
        event->AddRef();
        event->msg = msg;
        event->room.roomid = roomid;
        event->room.roomtype = 2;
        event->room.lastmsg = msg;
        emit bridge.recvSingleChat(EventHold(event));
    }

    // Until the window holds nothing back; false when that never comes.
    bool settled()
    {
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents();
        } while (wnd->pendingArrivals() > 0 && clock.elapsed() < 60000);
        return wnd->pendingArrivals() == 0;
    }

    FakeShellEngine shell;
    RecordingChatEngine engine;
    IMEventHandler bridge{nullptr};
    SimpleChatWnd* wnd = nullptr;
};

// The message ids of the view's bodies, top to bottom.
std::vector<std::string> shownIds(QTextDocument* doc)
{
    std::vector<std::string> ids;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (auto* data = dynamic_cast<TxBlockBaseData*>(b.userData()))
            ids.push_back(data->msgId);
    }
    return ids;
}

std::vector<std::string> idsOf(int from, int to)
{
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i)
        ids.push_back("in-" + std::to_string(i));
    return ids;
}

// The same messages written one by one, as the window writes a single text.
QString writtenOneByOne(const std::vector<MsgInfo>& msgs, QSize size)
{
    ChatBrowser view;
    view.resize(size);
    for (const MsgInfo& m : msgs) {
        // Nobody here names the sender: he goes by his number.
        view.appendPeerHeader(m.fromuid, m.fromuid, m.msgdate);
        view.appendText(m);
        view.endMessage();
    }
    return view.toHtml();
}

// The document's blocks as HTML, without the body's font, which the window's
// style sheet sets.
std::string blocksHtml(const QString& html)
{
    return html.mid(html.indexOf(QStringLiteral("<p "))).toStdString();
}

}  // namespace

TEST(ChatArrivals, ABurstIsShownOnceInOrderAsIfWrittenOneByOne)
{
    ArrivalsFixture f;
    // Several turns' worth, and one text for another conversation among them.
    const int count = 1234;
    std::vector<MsgInfo> msgs;
    for (int i = 0; i < count; ++i) {
        msgs.push_back(received(i));
        f.arrive(msgs.back());
        if (i == 500)
            f.arrive(received(99999, "10003"), "10003");
    }
    ASSERT_TRUE(f.settled());

    ChatBrowser* view = f.wnd->view();
    EXPECT_EQ(shownIds(view->document()), idsOf(0, count));
    EXPECT_EQ(blocksHtml(view->toHtml()), blocksHtml(writtenOneByOne(msgs, view->size())))
        << "headers, bodies and blocks as one by one";
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "scrolled to the end";
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1) << "the cursor at the end";
}

TEST(ChatArrivals, TheWindowsOwnWritesWaitForTheTextsBeforeThem)
{
    ArrivalsFixture f;
    for (int i = 0; i < 300; ++i)
        f.arrive(received(i));
    // The queued calls have run, the first batch has not.
    QCoreApplication::sendPostedEvents(f.wnd, QEvent::MetaCall);
    ASSERT_EQ(f.wnd->pendingArrivals(), 300u);

    // The user sends: the own text comes after the 300 received before it.
    f.wnd->input()->insertPlainText("我的回复");
    QTest::keyClick(f.wnd->input(), Qt::Key_Return);
    ASSERT_EQ(f.engine.countOf("SendSingleText 10002 我的回复"), 1);
    EXPECT_EQ(f.wnd->pendingArrivals(), 0u);

    // More texts, one of them arriving while a batch is still held back when a
    // stored message is written straight to the window.
    for (int i = 300; i < 600; ++i)
        f.arrive(received(i));
    QCoreApplication::sendPostedEvents(f.wnd, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(f.wnd, QEvent::MetaCall);
    EXPECT_EQ(f.wnd->pendingArrivals(), 100u) << "one batch written, the rest held back";
    MsgInfo direct = received(600);
    f.wnd->appendMessage(&direct);
    for (int i = 601; i < 700; ++i)
        f.arrive(received(i));
    ASSERT_TRUE(f.settled());

    const QString text = f.wnd->view()->toPlainText();
    const int echo = text.indexOf(QStringLiteral("我的回复"));
    ASSERT_GE(echo, 0);
    EXPECT_LT(text.indexOf(QStringLiteral("第299条")), echo);
    EXPECT_GT(text.indexOf(QStringLiteral("第300条")), echo);
    EXPECT_EQ(text.count(QStringLiteral("我的回复")), 1);
    EXPECT_EQ(shownIds(f.wnd->view()->document()), idsOf(0, 700)) << "every text once, in the order it came";
}

TEST(ChatArrivals, ClearingTheViewTakesTheTextsThatCameBeforeIt)
{
    ArrivalsFixture f;
    for (int i = 0; i < 50; ++i)
        f.arrive(received(i));
    QCoreApplication::sendPostedEvents(f.wnd, QEvent::MetaCall);
    ASSERT_EQ(f.wnd->pendingArrivals(), 50u);
    // "清屏" clears what came before it, held back or not.
    QMetaObject::invokeMethod(f.wnd->view(), "slotClearView");
    for (int i = 50; i < 60; ++i)
        f.arrive(received(i));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(shownIds(f.wnd->view()->document()), idsOf(50, 60));
}

TEST(ChatArrivals, AClosedWindowDropsWhatItHeldBack)
{
    ArrivalsFixture f;
    for (int i = 0; i < 20; ++i)
        f.arrive(received(i));
    QCoreApplication::sendPostedEvents(f.wnd, QEvent::MetaCall);
    delete f.wnd;
    f.wnd = nullptr;
    // The batch posted for it goes with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(BaseChatWnd::findChatWnd(kPeer), nullptr);
}

namespace {

// Whether the dot beside a body block is painted where the view shows it.
bool dotPainted(ChatBrowser& view, const QTextBlock& block)
{
    const QImage shot = view.viewport()->grab().toImage();
    const QRectF r =
        view.document()->documentLayout()->blockBoundingRect(block).translated(0, -view.verticalScrollBar()->value());
    const qreal lineHeight = block.layout()->lineAt(0).height();
    const int x0 = int(r.left()) + 7;
    const int y0 = int(r.top() + lineHeight / 2);
    for (int y = y0 - 2; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 9; ++x)
            if (shot.rect().contains(x, y) && QColor(shot.pixel(x, y)).lightness() < 200)
                return true;
    return false;
}

}  // namespace

TEST(ChatArrivals, ALongConversationPaintsTheDotsOfTheBodiesInSight)
{
    ChatBrowser view;
    view.resize(400, 300);
    view.show();
    std::vector<QTextBlock> bodies;
    for (int i = 0; i < 600; ++i) {
        const MsgInfo m = received(i);
        view.appendPeerHeader(m.fromuid, m.sendnick, m.msgdate);
        view.appendText(m);
        bodies.push_back(view.document()->findBlock(view.document()->characterCount() - 1));
        view.endMessage();
    }
    QCoreApplication::processEvents();
    // At the end, in the middle and at the top: the bodies in sight there.
    EXPECT_TRUE(dotPainted(view, bodies.back()));
    const auto* layout = view.document()->documentLayout();
    view.verticalScrollBar()->setValue(int(layout->blockBoundingRect(bodies[300]).top()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dotPainted(view, bodies[300]));
    EXPECT_TRUE(dotPainted(view, bodies[301]));
    view.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dotPainted(view, bodies[0]));
    EXPECT_FALSE(dotPainted(view, bodies[300])) << "out of sight";
}

namespace {

// A received text that counts the copies alive.
struct CountedChat : CMsgSingleChat {
    CountedChat() { ++alive; }
    ~CountedChat() override { --alive; }
    static inline std::atomic<int> alive{0};
};

}  // namespace

// Chat windows closed while an engine thread tells the bridge, as when the
// user closes a window as messages come: each window's connections go whole
// with it (the sanitizer build's leak check finds a slot object Qt kept).
TEST(ChatArrivals, WindowsClosedWhileTheEngineTellsTheBridgeLeaveNothingBehind)
{
    ArrivalsFixture f;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int n = 0; !stop; ++n) {
            // A backlog kept small: the windows release what they are handed.
            if (CountedChat::alive > 200) {
                std::this_thread::yield();
                continue;
            }
            auto* event = new CountedChat;
            event->room.roomid = "10009";  // nobody's window: each one only releases it
            event->room.lastmsg = received(n, "10009");
            event->AddRef();  // the broadcast's reference
            f.bridge.OnMsg(event);
        }
    });
    for (int i = 0; i < 100; ++i) {
        SimpleChatWnd* closed = SimpleChatWnd::open("10003", 0);
        QCoreApplication::processEvents();
        delete closed;
    }
    stop = true;
    producer.join();
    QElapsedTimer clock;
    clock.start();
    while (CountedChat::alive > 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    EXPECT_EQ(CountedChat::alive.load(), 0);
}
