// The message manager over a recording engine: tabs, selection, the newest
// 60 records oldest first; and the picture viewers' sizing.
#include <QFile>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QLabel>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../shell/PictureWaits.h"
#include "ChatTestApp.h"
#include "RecordingChatEngine.h"
#include "ViewBlocks.h"
#include "support/TempDir.h"
#include "engine/CMsgEvents.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/MsgRecordBrowser.h"
#include "ui/chat/widgets/PreveiwWnd.h"
#include "ui/chat/widgets/TxBlockFileData.h"
#include "ui/shell/logic/PictureLoader.h"

using chattest::RecordingChatEngine;
using lumo::testing::TempDir;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

// Only the id, type and name are filled in; the type decides which tab lists the room. In the
// tests below type 2 comes up on page 0, type 3 on page 1 and type 5 on page 2.
RoomInfo room(const char* id, int type, const char* name)
{
    RoomInfo r;
    r.roomid = id;
    r.roomtype = type;
    r.roomname = name;
    return r;
}

}  // namespace

// One window goes through all three pages in turn, each call replacing what the last one left, so
// the order of the steps matters: the unknown id is tried while a conversation is on view, so that
// there is something to clear.
TEST(MsgMgrWnd, TabsSelectionAndTheNewestSixtyOldestFirst)
{
    RecordingChatEngine engine;
    // The group room stands between the two single chats on purpose: 10003 is third here but row 1
    // of its tab, since a row counts only the rooms of the tab shown.
    engine.sessions = {room("10002", 2, "王小红"), room("r1", 3, "研发部项目群"), room("10003", 2, "赵六"),
                       room("b1", 5, "公司公告")};
    // Lines go under the names the user knows for their senders.
    engine.contacts["10001"].name = "李明";
    engine.contacts["10002"].name = "王小红";
    // 75 records against a limit of 60: ids 0 to 14 fall away and 15 to 74 stay.
    for (int i = 0; i < 75; ++i) {
        MsgInfo m;
        m.msgid = std::to_string(i);
        // The last record is a voice one, so the text checks below use 记录73, the newest text
        // record, and the header count covers the voice record.
        m.msgtype = i == 74 ? MSG_SINGLE_VOICE : MSG_SINGLE_TEXT;
        m.fromuid = i % 2 ? "10001" : "10002";
        m.sendnick = i % 2 ? "李明" : "王小红";
        // Adding 10 keeps minutes and seconds at two digits without padding. The seconds start
        // over every 40 records: i = 39 gives 10:10:49 and i = 40 gives 10:10:10, so the times do
        // not rise all the way with i.
        m.msgdate = "2026-12-13 10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 40);
        m.msgdata = "记录" + std::to_string(i);
        engine.history.push_back(m);
    }
    // Passing true makes the window when there is none. It works on the engine declared above, so
    // each test deletes it before that engine goes out of scope, and the next test starts with a
    // new window.
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->showPage(1, "r1");
    EXPECT_EQ(wnd->list()->count(), 1);
    EXPECT_EQ(wnd->tip()->text().toStdString(), "在研发部项目群的消息记录");
    wnd->showPage(0, "10003");
    EXPECT_EQ(wnd->list()->count(), 2);
    EXPECT_EQ(wnd->list()->currentRow(), 1);
    EXPECT_EQ(wnd->tip()->text().toStdString(), "与赵六的消息记录");

    const QString text = wnd->viewer()->toPlainText();
    // No record number has three digits, so 记录14 can match only record 14. A search for 记录1 would
    // also hit 记录15.
    EXPECT_FALSE(text.contains("记录14")) << "older than the newest 60";
    EXPECT_TRUE(text.contains("记录15"));
    // indexOf gives -1 for text that is missing, so this also fails when 记录73 is not there at all.
    EXPECT_LT(text.indexOf("记录15"), text.indexOf("记录73")) << "oldest at the top";
    int headers = 0;
    // A header starts with the sender's name and two spaces, while the bodies start with 记录, so
    // counting blocks by their beginning counts headers only.
    for (QTextBlock b = wnd->viewer()->document()->begin(); b.isValid(); b = b.next())
        headers += b.text().startsWith("李明  ") || b.text().startsWith("王小红  ");
    EXPECT_EQ(headers, 60) << "every record has its own header, the voice one too";
    // This is record 64: the minute is 10 + 64 / 60 = 11, the second 10 + 64 % 40 = 34, and an
    // even number is sent by 10002.
    EXPECT_TRUE(text.contains("王小红  10:11:34")) << "time of day only";

    // An id no item carries: nothing selected, the viewer and tip empty.
    wnd->showPage(0, "99999");
    EXPECT_EQ(wnd->list()->currentItem(), nullptr);
    EXPECT_TRUE(wnd->viewer()->toPlainText().trimmed().isEmpty());
    EXPECT_TRUE(wnd->tip()->text().isEmpty());

    wnd->openPage(2, "b1");
    EXPECT_TRUE(wnd->findChild<QAbstractButton*>("btnAnnounce")->isChecked());
    EXPECT_EQ(wnd->tip()->text().toStdString(), "公司公告的公告记录");
    wnd->resize(720, 520);
    wnd->show();
    wnd->showPage(0, "10002");
    EXPECT_TRUE(chattest::saveGrab(wnd, "message_manager"));
    auto* splitter = wnd->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    // Pane 0 must not be dragged down to nothing, or the user could lose it from sight.
    EXPECT_FALSE(splitter->isCollapsible(0));
    delete wnd;
    // Passing false only looks the window up, so null shows that deleting it also cleared the
    // singleton's pointer; a stale one would be handed to the next test.
    EXPECT_EQ(Singleton<MsgMgrWnd>::getInstance(false), nullptr);
}

