// The one-to-one window, its input box, chat view and transfer list against
// a recording engine; grabs of a conversation for a reviewer.
#include <QSignalSpy>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QPainter>
#include <QLinearGradient>

#include <gtest/gtest.h>

#include <utility>

#include "ChatTestApp.h"
#include "RecordingChatEngine.h"
#include "ViewBlocks.h"
#include "engine/CMsgEvents.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/chat/widgets/TxBlockCardData.h"
#include "ui/chat/widgets/TxBlockFileData2.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/widgets/MsgBox.h"

using chattest::RecordingChatEngine;
using lumo::testing::TempDir;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

MsgInfo textMsg(const std::string& id, const std::string& from, const std::string& nick, const std::string& date,
                const std::string& text)
{
    MsgInfo m;
    m.msgid = id;
    m.msgtype = MSG_SINGLE_TEXT;
    m.fromuid = from;
    m.sendnick = nick;
    m.msgdate = date;
    m.msgdata = text;
    return m;
}

int blocksWithState(QTextDocument* doc, int state)
{
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        n += b.userState() == state;
    return n;
}

// Header blocks: their text is in the header colours.
// Each message under its sender's header, as a conversation shows them.
template <size_t N>
void appendFromPeers(ChatBrowser& view, const MsgInfo (&msgs)[N])
{
    for (const MsgInfo& m : msgs) {
        view.appendPeerHeader(m.fromuid, m.sendnick, m.msgdate);
        view.appendText(m);
        view.endMessage();
    }
}

QStringList headerTexts(QTextDocument* doc)
{
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        auto it = b.begin();
        if (it.atEnd())
            continue;
        const QColor colour = it.fragment().charFormat().foreground().color();
        if (b.userState() == -1 && (colour == QColor(0x00, 0x80, 0x40) || colour == QColor(0x00, 0x00, 0xff)))
            out << b.text();
    }
    return out;
}

struct WindowFixture {
    explicit WindowFixture(int unread = 0)
    {
        engine.peer.name = "王小红";
        engine.peer.signature = "今天也要加油";
        engine.unread = unread;
        currentUser->setSendKey(1);
        currentUser->setNetState(0);
    }
    SimpleChatWnd* open() { return SimpleChatWnd::open("10002", 0); }
    FakeShellEngine shell;
    RecordingChatEngine engine;
};

}  // namespace

TEST(ChatTextEdit, SendKeyFollowsTheSetting)
{
    struct Case {
        int sendKey;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        bool sends;
    };
    const Case cases[] = {
        {1, Qt::NoModifier, Qt::Key_Return, true},    {1, Qt::ControlModifier, Qt::Key_Return, false},
        {1, Qt::KeypadModifier, Qt::Key_Enter, true}, {0, Qt::ControlModifier, Qt::Key_Return, true},
        {0, Qt::NoModifier, Qt::Key_Return, false},   {0, Qt::NoModifier, Qt::Key_A, false},
    };
    FakeShellEngine shell;
    for (const Case& c : cases) {
        currentUser->setSendKey(c.sendKey);
        ChatTextEdit edit;
        int sent = 0;
        QObject::connect(&edit, &ChatTextEdit::sendMessage, [&] { ++sent; });
        QTest::keyClick(&edit, c.key, c.modifiers);
        EXPECT_EQ(sent, c.sends ? 1 : 0) << c.sendKey << " " << c.key << " " << int(c.modifiers);
        if (c.sendKey == 0 && c.key == Qt::Key_Return && c.modifiers == Qt::NoModifier) {
            EXPECT_EQ(edit.document()->blockCount(), 2) << "Enter breaks the line";
        }
    }
    currentUser->setSendKey(1);
}

// A picture pasted by its address is never read on the window thread: a
// file goes the way of a chosen picture, named by its path from then on, and
// any other address is refused and taken out.
TEST(ChatTextEdit, PastedPicturesAreReadLikeChosenOnes)
{
    TempDir dir;
    const QString wide = QString::fromStdString(dir.file("wide.png"));
    const QString huge = QString::fromStdString(dir.file("huge.png"));
    QImage(400, 100, QImage::Format_RGB32).save(wide);
    const std::string bomb = lumo::testing::pngPicture(lumo::testing::kBombSide, lumo::testing::kBombSide);
    ASSERT_TRUE(writeFileBytes(huge.toStdString(), bomb.data(), bomb.size()));
    ChatTextEdit edit;
    edit.show();
    QSignalSpy settled(&edit, &ChatTextEdit::pictureSettled);
    QSignalSpy refused(&edit, &ChatTextEdit::pictureRefused);
    auto* mime = new QMimeData;
    mime->setHtml("<img src=\"" + QUrl::fromLocalFile(wide).toString() + "\"/><img src=\"" +
                  QUrl::fromLocalFile(huge).toString() + "\"/><img src=\"data:image/png;base64,iVBORw0KGgo=\"/>");
    QGuiApplication::clipboard()->setMimeData(mime);
    edit.paste();
    edit.grab();
    while (settled.count() < 3)
        ASSERT_TRUE(settled.wait(120000));
    QStringList names;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
        }
    }
    EXPECT_EQ(names, QStringList{wide});
    EXPECT_EQ(edit.document()->resource(QTextDocument::ImageResource, QUrl(wide)).value<QImage>().size(),
              QSize(160, 40));
    ASSERT_EQ(refused.count(), 2);
    QStringList reasons{refused.at(0).at(1).toString(), refused.at(1).at(1).toString()};
    reasons.sort();
    EXPECT_TRUE(reasons.contains(unreadablePictureText())) << "the address that is no file";
    EXPECT_TRUE(reasons.filter("图片太大（30000×30000像素）").size() == 1) << "the file over the bound";
}

TEST(ChatTextEdit, PicturesFitIn160AndGoWhereTheInsertCursorStands)
{
    TempDir dir;
    const QString wide = QString::fromStdString(dir.file("wide.png"));
    const QString small = QString::fromStdString(dir.file("small.png"));
    QImage(400, 100, QImage::Format_RGB32).save(wide);
    QImage(100, 50, QImage::Format_RGB32).save(small);
    ChatTextEdit edit;
    QSignalSpy settled(&edit, &ChatTextEdit::pictureSettled);
    edit.insertPicture(wide);
    edit.insertPicture(small);
    while (settled.count() < 2)
        ASSERT_TRUE(settled.wait(120000));
    EXPECT_EQ(edit.document()->resource(QTextDocument::ImageResource, QUrl(wide)).value<QImage>().size(),
              QSize(160, 40));
    EXPECT_EQ(edit.document()->resource(QTextDocument::ImageResource, QUrl(small)).value<QImage>().size(),
              QSize(100, 50));

    ChatTextEdit typed;
    typed.show();
    QTest::keyClicks(&typed, "ab");
    QTextCursor caret = typed.textCursor();
    caret.setPosition(1);
    typed.setTextCursor(caret);
    typed.insertPicture(small);
    QTextCursor probe(typed.document());
    probe.setPosition(3);
    EXPECT_TRUE(probe.charFormat().isImageFormat()) << "the picture lands after the second letter";
    EXPECT_EQ(typed.toPlainText().left(2), "ab");

    // A double click selects nothing.
    QTest::mouseDClick(typed.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 8));
    EXPECT_FALSE(typed.textCursor().hasSelection());
}

TEST(ChatBrowser, HeadersGroupARunAndHistoryShowsDates)
{
    ChatBrowser view;
    view.resize(500, 400);
    view.beginHistory();
    const MsgInfo msgs[] = {
        textMsg("1", "10002", "王小红", "2026-12-13 09:00:00", "早上好"),
        textMsg("2", "10002", "王小红", "2026-12-13 09:00:50", "在吗"),
        textMsg("3", "10002", "王小红", "2026-12-13 09:02:00", "开会了"),
    };
    appendFromPeers(view, msgs);
    view.appendHistorySeparator();
    view.appendNotice("张三加入了群");
    view.endMessage();
    view.appendSelfHeader(46000.5);
    view.appendHtml("好的");
    view.endMessage();
    view.appendSelfHeader(46000.5 + 30.0 / 86400);
    view.appendHtml("马上到");
    view.endMessage();

    const QStringList headers = headerTexts(view.document());
    ASSERT_EQ(headers.size(), 3) << headers.join("|").toStdString();
    EXPECT_EQ(headers[0].toStdString(), "王小红  2026-12-13 09:00:00") << "dates while history is replayed";
    EXPECT_EQ(headers[1].toStdString(), "王小红  2026-12-13 09:02:00");
    EXPECT_EQ(headers[2].toStdString(), "李明  12:00:00");
    EXPECT_EQ(blocksWithState(view.document(), 2), 1);
    EXPECT_EQ(blocksWithState(view.document(), 1), 1);
}

// A sender's name told later replaces it in every header he has, whatever
// it was written under (a number or another name); other senders' headers,
// the texts and what is written after stay as they were.
TEST(ChatBrowser, ARenamedSenderTakesHisNewNameInEveryHeader)
{
    ChatBrowser view;
    const MsgInfo msgs[] = {
        textMsg("1", "10002", "王小红", "2026-12-13 09:00:00", "王小红说的"),
        textMsg("2", "10003", "10003", "2026-12-13 09:01:00", "早"),
        textMsg("3", "10002", "王小红", "2026-12-13 09:30:00", "开会了"),
        textMsg("4", "10004", "赵四", "2026-12-13 09:31:00", "收到"),
    };
    appendFromPeers(view, msgs);
    const struct {
        const char* uid;
        const char* name;
    } renames[] = {{"10002", "王经理"}, {"10003", "陈晨"}, {"10009", "无此人"}, {"10004", ""}};
    for (const auto& r : renames)
        view.renameSender(r.uid, QString::fromUtf8(r.name));
    view.appendPeerHeader("10002", "王经理", "2026-12-13 10:30:00");
    view.appendText(textMsg("5", "10002", "王经理", "2026-12-13 10:30:00", "王小红说的不算"));
    view.endMessage();

    const QStringList headers = headerTexts(view.document());
    const QStringList want = {"王经理  09:00:00", "陈晨  09:01:00", "王经理  09:30:00", "赵四  09:31:00",
                              "王经理  10:30:00"};
    EXPECT_EQ(headers, want) << headers.join("|").toStdString();
    EXPECT_TRUE(view.toPlainText().contains("王小红说的")) << "a text naming the old name stays";
}

TEST(ChatBrowser, ObjectsAreBlockDataAndTheirButtonsClickOnlyOnTheSameButton)
{
    ChatBrowser view;
    view.resize(500, 400);
    view.show();
    MsgInfo card;
    card.msgid = "c1";
    card.card.type = 0;
    card.card.uid = "10003";
    card.card.name = "赵六";
    view.appendCard(card);
    view.endMessage();
    view.appendSendFileTransfer("room1", "f1", "/tmp/报告.pdf");
    view.endMessage();
    QTest::qWait(1);
    view.grab();

    TxBlockFileData2* transfer = nullptr;
    TxBlockCardData* cardObject = nullptr;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        if (auto* t = dynamic_cast<TxBlockFileData2*>(b.userData()))
            transfer = t;
        if (auto* c = dynamic_cast<TxBlockCardData*>(b.userData()))
            cardObject = c;
    }
    ASSERT_NE(transfer, nullptr);
    ASSERT_NE(cardObject, nullptr);
    EXPECT_EQ(cardObject->shownName().toStdString(), "赵六");
    EXPECT_EQ(transfer->state, FtNotice::Progress);
    EXPECT_EQ(transfer->buttons[0]->text.toStdString(), "取消");
    EXPECT_EQ(transfer->buttons[1]->id, 0) << "the hidden second button";

    // Events for other messages change nothing; progress truncates.
    FtInfo info;
    info.msgId = "other";
    info.kind = FtNotice::Finished;
    view.emitFileTransfer(info);
    EXPECT_EQ(transfer->state, FtNotice::Progress);
    info.msgId = "f1";
    info.kind = FtNotice::Progress;
    info.percent = 57.9;
    view.emitFileTransfer(info);
    EXPECT_EQ(transfer->percent, 57);
    info.kind = FtNotice::Failed;
    view.emitFileTransfer(info);
    EXPECT_EQ(transfer->state, FtNotice::Other);
    EXPECT_EQ(transfer->buttons[0]->text.toStdString(), "重新发送");

    // The card's button: press and release on it clicks; a release elsewhere
    // does not.
    view.grab();
    TxObjectButton* look = cardObject->buttons[0];
    ASSERT_FALSE(look->rect.isEmpty());
    const QPoint onButton = look->rect.center();
    int clicks = 0;
    int lastCmd = 0;
    QObject::connect(&view.objectTracker(), &TextEditTracker::txButtonClicked, [&](int cmd, TxBlockData*) {
        ++clicks;
        lastCmd = cmd;
    });
    TextEditTracker& tracker = view.objectTracker();
    tracker.mouseMove(onButton);
    tracker.mousePress(onButton);
    tracker.mouseRelease(onButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(lastCmd, 1);
    tracker.mousePress(onButton);
    tracker.mouseMove(QPoint(2, 2));
    tracker.mouseRelease(QPoint(2, 2));
    EXPECT_EQ(clicks, 1) << "released off the button";
}

// A card names its person by one rule, a friend's card and a member's alike:
// the name it carries, else the one the user knows, else his number.
TEST(ChatBrowser, ACardNamesItsPersonByOneRule)
{
    const struct {
        int type;
        const char* name;
        const char* displayname;
        const char* shown;
    } rows[] = {
        {0, "赵六", "老赵", "赵六"}, {1, "赵六", "老赵", "赵六"}, {0, "", "老赵", "老赵"},
        {1, "", "老赵", "老赵"},     {0, "", "", "10003"},        {1, "", "", "10003"},
    };
    for (const auto& row : rows) {
        CardInfo card;
        card.type = row.type;
        card.uid = "10003";
        card.name = row.name;
        card.displayname = row.displayname;
        const TxBlockCardData shown("c", card);
        EXPECT_EQ(shown.shownName().toStdString(), row.shown) << row.type << " " << row.name << row.displayname;
    }
}