// A click on a room of the group tab leaves that tab the one that looks
// chosen: no other tab button turns into the window's default button when
// the focus goes to the list.
TEST(MsgMgrWnd, AClickedRoomLeavesItsTabTheOneThatLooksChosen)
{
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红"), room("r1", 3, "研发部项目群"), room("r2", 3, "周末爬山")};
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->resize(720, 520);
    wnd->show();
    // Keyboard focus moves only inside the active window. Without this the click on the list would
    // not take the focus from the tab button, and the default-button check below would prove
    // nothing.
    QApplication::setActiveWindow(wnd);
    auto* contacts = wnd->findChild<QPushButton*>("btnContacts");
    auto* group = wnd->findChild<QPushButton*>("btnGroup");
    auto* announce = wnd->findChild<QPushButton*>("btnAnnounce");
    // The buttons are looked up by object name and type, and findChild gives null when either
    // differs, so renaming one in the window stops the test here and not in a crash.
    ASSERT_TRUE(contacts && group && announce);
    QTest::mouseClick(group, Qt::LeftButton);
    ASSERT_EQ(wnd->list()->count(), 2);
    const QRect second = wnd->list()->visualItemRect(wnd->list()->item(1));
    // visualItemRect is in the viewport's coordinates and an item view takes its mouse events
    // there, so the click goes to the viewport. Row 1 is r2, the second of the two group rooms.
    QTest::mouseClick(wnd->list()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(wnd->tip()->text().toStdString(), "在周末爬山的消息记录");
    EXPECT_EQ(wnd->list()->count(), 2) << "the room list stays";
    EXPECT_TRUE(group->isChecked());
    EXPECT_FALSE(contacts->isChecked());
    for (QPushButton* tab : {contacts, group, announce})
        EXPECT_FALSE(tab->isDefault()) << tab->objectName().toStdString() << " drawn as the default button";
    EXPECT_TRUE(chattest::saveGrab(wnd, "message_manager_group_tab"));
    delete wnd;
}

// A failed own message reads in the manager as in its chat window.
TEST(MsgMgrWnd, AFailedOwnMessageIsMarkedNotDelivered)
{
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红")};
    // One row for each state that matters: only the timed-out own message may carry the mark. A
    // confirmed one, one still being sent and one from the other side must stay without it.
    const struct {
        const char* id;
        int state;
        const char* text;
    } rows[] = {{"a", MSGSTATE_TIMEOUT, "没发出去"},
                {"b", MSGSTATE_CONFIRMED, "发出去了"},
                {"c", MSGSTATE_SENDING, "还在发"},
                {"d", MSGSTATE_RECEIVED, "收到的"}};
    int minute = 10;
    for (const auto& row : rows) {
        MsgInfo m;
        m.msgid = row.id;
        m.msgtype = MSG_SINGLE_TEXT;
        m.msgstate = row.state;
        // The sender follows from the state: a received message comes from 10002, the other three
        // are the user's own, from 10001.
        m.fromuid = row.state == MSGSTATE_RECEIVED ? "10002" : "10001";
        m.sendnick = row.state == MSGSTATE_RECEIVED ? "王小红" : "李明";
        // The minute is raised before use, so the rows run from 10:11:00 to 10:14:00 and keep the
        // order of the table.
        m.msgdate = "2026-12-13 10:" + std::to_string(++minute) + ":00";
        m.msgdata = row.text;
        engine.history.push_back(m);
    }
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->resize(720, 520);
    wnd->show();
    wnd->showPage(0, "10002");
    const QString text = chattest::shownText(wnd->viewer());
    EXPECT_EQ(text.count("未送达"), 1) << text.toStdString();
    // The count alone would not tell whose mark it is. It has to stand after the first message's
    // words and before the second's, and 发出去了 cannot match inside 没发出去, which lacks its last
    // character.
    const int mark = text.indexOf("未送达");
    EXPECT_GT(mark, text.indexOf("没发出去"));
    EXPECT_LT(mark, text.indexOf("发出去了"));
    EXPECT_TRUE(chattest::saveGrab(wnd, "message_manager_not_delivered"));
    delete wnd;
}

// A conversation of many pictures opens at its newest record, as its chat
// window does, though every picture's frame grows after the page is written
// (sized by its header, then drawn): whether the page is filled before the
// window shows or after, and once the window is opened anew.
TEST(MsgMgrWnd, APictureHeavyConversationOpensAtItsNewest)
{
    TempDir dir;
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红")};
    engine.contacts["10002"].name = "王小红";
    std::vector<QString> photos;
    // 30 pictures, 3 failed texts (after i = 9, 19 and 29) and the newest text make 34 records,
    // below the limit of 60, so the page holds them all and every photo can be waited for.
    for (int i = 0; i < 30; ++i) {
        // Each picture has a file of its own, because the decodes are waited for by path further
        // down.
        const std::string photo = dir.file("photo" + std::to_string(i) + ".png");
        QImage image(600 + i, 800, QImage::Format_RGB32);
        // The red part runs from 30 to 30 + 29 * 5 = 175, within the range QColor takes.
        image.fill(QColor(30 + i * 5, 120, 200));
        ASSERT_TRUE(image.save(QString::fromStdString(photo)));
        photos.push_back(QString::fromStdString(photo));
        MsgInfo m;
        m.msgid = "photo" + std::to_string(i);
        m.msgtype = MSG_SINGLE_PICTURE;
        m.msgstate = MSGSTATE_RECEIVED;
        m.roomid = "10002";
        m.fromuid = "10002";
        m.msgdate = "2026-12-13 10:" + std::to_string(10 + i) + ":00";
        // A picture record carries the path of its full file in voicepath.
        m.voicepath = photo;
        engine.history.push_back(m);
        // The engine has to report the file as there, so that the view draws the picture itself
        // and not a line about its state.
        engine.fileStates[m.msgid] = MsgFileState::kThere;
        // Now and then an own text that failed, its mark among the pictures.
        if (i % 10 == 9) {
            MsgInfo failed;
            failed.msgid = "failed" + std::to_string(i);
            failed.msgtype = MSG_SINGLE_TEXT;
            failed.msgstate = MSGSTATE_TIMEOUT;
            failed.roomid = "10002";
            failed.fromuid = "10001";
            failed.sendnick = "李明";
            failed.msgdate = m.msgdate;
            failed.msgdata = "这张收到了吗";
            engine.history.push_back(failed);
        }
    }
    MsgInfo newest;
    newest.msgid = "newest";
    newest.msgtype = MSG_SINGLE_TEXT;
    newest.msgstate = MSGSTATE_RECEIVED;
    newest.fromuid = "10002";
    // Later than the last photo, which is at 10:39, so this record is the newest by its date as
    // well as by its place in the history.
    newest.msgdate = "2026-12-13 10:45:00";
    newest.msgdata = "最新的一条";
    engine.history.push_back(newest);

    // The third case fills and shows in the same order as the first, but on a window made after
    // two others were shown and deleted, so anything kept between windows would show here.
    const struct {
        const char* name;
        bool shownFirst;
    } cases[] = {{"filled, then shown", false}, {"shown, then filled", true}, {"opened again", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
        wnd->resize(720, 520);
        // A spy records only what is emitted after it is made, so it has to exist before the page
        // is filled and the first picture is asked for.
        QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
        if (c.shownFirst) {
            wnd->showPage(1, "");  // no room to show
            wnd->show();
        }
        wnd->showPage(0, "10002");
        wnd->show();
        MsgRecordBrowser* view = wnd->viewer();
        // Each decode may change the height of the page. Looking at the scroll bar before the last
        // one is in would miss a late picture pushing the newest record out of sight.
        for (const QString& photo : photos)
            ASSERT_TRUE(shelltest::waitForDecodes(decoded, photo));
        // Lets layout and scrolling work that was posted by the last decode run before the
        // positions are read.
        QCoreApplication::processEvents();
        QScrollBar* bar = view->verticalScrollBar();
        // Without this the next check could pass for nothing: on a page that fits the view both
        // value and maximum are 0.
        EXPECT_GT(bar->maximum(), view->viewport()->height()) << "the pictures fill more than the view";
        EXPECT_EQ(bar->value(), bar->maximum());
        const QTextBlock last = chattest::bodyOf(view->document(), "newest");
        ASSERT_TRUE(last.isValid());
        // The layout gives the block's place in the whole document; taking off the scroll value
        // turns it into a place in the view. A block at 5300 with the bar at 5000 stands 300 below
        // the view's top.
        const QRectF box = view->document()->documentLayout()->blockBoundingRect(last).translated(0, -bar->value());
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), view->viewport()->height()) << "the newest record in sight";
        if (c.shownFirst)
            chattest::saveGrab(wnd, "message_manager_pictures_at_newest");
        delete wnd;
    }
}