TEST(SimpleChatWnd, SendsByCodeEchoesAndTellsTheSessionList)
{
    WindowFixture f;
    SimpleChatWnd* wnd = f.open();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(SimpleChatWnd::open("10002", 0), wnd) << "a second open brings the same window";
    EXPECT_EQ(BaseChatWnd::findChatWnd("10002"), wnd);
    EXPECT_EQ(f.engine.countOf("GetRoomMsgPage"), 1) << "history loads once";

    std::vector<RoomInfo> told;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { told.push_back(r); });

    // Empty box: nothing.
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendSingle"), 0);

    wnd->input()->insertPlainText("a <b> & 你好");
    QTest::keyClick(wnd->input(), Qt::Key_Return);
    ASSERT_EQ(f.engine.countOf("SendSingleText 10002 a <b> & 你好"), 1);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_TRUE(wnd->view()->toPlainText().contains("a <b> & 你好")) << "the echo shows the text as typed";
    EXPECT_FALSE(wnd->view()->toHtml().contains("<b>")) << "typed markup is escaped";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].roomid, "10002");
    EXPECT_EQ(told[0].roomname, "王小红");
    EXPECT_EQ(told[0].roomtype, 2) << "a one-to-one row: it reopens this window and shows the peer's picture";
    EXPECT_EQ(told[0].lastmsg.msgtype, 0);

    // A second-group emoticon first: sent as an emoticon, listed as text.
    QTextCursor(wnd->input()->document()).insertImage(":/Res/FaceMgr/em/13.png");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendSingleEmotion 10002 [玫瑰]"), 1);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].lastmsg.msgtype, 0);
    EXPECT_EQ(told[1].lastmsg.msgdata, "[玫瑰]");

    // A send the engine refuses is not shown as sent.
    f.engine.failSends = true;
    wnd->input()->insertPlainText("发不出去");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(wnd->input()->toPlainText().toStdString(), "发不出去");
    EXPECT_FALSE(wnd->view()->toPlainText().contains("发不出去"));
    EXPECT_EQ(told.size(), 2u);
    wnd->input()->clear();
    f.engine.failSends = false;

    // Offline: nothing sent, the box keeps its text, the tip shows until the
    // chat connection comes back.
    currentUser->setNetState(2);
    wnd->input()->insertPlainText("稍后");
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendSingleText"), 2);
    EXPECT_EQ(wnd->input()->toPlainText().toStdString(), "稍后");
    ASSERT_NE(wnd->sendErrorWidget(), nullptr);
    wnd->slotNetSucceed(nullptr);
    EXPECT_EQ(wnd->sendErrorWidget(), nullptr);
    currentUser->setNetState(0);

    wnd->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BaseChatWnd::findChatWnd("10002"), nullptr);
    EXPECT_EQ(f.engine.countOf("RemovePeerRead 10002"), 1);
}

TEST(SimpleChatWnd, HistoryOpensWithTheUnreadOrTheNewestTwenty)
{
    struct Case {
        int stored;
        int unread;
        int shown;
    };
    const Case cases[] = {{30, 3, 3}, {30, 0, 20}, {5, 0, 5}, {0, 0, 0}};
    for (const Case& c : cases) {
        WindowFixture f(c.unread);
        for (int i = 0; i < c.stored; ++i)
            f.engine.history.push_back(textMsg("h" + std::to_string(i), "10002", "王小红",
                                               "2026-12-13 09:" + QString::number(10 + i).toStdString() + ":00",
                                               "第" + std::to_string(i) + "条"));
        SimpleChatWnd* wnd = f.open();
        const QString text = wnd->view()->toPlainText();
        int shown = 0;
        int lastPos = -1;
        bool ordered = true;
        for (int i = 0; i < c.stored; ++i) {
            const int pos = text.indexOf(QString::fromStdString("第" + std::to_string(i) + "条"));
            if (pos >= 0) {
                ++shown;
                ordered = ordered && pos > lastPos;
                lastPos = pos;
            }
        }
        EXPECT_EQ(shown, c.shown) << c.stored << "/" << c.unread;
        EXPECT_TRUE(ordered) << "oldest first";
        if (c.shown > 0) {
            EXPECT_TRUE(text.contains(QString::fromStdString("第" + std::to_string(c.stored - 1) + "条")))
                << "the newest is among them";
        }
        EXPECT_EQ(blocksWithState(wnd->view()->document(), 2), c.stored > 0 ? 1 : 0);
        delete wnd;
    }
}

// A failed message copied from the view, as a user copies one to send it
// again, is what was written: its "未送达" mark and the gap before it stay
// behind, alone or among other messages.
TEST(SimpleChatWnd, AFailedMessageCopiedLeavesItsMarkBehind)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    MsgInfo failed = textMsg("failed", "10001", "我", "2026-12-13 09:10:00", "上次没发出去");
    failed.msgstate = MSGSTATE_TIMEOUT;
    MsgInfo later = textMsg("later", "10001", "我", "2026-12-13 09:11:00", "后面这条也没有");
    later.msgstate = MSGSTATE_TIMEOUT;
    f.engine.history = {failed, later};
    SimpleChatWnd* wnd = f.open();
    ChatBrowser* view = wnd->view();
    ASSERT_TRUE(view->isMarkedNotDelivered("failed"));
    ASSERT_TRUE(view->isMarkedNotDelivered("later"));
    ASSERT_EQ(chattest::shownText(view).count("未送达"), 2);

    // The message's whole line, its mark included.
    const QTextBlock line = view->document()->find("上次没发出去").block();
    ASSERT_TRUE(line.isValid());
    QTextCursor selection(view->document());
    selection.setPosition(line.position());
    selection.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "上次没发出去");
    wnd->input()->paste();
    EXPECT_EQ(wnd->input()->toPlainText(), "上次没发出去") << "pasted to be sent again";

    view->selectAll();
    view->copy();
    const QString all = QGuiApplication::clipboard()->mimeData()->text();
    EXPECT_TRUE(all.contains("上次没发出去\n")) << all.toStdString();
    EXPECT_TRUE(all.contains("后面这条也没有")) << all.toStdString();
    EXPECT_FALSE(all.contains("后面这条也没有 ")) << all.toStdString();
    EXPECT_FALSE(all.contains(QChar::ObjectReplacementCharacter)) << all.toStdString();
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 2) << "the view keeps its marks";
    delete wnd;
}

// Own messages show what the store says of them: a failed one (time-out,
// bounce, refusal) is marked not delivered, in the history as when the
// failure comes, and the mark goes when its receipt comes after all.
TEST(SimpleChatWnd, AFailedOwnMessageShowsNotDeliveredUntilItsReceipt)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    MsgInfo failed = textMsg("old-failed", "10001", "我", "2026-12-13 09:10:00", "上次没发出去");
    failed.msgstate = MSGSTATE_TIMEOUT;
    MsgInfo confirmed = textMsg("old-confirmed", "10001", "我", "2026-12-13 09:11:00", "上次发出去了");
    confirmed.msgstate = MSGSTATE_CONFIRMED;
    MsgInfo received = textMsg("old-received", "10002", "王小红", "2026-12-13 09:12:00", "收到");
    received.msgstate = MSGSTATE_RECEIVED;
    f.engine.history = {failed, confirmed, received};
    SimpleChatWnd* wnd = f.open();
    ChatBrowser* view = wnd->view();
    EXPECT_TRUE(view->isMarkedNotDelivered("old-failed")) << "as the store has it";
    EXPECT_FALSE(view->isMarkedNotDelivered("old-confirmed"));
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 1);

    std::string sent;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent = r.lastmsg.msgid; });
    wnd->input()->insertPlainText("这次呢");
    wnd->on_btnSendMsg_clicked();
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(view->isMarkedNotDelivered(sent)) << "waiting looks like sent";

    auto deliver = [&](CMsgBase* event) {
        event->AddRef();  // the reference a receiving slot is handed
        wnd->msgHandler_delivery(event);
    };
    auto timeOut = [](const std::string& msgid) {
        auto* event = new CMsgSendTimeOut;
        event->msg.msgid = msgid;
        event->msg.msgstate = MSGSTATE_TIMEOUT;
        return event;
    };
    auto receipt = [](const std::string& msgid) {
        auto* event = new CMsgImRecvSingleChatBack;
        event->msgid = msgid;
        return event;
    };
    deliver(timeOut(sent));
    EXPECT_TRUE(view->isMarkedNotDelivered(sent));
    deliver(timeOut(sent));
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 2) << "marked once";
    const QString marked = chattest::shownText(view);
    EXPECT_LT(marked.indexOf("这次呢"), marked.lastIndexOf("未送达")) << "the mark follows its message";
    chattest::saveGrab(wnd, "chat_not_delivered");

    // Outcomes of messages this view never showed as own change nothing.
    deliver(timeOut("old-received"));
    deliver(timeOut("elsewhere"));
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 2);

    deliver(receipt(sent));
    deliver(receipt("old-failed"));
    EXPECT_FALSE(view->isMarkedNotDelivered(sent));
    EXPECT_FALSE(view->isMarkedNotDelivered("old-failed"));
    const QString after = chattest::shownText(view);
    EXPECT_FALSE(after.contains("未送达")) << after.toStdString();
    EXPECT_TRUE(after.contains("这次呢"));
    EXPECT_TRUE(after.contains("上次没发出去"));
    delete wnd;
}

// The parts of a send are echoed at once, in the box's order; a picture the
// engine refuses only after the send had taken it (its decode found it
// unreadable, or too large as sent), even after the peer read what came
// before it, is marked 未送达 under its echo and the
// window says why, the refusals of one send in one box, in the words a
// refusal at the send has. A part that only failed to leave gets its mark
// without a box, and a refusal of a part this window never showed changes
// nothing here.
TEST(SimpleChatWnd, PicturesRefusedAfterTheSendAreMarkedAndToldWhy)
{
    WindowFixture f;
    QPointer<SimpleChatWnd> wnd = f.open();
    ASSERT_TRUE(wnd);
    TempDir dir;
    std::vector<QString> pictures;
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(QString::fromStdString(dir.file("图" + std::to_string(i) + ".png")));
        ASSERT_TRUE(QImage(60 + i, 40, QImage::Format_RGB32).save(pictures.back()));
    }
    QStringList said;
    QTimer watch;
    chattest::answerBoxes(watch, said, "chat_pictures_refused_after_send_box");
    std::vector<std::string> sent;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { sent.push_back(r.lastmsg.msgid); });

    QTextCursor end(wnd->input()->document());
    end.insertText("先看字");
    for (const QString& picture : pictures) {
        ASSERT_TRUE(chattest::insertReadPicture(wnd->input(), picture));
        end.movePosition(QTextCursor::End);
    }
    end.insertText("再说");
    f.engine.calls.clear();
    wnd->on_btnSendMsg_clicked();
    std::vector<std::string> sends;
    for (const std::string& call : f.engine.calls) {
        if (call.rfind("SendSingle", 0) == 0)
            sends.push_back(call);
    }
    EXPECT_EQ(sends, (std::vector<std::string>{
                         "SendSingleText 10002 先看字", "SendSinglePict 10002 " + pictures[0].toStdString(),
                         "SendSinglePict 10002 " + pictures[1].toStdString(),
                         "SendSinglePict 10002 " + pictures[2].toStdString(), "SendSingleText 10002 再说"}));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_FALSE(wnd->input()->toHtml().contains("<img"));
    ChatBrowser* view = wnd->view();
    for (const std::string& id : sent)
        EXPECT_FALSE(view->isMarkedNotDelivered(id)) << "being sent";

    auto failed = [&](const std::string& msgid, SendAnswer refused) {
        auto* event = new CMsgSendTimeOut;
        event->msg.msgid = msgid;
        event->msg.msgstate = MSGSTATE_TIMEOUT;
        event->refused = refused;
        event->AddRef();  // the reference a receiving slot is handed
        wnd->msgHandler_delivery(event);
    };
    // The peer has read the first text meanwhile: the pictures after it
    // are still on their way.
    auto* read = new CMsgRecvPeerRead;
    read->msg.roomid = "10002";
    read->msg.msgid = sent[0];
    read->AddRef();
    wnd->msgHandler_delivery(read);
    failed(sent[1], kSendPictureUnreadable);
    failed(sent[3], kSendPictureTooLarge);
    failed("elsewhere", kSendPictureTooLarge);
    failed(sent[4], kSendQueued);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 120000));
    EXPECT_EQ(said, QStringList{pictureNotSentText(kSendPictureUnreadable) + "\n" +
                                pictureNotSentText(kSendPictureTooLarge)});
    const bool marks[] = {false, true, false, true, true};
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(view->isMarkedNotDelivered(sent[i]), marks[i]) << i;
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 3);
    chattest::saveGrab(wnd, "chat_pictures_refused_after_send");

    // The same refusal told again marks and says nothing more: a box it
    // posted would be shown (and answered) within these events.
    failed(sent[1], kSendPictureUnreadable);
    QCoreApplication::processEvents();
    EXPECT_EQ(said.size(), 1);
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 3);
    delete wnd.data();
}