// The "未送达" mark is drawn whole, its icon and its words on one line and
// within the view, wherever its message's last line ends.
TEST(MsgMgrWnd, TheNotDeliveredMarkIsDrawnWhole)
{
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红")};
    // Each message one character longer, so that some mark falls at every
    // place of the line's end.
    const int kMessages = 40;
    for (int i = 1; i <= kMessages; ++i) {
        MsgInfo m;
        m.msgid = "failed" + std::to_string(i);
        m.msgtype = MSG_SINGLE_TEXT;
        m.msgstate = MSGSTATE_TIMEOUT;
        m.fromuid = "10001";
        m.sendnick = "李明";
        m.msgdate = "2026-12-13 10:" + std::to_string(10 + i) + ":00";
        // Message i is the same character i times, so its last line ends one character further
        // than that of the message before.
        m.msgdata = QString(i, QChar(0x5b57)).toStdString();  // 字
        engine.history.push_back(m);
    }
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->resize(480, 520);
    wnd->show();
    wnd->showPage(0, "10002");
    QCoreApplication::processEvents();
    MsgRecordBrowser* view = wnd->viewer();
    const std::vector<chattest::MarkPlace> marks = chattest::markPlaces(view);
    // One mark for each message. A missing or doubled mark stops the test here, since below the
    // index stands for the message's length.
    ASSERT_EQ(marks.size(), size_t(kMessages));
    int byTheEdge = 0;
    for (size_t i = 0; i < marks.size(); ++i) {
        // The trace number is the message's length in characters, which is enough to find the
        // failing line end again.
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(marks[i].oneLine);
        EXPECT_GT(marks[i].box.width(), 14 + 3 * 9) << "its icon and its words";
        EXPECT_LE(marks[i].box.right(), view->document()->textWidth()) << "within the view";
        // Adds 1 for a mark whose left edge is under 30, which is taken as a mark that starts a
        // line.
        byTheEdge += marks[i].box.left() < 30;
    }
    // Guards the test itself: if no mark had moved to a new line, the checks above would have seen
    // only the easy case. A change of font or window width can bring this about.
    EXPECT_GT(byTheEdge, 0) << "some marks did not fit after their message and start a line";
    chattest::saveGrab(wnd, "message_manager_not_delivered_whole");
    delete wnd;
}

// A file record names its file and says what became of it: a file never
// received is named as it was offered and claims nothing, and only a file
// that is there can be opened.
TEST(MsgMgrWnd, FileRecordsShowTheirNameAndTheirOwnState)
{
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红")};
    // The caption follows fileup and filedown, not msgstate: "unconfirmed" timed out but has
    // fileup 1 and still reads as sent. The shown name comes from filestore when there is one, as
    // in 合同(1).doc, and from filename when it is empty.
    const struct {
        const char* id;
        int type;
        int msgstate;
        int fileup;
        int filedown;
        const char* filename;
        const char* filestore;
        const char* shownName;
        const char* caption;
    } rows[] = {
        {"offered", MSG_SINGLE_FILE_RECV, MSGSTATE_RECEIVED, 0, 0, "季度报表.xls", "", "季度报表.xls", ""},
        {"received", MSG_SINGLE_FILE_RECV, MSGSTATE_RECEIVED, 0, 1, "合同.doc", "/home/u/接收/合同(1).doc",
         "合同(1).doc", "文件接收完成"},
        {"lost", MSG_SINGLE_FILE_RECV, MSGSTATE_RECEIVED, 0, 2, "图纸.pdf", "/home/u/接收/图纸.pdf", "图纸.pdf", ""},
        {"sent", MSG_SINGLE_FILE_SENT, MSGSTATE_CONFIRMED, 1, 0, "方案.ppt", "/home/u/方案.ppt", "方案.ppt",
         "文件发送成功"},
        {"unconfirmed", MSG_SINGLE_FILE_SENT, MSGSTATE_TIMEOUT, 1, 0, "纪要.txt", "/home/u/纪要.txt", "纪要.txt",
         "文件发送成功"},
        {"failed", MSG_SINGLE_FILE_SENT, MSGSTATE_TIMEOUT, 0, 0, "照片.zip", "/home/u/照片.zip", "照片.zip", ""},
    };
    int minute = 10;
    for (const auto& row : rows) {
        MsgInfo m;
        m.msgid = row.id;
        m.msgtype = row.type;
        m.msgstate = row.msgstate;
        const bool sent = row.type == MSG_SINGLE_FILE_SENT;
        m.fromuid = sent ? "10001" : "10002";
        m.sendnick = sent ? "李明" : "王小红";
        m.msgdate = "2026-12-13 10:" + std::to_string(++minute) + ":00";
        m.msgdata = sent ? "[文件发送]" : "[文件]";
        m.filename = row.filename;
        m.filestore = row.filestore;
        // The size goes in twice, as text and as a number, and the two have to agree.
        m.filesize = "299008";
        m.filesizevalue = 299008;
        m.fileup = row.fileup;
        m.filedown = row.filedown;
        engine.history.push_back(m);
    }
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->resize(720, 620);
    wnd->show();
    wnd->showPage(0, "10002");
    // The document owns these block data objects, so the pointers hold only until the page is
    // written again or the window is deleted.
    std::map<std::string, TxBlockFileData*> shown;
    for (QTextBlock b = wnd->viewer()->document()->begin(); b.isValid(); b = b.next()) {
        // Blocks without data, or with data of another kind, give null here and are passed over.
        if (auto* file = dynamic_cast<TxBlockFileData*>(b.userData()))
            shown[file->msgId] = file;
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Checked before the lookup, because operator[] on a missing id would add a null entry
        // that the next lines then follow.
        ASSERT_TRUE(shown.count(row.id));
        const TxBlockFileData* file = shown[row.id];
        EXPECT_EQ(fileBaseName(QString::fromStdString(file->path)).toStdString(), row.shownName);
        EXPECT_EQ(file->caption().toStdString(), row.caption);
        // An expected caption also stands for "the file is there": the three rows with words must
        // have both buttons live, the three without must have neither.
        const bool there = *row.caption != 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(file->buttons[i]->id > 0, there) << "button " << i;
    }
    EXPECT_TRUE(chattest::saveGrab(wnd, "message_manager_files"));

    // Beside a file the not-delivered mark reads as one: its icon stands by
    // its words, not half the file's height above them. Right of the files
    // only the marks are drawn: the icon yellow, the words red.
    const QImage shot = wnd->viewer()->viewport()->grab().toImage();
    std::vector<std::pair<int, int>> icons;
    std::vector<int> wordRows;
    for (int y = 0; y < shot.height(); ++y) {
        bool icon = false;
        bool word = false;
        for (int x = 330; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The two colour tests leave room for softened edges but cannot both hold for one
            // pixel: the icon needs green of at least 150, the words green below 110.
            icon |= c.red() > 200 && c.green() >= 150 && c.green() <= 215 && c.blue() < 70;
            word |= c.red() > 180 && c.green() < 110 && c.blue() < 100;
        }
        // Joins neighbouring icon rows into one run, first and last row included. Icon rows 100,
        // 101, 102 and 300 give the runs 100-102 and 300-300.
        if (icon && (icons.empty() || icons.back().second != y - 1))
            icons.push_back({y, y});
        else if (icon)
            icons.back().second = y;
        if (word)
            wordRows.push_back(y);
    }
    // Two rows of the table have timed out, "unconfirmed" and "failed". A gap inside an icon would
    // split its run, and a mark out of sight would be missing; both change this count.
    ASSERT_EQ(icons.size(), 2u) << "the marks of the two failed files in sight";
    for (const auto& icon : icons) {
        // One row of words within the icon's rows is enough to count as beside it.
        const bool beside =
            std::any_of(wordRows.begin(), wordRows.end(), [&](int y) { return y >= icon.first && y <= icon.second; });
        EXPECT_TRUE(beside) << "icon rows " << icon.first << "-" << icon.second;
    }
    delete wnd;
}