// Received pictures shown before their files came: the thumbnail gives way
// to the full picture when its file arrives, a file over its cap gets a
// word, and a file of another conversation changes nothing.
TEST(SimpleChatWnd, APicturesFileArrivingLaterIsShownInItsPlace)
{
    TempDir dir;
    const std::string thumb = dir.file("thumb.png");
    const std::string full = dir.file("full.png");
    QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(thumb));
    WindowFixture f;
    auto picture = [&](const std::string& id) {
        MsgInfo m = textMsg(id, "10002", "王小红", "2026-12-13 09:10:00", "");
        m.msgtype = MSG_SINGLE_PICTURE;
        m.pictpath = thumb;
        m.voicepath = dir.file(id + "-missing.png");
        return m;
    };
    f.engine.history = {picture("p1"), picture("p2")};
    SimpleChatWnd* wnd = f.open();
    ChatBrowser* view = wnd->view();
    auto shownPictures = [&] { return chattest::shownPictures(view->document()); };
    ASSERT_EQ(shownPictures(), (std::vector<std::string>{thumb, thumb}));

    auto told = [&](const std::string& roomid, const std::string& msgid, MsgFileState state) {
        CMsgMsgFile* event = chattest::fileTold(MSG_SINGLE_PICTURE, roomid, msgid, full, state);
        event->AddRef();  // the reference a receiving slot is handed
        wnd->msgHandler_msgFile(event);
    };
    QImage(800, 600, QImage::Format_RGB32).save(QString::fromStdString(full));
    told("10003", "p1", MsgFileState::kThere);
    EXPECT_EQ(shownPictures(), (std::vector<std::string>{thumb, thumb})) << "another conversation's";
    told("10002", "p1", MsgFileState::kThere);
    EXPECT_EQ(shownPictures(), (std::vector<std::string>{full, thumb}));
    told("10002", "p2", MsgFileState::kTooLarge);
    EXPECT_EQ(shownPictures(), (std::vector<std::string>{full, thumb}));
    EXPECT_EQ(view->toPlainText().count("文件过大"), 1);
    chattest::saveGrab(wnd, "chat_picture_file_arrived");
    delete wnd;
}

// A window opened later (or after a restart) shows each received file's
// state as the store has it; a later state replaces the words, the file
// there takes them away, and a double-click on a picture opens it and on a
// voice clip asks for its file again, as the words say.
TEST(SimpleChatWnd, AReceivedFilesStoredStateIsShownAndADoubleClickOpensIt)
{
    const chattest::PictureFiles files;
    const std::string& thumb = files.thumb;
    const std::string& full = files.full;
    const struct {
        const char* id;
        bool voice;
        MsgFileState state;
        const char* words;
    } rows[] = {
        {"waiting", false, MsgFileState::kWaiting, "正在接收"},
        {"failed", false, MsgFileState::kFailed, "接收失败，双击重新接收"},
        {"too-large", false, MsgFileState::kTooLarge, "文件过大，未能接收"},
        {"not-fetched", false, MsgFileState::kNotFetched, "未自动接收，双击接收"},
        {"voice-failed", true, MsgFileState::kFailed, "接收失败，双击重新接收"},
        {"voice-not-fetched", true, MsgFileState::kNotFetched, "未自动接收，双击接收"},
        {"there", false, MsgFileState::kThere, nullptr},
    };
    WindowFixture f;
    for (const auto& row : rows) {
        MsgInfo m = textMsg(row.id, "10002", "王小红", "2026-12-13 09:10:00", "");
        m.msgtype = row.voice ? MSG_SINGLE_VOICE : MSG_SINGLE_PICTURE;
        m.pictpath = thumb;
        m.voicepath = files.dir.file(std::string(row.id) + "-file");
        f.engine.history.push_back(m);
        f.engine.fileStates[row.id] = row.state;
    }
    SimpleChatWnd* wnd = f.open();
    wnd->show();
    ChatBrowser* view = wnd->view();
    const QString shown = view->toPlainText();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(f.engine.countOf(std::string("ShownMsgFile ") + row.id), 1);
        if (row.words) {
            const QString bubble = chattest::bodyOf(view->document(), row.id).text();
            EXPECT_TRUE(bubble.contains(QString::fromUtf8(row.words))) << bubble.toStdString();
        }
    }
    EXPECT_EQ(shown.count("双击"), 4) << "nothing for the file there";
    EXPECT_EQ(shown.count("点击播放"), 0) << "no window plays a clip";

    auto told = [&](const std::string& msgid, MsgFileState state) {
        CMsgMsgFile* event = chattest::fileTold(MSG_SINGLE_PICTURE, "10002", msgid, full, state);
        event->AddRef();  // the reference a receiving slot is handed
        wnd->msgHandler_msgFile(event);
    };
    told("waiting", MsgFileState::kFailed);
    told("failed", MsgFileState::kThere);
    const QString later = view->toPlainText();
    EXPECT_EQ(later.count("正在接收"), 0) << later.toStdString();
    EXPECT_EQ(later.count("接收失败，双击重新接收"), 2) << later.toStdString();

    // A double-click on the picture not fetched opens it.
    ASSERT_TRUE(chattest::doubleClickBody(view, "not-fetched"));
    EXPECT_EQ(f.engine.countOf("OpenPicture "), 1);
    EXPECT_EQ(f.engine.countOf("OpenPicture not-fetched"), 1);
    // One on a clip asks for its file again; it opens no picture.
    ASSERT_TRUE(chattest::doubleClickBody(view, "voice-failed"));
    ASSERT_TRUE(chattest::doubleClickBody(view, "voice-not-fetched"));
    EXPECT_EQ(f.engine.countOf("FetchVoice "), 2);
    EXPECT_EQ(f.engine.countOf("FetchVoice voice-failed"), 1);
    EXPECT_EQ(f.engine.countOf("FetchVoice voice-not-fetched"), 1);
    EXPECT_EQ(f.engine.countOf("OpenPicture "), 1);
    chattest::saveGrab(wnd, "chat_received_file_states");
    delete wnd;
}

// The mark's icon keeps its size when the view changes size, as it does
// when the not-connected tip opens above it.
TEST(SimpleChatWnd, TheNotDeliveredMarkKeepsItsSizeWhenTheTipOpens)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    MsgInfo failed = textMsg("failed", "10001", "我", "2026-12-13 09:10:00", "没发出去");
    failed.msgstate = MSGSTATE_TIMEOUT;
    f.engine.history = {failed};
    SimpleChatWnd* wnd = f.open();
    wnd->show();
    auto markSizes = [&] {
        std::vector<QSize> sizes;
        for (const chattest::MarkPlace& mark : chattest::markPlaces(wnd->view()))
            sizes.push_back(mark.box.size().toSize());
        return sizes;
    };
    const std::vector<QSize> before = markSizes();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_GT(before[0].width(), 14 + 3 * 9) << "its icon and its words";
    currentUser->setNetState(1);
    wnd->input()->insertPlainText("再试");
    wnd->on_btnSendMsg_clicked();
    ASSERT_TRUE(wnd->sendErrorWidget());
    QApplication::processEvents();
    wnd->resize(wnd->width() + 40, wnd->height() - 30);
    QApplication::processEvents();
    EXPECT_EQ(markSizes(), before);
    chattest::saveGrab(wnd, "chat_not_delivered_with_tip");
    currentUser->setNetState(0);
    delete wnd;
}

// The not-connected tip takes its room from the view: a view that showed its
// newest line, a failed one's mark included, still shows it whole.
TEST(SimpleChatWnd, TheNewestLineStaysInSightWhenTheTipOpens)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    for (int i = 0; i < 20; ++i) {
        MsgInfo m = textMsg("m" + std::to_string(i), "10001", "我", "2026-12-13 09:" + std::to_string(10 + i) + ":00",
                            "第" + std::to_string(i) + "条");
        m.msgstate = i == 19 ? MSGSTATE_TIMEOUT : MSGSTATE_CONFIRMED;
        f.engine.history.push_back(m);
    }
    SimpleChatWnd* wnd = f.open();
    wnd->show();
    QApplication::processEvents();
    QScrollBar* bar = wnd->view()->verticalScrollBar();
    const int before = bar->maximum();
    ASSERT_GT(before, 0) << "the history must not fit, or nothing can be hidden";
    ASSERT_EQ(bar->value(), before);

    currentUser->setNetState(1);
    wnd->input()->insertPlainText("再试");
    wnd->on_btnSendMsg_clicked();
    ASSERT_TRUE(wnd->sendErrorWidget());
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), before) << "the tip took its room from the view";
    EXPECT_EQ(bar->value(), bar->maximum());
    chattest::saveGrab(wnd, "chat_newest_line_with_tip");
    currentUser->setNetState(0);
    delete wnd;
}