// A received picture in the history reads as in its chat window: its file's
// state as the store has it when the records are shown (each asked of the
// engine, which asks a failed file again), then each state the engine tells
// for the conversation shown; a double-click on a picture opens it.
TEST(MsgMgrWnd, PictureFilesFollowWhatTheEngineTellsAndADoubleClickOpensThem)
{
    const chattest::PictureFiles files;
    // These refer to members of the object above, so it has to stay alive for the whole test, as
    // do the files it holds.
    const std::string& thumb = files.thumb;
    const std::string& full = files.full;
    chattest::WindowsBridge windows;
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红"), room("10003", 2, "赵六")};
    engine.contacts["10002"].name = "王小红";
    const struct {
        const char* id;
        MsgFileState state;
        const char* words;
    } rows[] = {
        {"waiting", MsgFileState::kWaiting, "正在接收"},
        {"failed", MsgFileState::kFailed, "接收失败，双击重新接收"},
        {"not-fetched", MsgFileState::kNotFetched, "未自动接收，双击接收"},
    };
    int minute = 10;
    for (const auto& row : rows) {
        MsgInfo m;
        m.msgid = row.id;
        m.msgtype = MSG_SINGLE_PICTURE;
        m.msgstate = MSGSTATE_RECEIVED;
        m.roomid = "10002";
        m.fromuid = "10002";
        m.msgdate = "2026-12-13 10:" + std::to_string(++minute) + ":00";
        // The thumbnail is what the view draws as long as the full file is not there, so all three
        // records start out showing the same picture.
        m.pictpath = thumb;
        m.voicepath = files.dir.file(std::string(row.id) + "-file");
        engine.history.push_back(m);
        engine.fileStates[row.id] = row.state;
    }
    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    wnd->resize(720, 620);
    wnd->show();
    wnd->showPage(0, "10002");
    MsgRecordBrowser* view = wnd->viewer();
    QString text = view->toPlainText();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Exactly once for each record: a second question would be a second request for a file
        // that failed.
        EXPECT_EQ(engine.countOf(std::string("ShownMsgFile ") + row.id), 1);
        EXPECT_EQ(text.count(QString::fromUtf8(row.words)), 1) << text.toStdString();
    }

    // Sends a file's state by way of the bridge, with the full picture's path in every message,
    // even for states in which the file is not there yet.
    auto tell = [&](const char* roomid, const char* msgid, MsgFileState state) {
        chattest::tellThrough(windows.bridge, chattest::fileTold(MSG_SINGLE_PICTURE, roomid, msgid, full, state));
    };
    // The message id is one on view but the room is not, so a window that matched by id alone
    // would wrongly swap the first picture.
    tell("10003", "waiting", MsgFileState::kThere);
    EXPECT_EQ(chattest::shownPictures(view->document()), (std::vector<std::string>{thumb, thumb, thumb}))
        << "another conversation's";
    tell("10002", "waiting", MsgFileState::kThere);
    tell("10002", "failed", MsgFileState::kWaiting);
    // Read again, because the earlier string is a copy and does not follow the document.
    text = view->toPlainText();
    EXPECT_EQ(chattest::shownPictures(view->document()), (std::vector<std::string>{full, thumb, thumb}));
    // Still one, but no longer the same one: the first record lost these words when its file came,
    // and the second took them on when it went from failed to waiting.
    EXPECT_EQ(text.count("正在接收"), 1) << text.toStdString();
    EXPECT_EQ(text.count("接收失败"), 0) << text.toStdString();
    EXPECT_EQ(text.count("未自动接收，双击接收"), 1) << text.toStdString();

    ASSERT_TRUE(chattest::doubleClickBody(view, "not-fetched"));
    // The count without an id covers the opening of any picture, the next one names the record.
    // Together they show one opening, and of the record clicked.
    EXPECT_EQ(engine.countOf("OpenPicture "), 1);
    EXPECT_EQ(engine.countOf("OpenPicture not-fetched"), 1);
    EXPECT_TRUE(chattest::saveGrab(wnd, "message_manager_picture_files"));
    delete wnd;
    // Told after the window went: nobody takes it, nothing breaks.
    tell("10002", "failed", MsgFileState::kThere);
}

// A large photo in the history is drawn within the record view, its
// proportions kept, whether the manager opens on it (as 消息记录 opens it,
// the page filled before the window shows) or the window shrinks later.
TEST(MsgMgrWnd, ALargePhotoIsDrawnWithinTheView)
{
    TempDir dir;
    const std::string photo = dir.file("photo.png");
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(photo)));
    RecordingChatEngine engine;
    engine.sessions = {room("10002", 2, "王小红")};
    engine.contacts["10002"].name = "王小红";
    MsgInfo m;
    m.msgid = "photo";
    m.msgtype = MSG_SINGLE_PICTURE;
    m.msgstate = MSGSTATE_RECEIVED;
    m.roomid = "10002";
    m.fromuid = "10002";
    m.msgdate = "2026-12-13 10:11:00";
    m.voicepath = photo;
    engine.history.push_back(m);
    engine.fileStates["photo"] = MsgFileState::kThere;

    MsgMgrWnd* wnd = Singleton<MsgMgrWnd>::getInstance(true);
    // Made before the page is filled, so that no decode can be missed.
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    wnd->showPage(0, "10002");
    wnd->showNormal();
    MsgRecordBrowser* view = wnd->viewer();
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(photo)));
    // Finds the photo's image fragment by its name, which is the file's path, and gives the size
    // written in its format. It walks the document anew on each call, since the size changes with
    // the window; an invalid size means that no such image is there.
    auto drawn = [&] {
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat() && format.toImageFormat().name() == QString::fromStdString(photo))
                    return QSize(int(format.toImageFormat().width()), int(format.toImageFormat().height()));
            }
        return QSize();
    };
    // A failed ASSERT leaves only this lambda, so the second round still runs after the first has
    // failed. The trace tells the two apart.
    auto within = [&](const char* when) {
        SCOPED_TRACE(when);
        const QSize size = drawn();
        ASSERT_TRUE(size.isValid());
        EXPECT_LE(size.width(), view->viewport()->width() - 17) << "beside the body's indent";
        EXPECT_LE(size.height(), view->viewport()->height());
        // The photo is 4000 by 3000, so a drawn width of 400 asks for a height of 300; one pixel
        // is left for rounding.
        EXPECT_NEAR(size.width() * 3.0 / 4.0, size.height(), 1.0) << "proportions kept";
    };
    within("opened on it");
    chattest::saveGrab(wnd, "message_manager_large_photo");
    wnd->resize(wnd->minimumSize());
    // Gives work posted by the resize its turn before the size is read again.
    QCoreApplication::processEvents();
    within("shrunk");
    delete wnd;
}