// The peer's read receipt sets his conversation's own messages delivered in
// the store, in his window only, except those that failed: their marks stay
// until their own receipt comes.
TEST(SimpleChatWnd, APeersReadReceiptDeliversTheWaitingMessagesNotTheFailedOnes)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    MsgInfo failed = textMsg("failed", "10001", "我", "2026-12-13 09:10:00", "超时的那条");
    failed.msgstate = MSGSTATE_TIMEOUT;
    MsgInfo waiting = textMsg("waiting", "10001", "我", "2026-12-13 09:11:00", "还在等回执");
    waiting.msgstate = MSGSTATE_SENDING;
    f.engine.history = {failed, waiting};
    SimpleChatWnd* wnd = f.open();
    ChatBrowser* view = wnd->view();
    ASSERT_TRUE(view->isMarkedNotDelivered("failed"));

    auto read = [&](const std::string& reader, const std::string& msgid) {
        auto* event = new CMsgRecvPeerRead;
        event->msg.roomid = reader;
        event->msg.fromuid = reader;
        event->msg.msgid = msgid;
        event->AddRef();  // the reference a receiving slot is handed
        wnd->msgHandler_delivery(event);
    };
    read("10003", "elsewhere");
    EXPECT_TRUE(view->isMarkedNotDelivered("failed")) << "another person's receipt";
    read("10002", "waiting");
    EXPECT_TRUE(view->isMarkedNotDelivered("failed")) << "a read says nothing of a failed message";
    EXPECT_EQ(chattest::shownText(view).count("未送达"), 1);
    auto* late = new CMsgSendTimeOut;
    late->msg.msgid = "waiting";
    late->AddRef();
    wnd->msgHandler_delivery(late);
    EXPECT_FALSE(view->isMarkedNotDelivered("waiting")) << "delivered is final";
    chattest::saveGrab(wnd, "chat_read_keeps_failed_mark");

    // The failed message's own receipt, or a read of that very message, takes its mark.
    read("10002", "failed");
    EXPECT_FALSE(view->isMarkedNotDelivered("failed"));
    EXPECT_FALSE(chattest::shownText(view).contains("未送达"));
    delete wnd;
}

// A peer's read of a message whose own receipt came first says nothing of
// the messages after it: one still on its way stays so, and is marked when
// it fails.
TEST(SimpleChatWnd, AReadOfAMessageDeliveredBeforeLeavesTheLaterOnesWaiting)
{
    WindowFixture f;
    currentUser->userInfo().uid = "10001";
    MsgInfo first = textMsg("first", "10001", "我", "2026-12-13 09:10:00", "先到的");
    first.msgstate = MSGSTATE_SENDING;
    MsgInfo later = textMsg("later", "10001", "我", "2026-12-13 09:11:00", "还在路上");
    later.msgstate = MSGSTATE_SENDING;
    f.engine.history = {first, later};
    SimpleChatWnd* wnd = f.open();
    ChatBrowser* view = wnd->view();

    auto* receipt = new CMsgImRecvSingleChatBack;
    receipt->msgid = "first";
    receipt->AddRef();  // the reference a receiving slot is handed
    wnd->msgHandler_delivery(receipt);
    auto* read = new CMsgRecvPeerRead;
    read->msg.roomid = "10002";
    read->msg.fromuid = "10002";
    read->msg.msgid = "first";
    read->AddRef();
    wnd->msgHandler_delivery(read);
    auto* failed = new CMsgSendTimeOut;
    failed->msg.msgid = "later";
    failed->AddRef();
    wnd->msgHandler_delivery(failed);
    EXPECT_TRUE(view->isMarkedNotDelivered("later"));
    EXPECT_FALSE(view->isMarkedNotDelivered("first"));
    delete wnd;
}

// A file sent from a window at the screen's right edge: the widened window
// stays on the screen, and the session list hears of the file as of any send.
TEST(SimpleChatWnd, AFileSentWidensTheWindowOnTheScreenAndReachesTheSessionList)
{
    WindowFixture f;
    SimpleChatWnd* wnd = f.open();
    wnd->show();
    ASSERT_TRUE(wnd->screen());
    const QRect available = wnd->screen()->availableGeometry();
    wnd->move(available.right() + 1 - wnd->frameGeometry().width(), available.top() + 20);
    std::vector<RoomInfo> told;
    QObject::connect(wnd, &BaseChatWnd::localMessageSent, [&](RoomInfo& r) { told.push_back(r); });
    const int width = wnd->frameGeometry().width();
    wnd->sendFile("/tmp/方案.docx");
    EXPECT_EQ(wnd->frameGeometry().width(), width + 144);
    EXPECT_LE(wnd->frameGeometry().right(), available.right()) << "the panel stays on the screen";
    EXPECT_GE(wnd->frameGeometry().left(), available.left());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].roomid, "10002");
    EXPECT_EQ(told[0].roomtype, ROOMTYPE_SINGLE);
    EXPECT_EQ(told[0].lastmsg.msgtype, MSG_SINGLE_FILE_SENT);
    EXPECT_FALSE(told[0].lastmsg.msgid.empty());
    chattest::saveGrab(wnd, "chat_file_panel_at_the_edge");
    delete wnd;
}