// Each viewer is kept open while its pictures change, so every step also checks that nothing of
// the previous picture's size or state is left. The file without a picture comes after a good one
// for that reason.
TEST(PictureViewers, SizingRules)
{
    TempDir dir;
    const QString small = QString::fromStdString(dir.file("small.png"));
    const QString big = QString::fromStdString(dir.file("big.png"));
    QImage(120, 90, QImage::Format_RGB32).save(small);
    QImage photo(3000, 2500, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    photo.save(big);

    ImageViewWnd* view = Singleton<ImageViewWnd>::getInstance(true);
    const QMargins shadow = view->description().shadow;
    const QSize minimum = view->contentForm()->minimumSize();
    QSignalSpy settled(view, &ImageViewWnd::pictureSettled);
    view->setImage(small);
    ASSERT_TRUE(settled.wait(120000));
    EXPECT_TRUE(view->pictureShown());
    // The window is the content plus the shadow on both sides, less one pixel. With a least
    // content width of 400 and shadows of 5 it would be 409 wide. The 120 by 90 picture is smaller
    // than the least content, so that decides.
    EXPECT_EQ(view->size(), QSize(minimum.width() + shadow.left() + shadow.right() - 1,
                                  minimum.height() + shadow.top() + shadow.bottom() - 1));
    view->setImage(big);
    ASSERT_TRUE(settled.wait(120000));
    EXPECT_TRUE(view->pictureShown());
    // Larger than the screen's room: as large as it allows, not stretched.
    const QSize bounds = view->maxImageSize();
    const QSize drawn = view->pictureSizeShown();
    // Only the tighter side has to meet its bound. With room for 1500 by 1000, a 3000 by 2500
    // picture is drawn at 1200 by 1000: the height meets it, the width does not.
    EXPECT_TRUE(drawn.width() == bounds.width() || drawn.height() == bounds.height()) << "as large as it can";
    EXPECT_TRUE(drawn.width() <= bounds.width() && drawn.height() <= bounds.height());
    EXPECT_NEAR(drawn.width() * 2500.0 / 3000.0, drawn.height(), 1.0) << "proportions kept";
    // Takes the larger of picture and minimum for each side separately, so a picture may set the
    // width while the minimum sets the height.
    const QSize content = drawn.expandedTo(minimum);
    EXPECT_EQ(view->size(), QSize(content.width() + shadow.left() + shadow.right() - 1,
                                  content.height() + shadow.top() + shadow.bottom() - 1));
    // Drawn whole about the window's centre: its corners and its middle.
    const QImage shot = view->grab().toImage();
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QRect at(centre - QPoint(drawn.width() / 2, drawn.height() / 2), drawn);
    // The corner points lie two pixels inside the picture, clear of its edge. As the photo has one
    // colour throughout, a shifted, cut or shrunken drawing would show another colour at one of
    // them.
    for (const QPoint& p : {at.topLeft() + QPoint(2, 2), at.bottomRight() - QPoint(2, 2), centre})
        EXPECT_EQ(shot.pixelColor(p), QColor(30, 120, 200)) << p.x() << "," << p.y();
    chattest::saveGrab(view, "picture_viewer_large_photo");
    // No picture: the least size, and the words that it cannot be shown.
    const QString notes = QString::fromStdString(dir.file("notes.png"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so the refusal has to come from reading
    // the file, not from its name.
    text.write("这不是图片");
    text.close();
    view->setImage(notes);
    ASSERT_TRUE(settled.wait(120000));
    EXPECT_TRUE(view->pictureRefused());
    EXPECT_FALSE(view->pictureShown());
    EXPECT_EQ(view->size(), QSize(minimum.width() + shadow.left() + shadow.right() - 1,
                                  minimum.height() + shadow.top() + shadow.bottom() - 1));
    delete view;
    EXPECT_EQ(Singleton<ImageViewWnd>::getInstance(false), nullptr);

    PreveiwWnd* preview = Singleton<PreveiwWnd>::getInstance(true);
    preview->setPicture(QImage(3000, 300, QImage::Format_RGB32));
    // The window and the part of the picture in it are separate sizes: the width is held to 1200,
    // while the height of 300 is raised to 480 for the window only.
    EXPECT_EQ(preview->windowSizeShown(), QSize(1200, 480));
    // The picture is cut, not shrunk: 3000 by 300 shrunk to a width of 1200 would be 120 high, not
    // 300.
    EXPECT_EQ(preview->partSize(), QSize(1200, 300));
    // From a file: sized by its header, the picture read off the window thread.
    QSignalSpy previewed(preview, &PreveiwWnd::pictureSettled);
    preview->setPicture(big);
    ASSERT_TRUE(previewed.wait(120000));
    EXPECT_FALSE(preview->pictureRefused());
    EXPECT_EQ(preview->windowSizeShown(), QSize(1200, 1000));
    // Here shrinking would give the same numbers, as 1200 * 2500 / 3000 = 1000, so it is the 3000
    // by 300 picture above that tells cutting from shrinking.
    EXPECT_EQ(preview->partSize(), QSize(1200, 1000));
    preview->setPicture(notes);
    ASSERT_TRUE(previewed.wait(120000));
    EXPECT_TRUE(preview->pictureRefused());
    delete preview;
}