TEST(SimpleChatWnd, TransferRowsAndThePanel)
{
    WindowFixture f;
    SimpleChatWnd* wnd = f.open();
    auto* stacked = wnd->findChild<QStackedWidget*>("rightStacked");
    ASSERT_NE(stacked, nullptr);
    const int width = wnd->width();

    wnd->sendFile("/tmp/方案.docx");
    EXPECT_EQ(stacked->currentIndex(), 1);
    EXPECT_EQ(stacked->width(), 290);
    EXPECT_EQ(wnd->width(), width + 144);
    wnd->sendFile("/tmp/second.txt");
    EXPECT_EQ(wnd->width(), width + 144) << "a second transfer does not widen again";

    // An offer: its name reduced to the base name; a name that is only dots
    // is refused.
    MsgInfo offer;
    offer.msgid = "o1";
    offer.msgtype = MSG_SINGLE_FILE_RECV;
    offer.filedown = 0;
    offer.filename = "../../.bashrc";
    offer.filetransid = "T1";
    offer.filehostport = "127.0.0.1:9000";
    offer.filesizevalue = 1234;
    wnd->appendMessage(&offer);
    MsgInfo bad = offer;
    bad.msgid = "o2";
    bad.filename = "..";
    wnd->appendMessage(&bad);
    ASSERT_EQ(wnd->transferRecords().size(), 3u);
    FILETRANSFERSTRUCT* record = wnd->transferRecords().at("o1");
    EXPECT_EQ(record->path, ".bashrc");
    EXPECT_EQ(record->size, 1234);
    EXPECT_TRUE(wnd->view()->toPlainText().isEmpty()) << "an offer writes nothing into the view";
    chattest::saveGrab(wnd, "chat_transfers");

    // Refusing an offer never accepted: the row goes without an engine call.
    wnd->cancelRecvFile(record);
    EXPECT_EQ(f.engine.countOf("CancelRecvFile"), 0);
    EXPECT_EQ(wnd->transferRecords().size(), 2u);

    // Progress, then the end of one transfer; the panel narrows only when the
    // last row is gone.
    FILETRANSFERSTRUCT* first = wnd->transferRecords().at("file1");
    CMsgFtInfo event;
    event.info.msgId = "file1";
    event.info.kind = FtNotice::Progress;
    event.info.percent = 42.7;
    wnd->onFileTransfer(&event);
    EXPECT_EQ(first->progress, 42);
    event.info.kind = FtNotice::Closed;
    wnd->onFileTransfer(&event);
    EXPECT_EQ(f.engine.countOf("RemoveFileTransfer file1"), 1);
    EXPECT_EQ(stacked->currentIndex(), 1);
    event.info.msgId = "file2";
    wnd->onFileTransfer(&event);
    EXPECT_EQ(stacked->currentIndex(), 0);
    EXPECT_EQ(stacked->width(), 146);
    EXPECT_EQ(wnd->width(), width);

    // Saving an offer under the receive folder.
    MsgInfo offer2 = offer;
    offer2.msgid = "o3";
    offer2.filename = "合同.pdf";
    wnd->appendMessage(&offer2);
    FILETRANSFERSTRUCT* saved = wnd->transferRecords().at("o3");
    wnd->saveFile(saved);
    EXPECT_EQ(f.engine.countOf("RecvFile 2 10002 o3 127.0.0.1:9000 T1 合同.pdf"), 1);
    EXPECT_EQ(saved->path, "/tmp/接收/合同.pdf");
    EXPECT_EQ(saved->state, FtNotice::Progress);
    wnd->cancelRecvFile(saved);
    EXPECT_EQ(f.engine.countOf("CancelRecvFile o3"), 1) << "an accepted transfer is cancelled by the engine";
    delete wnd;
}

// A received file's header goes under the name its sender is shown under,
// never the nick his offer carried: his number while nobody names him; once
// he is named, the header and the window's title and header button take it.
TEST(SimpleChatWnd, AReceivedFilesHeaderGoesUnderTheSendersShownName)
{
    WindowFixture f;
    SimpleChatWnd* wnd = f.open();
    auto receive = [&](const std::string& msgid) {
        MsgInfo offer = textMsg(msgid, "10002", "王芳", "2026-12-13 09:20:00", "");
        offer.msgtype = MSG_SINGLE_FILE_RECV;
        offer.filedown = 0;
        offer.filename = msgid + ".pdf";
        offer.filetransid = "T-" + msgid;
        offer.filehostport = "127.0.0.1:9000";
        offer.filesizevalue = 1234;
        wnd->appendMessage(&offer);
        wnd->saveFile(wnd->transferRecords().at(msgid));
        CMsgFtInfo done;
        done.info.msgId = msgid;
        done.info.kind = FtNotice::Finished;
        done.info.direction = 2;
        wnd->onFileTransfer(&done);
    };
    receive("f1");
    QStringList headers = headerTexts(wnd->view()->document());
    ASSERT_EQ(headers.size(), 1) << headers.join("|").toStdString();
    EXPECT_EQ(headers[0].toStdString(), "10002  09:20:00") << "nobody names him";

    wnd->msgHandler_personNamed(chattest::namedNow(f.engine, "10002", "陈晨"));
    headers = headerTexts(wnd->view()->document());
    ASSERT_EQ(headers.size(), 1) << headers.join("|").toStdString();
    EXPECT_EQ(headers[0].toStdString(), "陈晨  09:20:00") << "the header takes his name";
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("陈晨")) << "and so does the title";
    auto* title = wnd->findChild<QPushButton*>("btnTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("陈晨"));
    delete wnd;
}

TEST(SimpleChatWnd, AFinishedTransferSaysWhoSentItAndWhen)
{
    WindowFixture f;
    // The peer is known as 王小红: his row is drawn under that name.
    f.engine.contacts["10002"] = f.engine.peer;
    SimpleChatWnd* wnd = f.open();
    // A file the peer offered at 09:20, saved and downloaded: the finished
    // notice carries no time of its own.
    MsgInfo offer = textMsg("o1", "10002", "王小红", "2026-12-13 09:20:00", "");
    offer.msgtype = MSG_SINGLE_FILE_RECV;
    offer.filedown = 0;
    offer.filename = "合同.pdf";
    offer.filetransid = "T1";
    offer.filehostport = "127.0.0.1:9000";
    offer.filesizevalue = 1234;
    wnd->appendMessage(&offer);
    wnd->saveFile(wnd->transferRecords().at("o1"));
    CMsgFtInfo done;
    done.info.msgId = "o1";
    done.info.kind = FtNotice::Finished;
    done.info.direction = 2;
    wnd->onFileTransfer(&done);

    // A file of the user's own, finished uploading with its send time.
    wnd->sendFile("/tmp/方案.docx");
    done.info.msgId = "file1";
    done.info.direction = 1;
    done.info.sentTime = 46000.5 - 1.0 / 24;  // 11:00:00
    wnd->onFileTransfer(&done);

    // A picture the user sends: the own header above it.
    TempDir dir;
    const QString picture = QString::fromStdString(dir.file("图.png"));
    QImage(40, 30, QImage::Format_RGB32).save(picture);
    ASSERT_TRUE(chattest::insertReadPicture(wnd->input(), picture));
    wnd->sendInput();

    const QStringList headers = headerTexts(wnd->view()->document());
    ASSERT_EQ(headers.size(), 3) << headers.join("|").toStdString();
    EXPECT_EQ(headers[0].toStdString(), "王小红  09:20:00") << "the sender and the time of the offer";
    EXPECT_EQ(headers[1].toStdString(), "李明  11:00:00");
    EXPECT_EQ(headers[2].toStdString(), "李明  12:00:00") << "the sent picture's own header";
    chattest::saveGrab(wnd, "chat_finished_transfers");
    delete wnd;
}

TEST(SimpleChatWnd, ScreenshotOfAConversation)
{
    TempDir dir;
    const std::string picture = dir.file("风景.png");
    {
        QImage image(320, 200, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 200);
        g.setColorAt(0, QColor(90, 160, 230));
        g.setColorAt(1, QColor(250, 250, 255));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(60, 140, 70));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(-40, 130, 240, 140));
        p.drawEllipse(QRect(150, 120, 260, 150));
        p.end();
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    }
    WindowFixture f;
    f.engine.history.push_back(
        textMsg("1", "10002", "王小红", "2026-12-13 09:00:00", "早上好！今天下午的评审会[微笑]"));
    f.engine.history.push_back(textMsg("2", "10002", "王小红", "2026-12-13 09:00:20", "记得带上<设计稿>"));
    MsgInfo pic = textMsg("3", "10002", "王小红", "2026-12-13 09:05:00", "");
    pic.msgtype = MSG_SINGLE_PICTURE;
    pic.voicepath = picture;
    f.engine.history.push_back(pic);
    MsgInfo file = textMsg("4", "10001", "李明", "2026-12-13 09:10:00", "");
    file.msgtype = MSG_SINGLE_FILE_SENT;
    file.filestore = "/home/liming/文档/季度总结报告（终稿）.docx";
    file.filesizevalue = 2u * 1024 * 1024 + 300 * 1024;
    f.engine.history.push_back(file);
    MsgInfo card = textMsg("5", "10002", "王小红", "2026-12-13 09:12:00", "");
    card.msgtype = MSG_SINGLE_FRIEND_CARD;
    card.card.type = 0;
    card.card.uid = "10005";
    card.card.name = "陈晓东";
    f.engine.history.push_back(card);

    SimpleChatWnd* wnd = f.open();
    wnd->resize(720, 620);
    wnd->input()->insertPlainText("好的，我马上过去");
    QTest::qWait(20);
    EXPECT_TRUE(chattest::saveGrab(wnd, "chat_single"));
    delete wnd;
}

// 图片 with a file the window cannot send says why, in the avatar editor's
// words, and leaves the input box as it was; a picture within the bound goes
// into the box without a word.
TEST(SimpleChatWnd, APictureThatCannotBeSentIsRefusedSayingWhy)
{
    WindowFixture f;
    QPointer<SimpleChatWnd> wnd = f.open();
    ASSERT_TRUE(wnd);
    TempDir pictures;
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = pictures.file(name);
        EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
        return QString::fromStdString(path);
    };
    // Each box that shows is noted and answered 确定; the first is pictured.
    QString title;
    QString said;
    int boxes = 0;
    bool pictured = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible()) {
                ++boxes;
                if (!std::exchange(pictured, true))
                    chattest::saveGrab(box, "chat_picture_too_large");
                title = box->windowTitle();
                said = box->findChild<QLabel*>("text")->text();
                box->findChild<QPushButton*>("btnOK")->click();
            }
        }
    });
    watch.start(10);

    struct Row {
        const char* name;
        std::string bytes;
        const char* says;      // empty: taken without a box
        bool decoded = false;  // refused by the decode, its header whole: taken, then taken out
    };
    const Row rows[] = {
        {"huge.png", lumo::testing::pngPicture(lumo::testing::kBombSide, lumo::testing::kBombSide),
         "图片太大（30000×30000像素），请选择每边不超过16384像素、共不超过5000万像素的图片。"},
        {"tall.png", lumo::testing::pngPicture(400, 20000), "图片太大（400×20000像素）"},
        {"notes.png", "这不是图片", "无法读取这个文件中的图片，请选择其他图片。"},
        {"photo.png", lumo::testing::pngPicture(640, 480), ""},
        {"cut.png", lumo::testing::pngPicture(640, 480).substr(0, 33), "无法读取这个文件中的图片，请选择其他图片。",
         true},
    };
    int inserted = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes = 0;
        said.clear();
        const QString html = wnd->input()->toHtml();
        const bool refused = *row.says != 0;
        QSignalSpy settled(wnd->input(), &ChatTextEdit::pictureSettled);
        // Its frame first; the answer once a worker has read its header, and
        // its picture when taken by the header.
        wnd->choosePicture(write(row.name, row.bytes));
        ASSERT_TRUE(settled.wait(120000));
        EXPECT_EQ(settled.at(0).at(1).toBool(), !refused);
        EXPECT_EQ(boxes, refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(title, QStringLiteral("提示"));
            EXPECT_TRUE(said.startsWith(QString::fromUtf8(row.says))) << said.toStdString();
            EXPECT_EQ(wnd->input()->toHtml(), html) << "the input box stays as it was";
        } else {
            ++inserted;
        }
    }
    EXPECT_EQ(wnd->input()->toHtml().count("<img"), inserted);
    delete wnd.data();
}

// A picture whose header is still being read when the user sends stays in
// the box, and he is told; what stood before it goes. Once read it goes with
// the next send.
TEST(SimpleChatWnd, APictureStillBeingReadStaysInTheBoxSayingWhy)
{
    WindowFixture f;
    QPointer<SimpleChatWnd> wnd = f.open();
    ASSERT_TRUE(wnd);
    TempDir dir;
    const QString picture = QString::fromStdString(dir.file("图.png"));
    ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(picture));
    QStringList said;
    QTimer watch;
    chattest::answerBoxes(watch, said);

    wnd->input()->insertPlainText("先看字");
    QSignalSpy settled(wnd->input(), &ChatTextEdit::pictureSettled);
    // No event is handled before the send: the header's answer cannot have come.
    wnd->input()->insertPicture(picture);
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendSingleText 10002 先看字"), 1);
    EXPECT_EQ(f.engine.countOf("SendSinglePict"), 0);
    EXPECT_EQ(said, QStringList{pictureStillReadingText()});
    EXPECT_FALSE(wnd->input()->toPlainText().contains("先看字")) << "the text went";
    EXPECT_EQ(wnd->input()->toHtml().count("<img"), 1) << "the picture stayed";
    EXPECT_EQ(wnd->view()->toPlainText().count("先看字"), 1);

    ASSERT_TRUE(settled.wait(120000));
    wnd->on_btnSendMsg_clicked();
    EXPECT_EQ(f.engine.countOf("SendSinglePict 10002 " + picture.toStdString()), 1);
    EXPECT_EQ(said.size(), 1);
    EXPECT_FALSE(wnd->input()->toHtml().contains("<img"));
    EXPECT_EQ(f.engine.countOf("SendSingleText"), 1) << "nothing sent twice";
    delete wnd.data();
}

// Closing a window with transfers asks (取消 keeps it and its transfers);
// closing every window for a sign-out or the program's end asks nothing and
// ends the transfers through the engine.
TEST(SimpleChatWnd, ItsOwnCloseAsksAndClosingAllForASignOutDoesNot)
{
    WindowFixture f;
    QPointer<SimpleChatWnd> wnd = f.open();
    ASSERT_TRUE(wnd);
    EXPECT_FALSE(wnd->hasTransfers());
    wnd->sendFile("/tmp/方案.docx");
    ASSERT_TRUE(wnd->hasTransfers());

    // Every question that shows is answered 取消 and counted.
    int asked = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible()) {
                ++asked;
                box->findChild<QPushButton*>("btnCancel")->click();
            }
        }
    });
    watch.start(10);
    EXPECT_FALSE(wnd->close());
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(wnd);
    EXPECT_TRUE(wnd->hasTransfers());
    EXPECT_FALSE(BaseChatWnd::mayCloseAll());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(wnd->isVisible());

    BaseChatWnd::closeAllUnasked();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_EQ(f.engine.countOf("CancelSendFile file1"), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(wnd);
    EXPECT_TRUE(BaseChatWnd::mayCloseAll()) << "nothing left to ask about";
}
