// im.db message rows: insert, look-ups, pages, counts, states and receipts.

#include "ImDbFixture.h"

using namespace imdbtest;

TEST_F(ImDbTest, TextRoundTripsByteForByte)
{
    // Quotes, backslashes, format signs, SQL text, placeholder marks, an escaped entity and
    // control characters: texts that would change if a value were pasted into a statement,
    // formatted or unescaped on its way.
    const std::string texts[] = {
        "it's \"quoted\"",          "back\\slash \\' and \\\\",         "100% done %s %d %%",
        "中文消息：你好，世界！",   "'); delete from LumoMsgTable; --", "question ? mark and :name and @p",
        "&apos;kept escaped&apos;", std::string("tab\tnew\nline\r"),
    };
    int n = 0;
    for (const std::string& t : texts) {
        const int i = n++;
        // Room and message ids contain a quote too, so the look-up by id is tested along with the
        // stored text.
        MsgInfo m = makeMsg("房间'1", "id'" + std::to_string(i), stamp(n));
        m.msgdata = t;
        m.sendnick = t;
        m.filename = t;
        m.szatlst = t;
        ASSERT_TRUE(store.InsertMsg(&m)) << t;
        MsgInfo back;
        // This read leaves "&apos;" as it is, unlike SelectRoomMsgPage, which turns such entities
        // into characters for display.
        ASSERT_TRUE(store.SelectMsgById(m.msgid, back));
        EXPECT_EQ(t, back.msgdata);
        EXPECT_EQ(t, back.sendnick);
        EXPECT_EQ(t, back.filename);
        EXPECT_EQ(t, back.szatlst);
        EXPECT_EQ("房间'1", back.roomid);
    }
    // Also shows that the text containing a delete statement was stored as data, since running it
    // would have lowered the count.
    EXPECT_EQ(static_cast<int>(std::size(texts)), count("select count(*) from LumoMsgTable;"));

    // Room names too, through the row insert and the name update.
    RoomInfo room = makeRoom("r'1", 3);
    room.roomname = "产品组 'A' 100% \\";
    ASSERT_TRUE(store.InsertRoom(room));
    RoomInfo read;
    ASSERT_TRUE(store.SelectRoom("r'1", read));
    EXPECT_EQ(room.roomname, read.roomname);
    ASSERT_TRUE(store.UpdateRoomName("r'1", "新名字 \"x\""));
    ASSERT_TRUE(store.SelectRoom("r'1", read));
    EXPECT_EQ("新名字 \"x\"", read.roomname);
}

// A second insert with a stored msgid returns false and leaves the row alone. Callers such as
// SaveOwnMsg have to treat that result as a known message, not as a failed save.
TEST_F(ImDbTest, InsertMsgKeepsTheFirstOfTwoWithOneId)
{
    MsgInfo first = makeMsg("peer", "same", stamp(1));
    MsgInfo second = makeMsg("peer", "same", stamp(2));
    second.msgdata = "second";
    EXPECT_TRUE(store.InsertMsg(&first));
    EXPECT_FALSE(store.InsertMsg(&second));
    MsgInfo back;
    ASSERT_TRUE(store.SelectMsgById("same", back));
    EXPECT_EQ(first.msgdata, back.msgdata);
}

TEST_F(ImDbTest, FullRowReadRules)
{
    struct Case {
        int msgtype;
        std::string filesize;
        bool isecho;
        std::string expectData;
        // The number read from the filesize text. Empty text and letters give 0, and the last row
        // is the largest unsigned 64-bit value, which a signed type could not hold. The text
        // itself comes back unchanged.
        std::uint64_t expectSize;
    };
    const Case cases[] = {
        {2, "", false, "", 0},               // one-to-one picture: body emptied
        {5, "12", true, "", 12},             // room picture
        {3, "abc", false, "body of m2", 0},  // voice keeps its body; letters give 0
        {34, "1048576", true, "body of m3", 1048576},
        {36, "18446744073709551615", false, "body of m4", 18446744073709551615ull},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The index becomes part of the msgid and so of the body made by makeMsg: the third case
        // is m2, hence "body of m2". A new row in the table must go at the end or the expected
        // bodies shift.
        const int i = n++;
        MsgInfo m = makeMsg("peer", "m" + std::to_string(i), stamp(n), c.msgtype);
        m.filesize = c.filesize;
        m.isecho = c.isecho;
        ASSERT_TRUE(store.InsertMsg(&m));
        MsgInfo back;
        ASSERT_TRUE(store.SelectMsgById(m.msgid, back));
        EXPECT_EQ(c.expectData, back.msgdata) << c.msgtype;
        EXPECT_EQ(c.filesize, back.filesize);
        EXPECT_EQ(c.expectSize, back.filesizevalue) << c.filesize;
        EXPECT_EQ(c.isecho, back.isecho);
        EXPECT_EQ(m.msgdate, back.msgdate);  // as stored
    }
    // A missing id is no error: the call returns true and writes nothing, so a caller who needs to
    // know must look at the record.
    MsgInfo untouched;
    untouched.msgdata = "keep";
    ASSERT_TRUE(store.SelectMsgById("missing", untouched));
    EXPECT_EQ("keep", untouched.msgdata);
}

TEST_F(ImDbTest, FormatMsgDate)
{
    // The T becomes a space and the text is cut at the dot, whatever the number of decimals.
    // Without a dot nothing is cut, so the Z in the third row stays. Empty text stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"2014-03-05T09:10:11.123Z", "2014-03-05 09:10:11"},
        {"2014-03-05 09:10:11", "2014-03-05 09:10:11"},
        {"2014-03-05T09:10:11Z", "2014-03-05 09:10:11Z"},
        {"2014-03-05T19:10:11.5Z", "2014-03-05 19:10:11"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, CSImDB::FormatMsgDate(in)) << in;
}

TEST_F(ImDbTest, RoomPageIsNewestFirstWithLabelsAndTotal)
{
    // Stored from oldest to newest, with stamp(0) to stamp(24), so m24 is the newest of the plain
    // texts and m0 the last entry of the last page.
    for (int i = 0; i < 25; ++i) {
        MsgInfo m = makeMsg("room", "m" + std::to_string(i), stamp(i));
        m.msgdata = "a&apos;b &quot;c&quot;";
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    MsgInfo pict = makeMsg("room", "pict", stamp(100), 5);
    MsgInfo voice = makeMsg("room", "voice", stamp(101), 6);
    MsgInfo notice = makeMsg("room", "notice", stamp(102), -2);
    // Its cache value of 2 keeps this message out of both the page and the total, although it is
    // newer than the notice expected first.
    MsgInfo hidden = makeMsg("room", "hidden", stamp(103), 1, 0, 2);
    MsgInfo other = makeMsg("other", "elsewhere", stamp(104));
    for (MsgInfo* m : {&pict, &voice, &notice, &hidden, &other})
        ASSERT_TRUE(store.InsertMsg(m));

    std::list<MsgInfo> page;
    page.push_back(MsgInfo());  // appended to, never cleared
    int total = -1;
    // Pages start at 1. The total counts the whole room: 25 texts, picture, voice and notice make
    // 28. The page adds 20 of them to the one element already in the list.
    ASSERT_TRUE(store.SelectRoomMsgPage("room", 20, 1, &page, &total));
    EXPECT_EQ(28, total);  // cache<2, notices included
    ASSERT_EQ(21u, page.size());
    page.pop_front();
    auto it = page.begin();
    EXPECT_EQ("notice", it->msgid);
    // stamp(102) is one minute and 42 seconds past midnight, and the page gives it in the form
    // FormatMsgDate makes, not as stored.
    EXPECT_EQ("2014-09-01 00:01:42", it->msgdate);
    ++it;
    EXPECT_EQ("[语音]", it->msgdata);
    ++it;
    EXPECT_EQ("[图片]", it->msgdata);
    ++it;
    EXPECT_EQ("m24", it->msgid);
    // Stored as entities and handed out as characters; the file still holds the escaped text.
    EXPECT_EQ("a'b \"c\"", it->msgdata);

    std::list<MsgInfo> second;
    ASSERT_TRUE(store.SelectRoomMsgPage("room", 20, 2, &second, &total));
    // The first page took the three special messages and m24 down to m8, which leaves the eight
    // from m7 to m0.
    ASSERT_EQ(8u, second.size());
    EXPECT_EQ("m0", second.back().msgid);

    std::list<MsgInfo> none;
    // Set back to -1, so the 0 expected for a room without messages must have been written by the
    // call.
    total = -1;
    ASSERT_TRUE(store.SelectRoomMsgPage("empty", 20, 1, &none, &total));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(0, total);
}

TEST_F(ImDbTest, CountsLeaveOutWhatTheirConditionsSay)
{
    // (type, isread, cache)
    const int rows[][3] = {{0, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {1, 0, 2}, {5, 0, 1}, {-1, 1, 0}};
    int n = 0;
    for (const auto& r : rows) {
        const int i = n++;
        MsgInfo m = makeMsg("room", "m" + std::to_string(i), stamp(n), r[0], r[1], r[2]);
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    CppSQLite3DB& db = raw();
    // All start at -1, which no count can return, so a result that was not written cannot pass for
    // a number.
    int unreadShown = -1, shown = -1, unread = -1, rows2 = -1;
    ASSERT_TRUE(store.CountUnreadShownMsgs(db, 0, "room", &unreadShown));
    ASSERT_TRUE(store.CountShownMsgs(db, 0, "room", &shown));
    ASSERT_TRUE(store.CountRoomUnread(db, 0, "room", &unread));
    ASSERT_TRUE(store.CountRoomMsgs("room", &rows2));
    // Read along the rows: the second is already read, the third and last have negative types, and
    // the fourth has cache 2. That leaves the first and the fifth.
    EXPECT_EQ(2, unreadShown);  // types 0 and 5 unread, cache<2
    EXPECT_EQ(3, shown);        // types 0, 0, 5
    // The notice of type -2 is counted here as well as types 0 and 5. The unread message with
    // cache 2 is still left out.
    EXPECT_EQ(3, unread);       // notices count here
    EXPECT_EQ(5, rows2);        // everything with cache<2
}

TEST_F(ImDbTest, StateReadAndDeleteOperations)
{
    for (int i = 0; i < 3; ++i) {
        MsgInfo m = makeMsg("room", "m" + std::to_string(i), stamp(i));
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    MsgInfo other = makeMsg("other", "o1", stamp(9));
    ASSERT_TRUE(store.InsertMsg(&other));
    RoomInfo room = makeRoom("room", 3);
    room.unread = 3;
    ASSERT_TRUE(store.InsertRoom(room));

    EXPECT_TRUE(store.UpdateMsgState("m1", 5));
    // An id that is not stored changes nothing and is still a success, so the return value does
    // not tell whether a row was found.
    EXPECT_TRUE(store.UpdateMsgState("unknown", 5));
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable where msgstate=5;"));

    EXPECT_TRUE(store.SetRoomRead("room"));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where roomid='room' and isread=0;"));
    EXPECT_EQ(0, count("select unread from LumoRoom where roomid='room';"));
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable where roomid='other' and isread=0;"));
    EXPECT_TRUE(store.SetRoomRead("nowhere"));

    // An own message with a stored id: the row stays, the room is marked read.
    MsgInfo again = makeMsg("other", "o1", stamp(10));
    again.msgdata = "changed";
    // The insert is refused for the known id, yet the call succeeds and the room's messages are
    // marked read. "other" has no LumoRoom row, and that does not stop it either.
    EXPECT_TRUE(store.SaveOwnMsg(&again));
    EXPECT_EQ("body of o1", text("select msgdata from LumoMsgTable where msgid='o1';"));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where roomid='other' and isread=0;"));

    // A message with cache 2, which pages and counts leave out. Deleting the room's messages must
    // take it too, or it would stay behind unseen.
    MsgInfo cached = makeMsg("room", "c1", stamp(11), 1, 0, 2);
    ASSERT_TRUE(store.InsertMsg(&cached));
    EXPECT_TRUE(store.DeleteRoomMsgs("room"));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where roomid='room';"));
    // The one message left is o1 of the other room.
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable;"));
    EXPECT_TRUE(fileIsFree());
}

TEST_F(ImDbTest, ReadReceiptMarksTheMessageAndEarlierOnesToTheReader)
{
    // Sent messages (msgstate 0) to the reader "peer" in conversation "peer".
    const char* dates[] = {"2014-09-01T08:00:00.000Z", "2014-09-01T08:00:05.000Z", "2014-09-01T08:00:05.000Z",
                           "2014-09-01T08:00:09.000Z"};
    // s1 and s2 share a date, so the test can tell "earlier than" from "not later than". The state
    // is set to 0 because makeMsg gives 3.
    for (int i = 0; i < 4; ++i) {
        MsgInfo m = makeMsg("peer", "s" + std::to_string(i), dates[i]);
        m.msgstate = 0;
        m.touid = "peer";
        m.fromuid = "me";
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    MsgInfo receipt;
    receipt.roomid = "peer";
    // The receipt comes from the reader, so its fromuid is the touid of the messages it confirms.
    receipt.fromuid = "peer";
    receipt.msgid = "s1";
    receipt.msgdate = dates[1];
    ASSERT_TRUE(store.UpdateReadReceipt(&receipt));
    EXPECT_EQ("1", text("select msgstate from LumoMsgTable where msgid='s0';"));
    // An earlier message gets both marks, while the message named in the receipt gets just
    // msgstate 1 and keeps tellpeerread 0, as the checks on s1 show.
    EXPECT_EQ("1", text("select tellpeerread from LumoMsgTable where msgid='s0';"));
    EXPECT_EQ("1", text("select msgstate from LumoMsgTable where msgid='s1';"));
    EXPECT_EQ("0", text("select tellpeerread from LumoMsgTable where msgid='s1';"));
    EXPECT_EQ("0", text("select msgstate from LumoMsgTable where msgid='s2';"));  // same date, other message
    EXPECT_EQ("0", text("select msgstate from LumoMsgTable where msgid='s3';"));
    EXPECT_TRUE(fileIsFree());
}

// A receipt speaks for its reader's conversation alone: naming the id of
// an own message to somebody else marks nothing, there or in his own.
TEST_F(ImDbTest, AReadReceiptNamingAnotherConversationsMessageMarksNothing)
{
    const char* dates[] = {"2014-09-01T08:00:00.000Z", "2014-09-01T08:00:05.000Z"};
    for (int i = 0; i < 2; ++i) {
        MsgInfo m = makeMsg("peer", "s" + std::to_string(i), dates[i]);
        m.msgstate = 0;
        m.touid = "peer";
        m.fromuid = "me";
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    // In each row the room, the sender or both differ from the stored conversation, while the
    // message id and date are right. A match on msgid alone would mark s1 in all three cases.
    const struct {
        const char* label;
        const char* roomid;
        const char* fromuid;
    } cases[] = {
        {"another person, in his own conversation", "other", "other"},
        {"another person, naming the peer's conversation", "peer", "other"},
        {"the peer's uid, in another conversation", "other", "peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MsgInfo receipt;
        receipt.roomid = c.roomid;
        receipt.fromuid = c.fromuid;
        receipt.msgid = "s1";
        receipt.msgdate = dates[1];
        // A receipt that matches nothing is not an error and returns true.
        ASSERT_TRUE(store.UpdateReadReceipt(&receipt));
        // Looks for either mark on either message, so s0, which is earlier than the named one, is
        // covered too. A NULL state is counted as 0.
        EXPECT_EQ("0", text("select count(*) from LumoMsgTable where ifnull(msgstate,0) <> 0 or tellpeerread = 1;"));
    }
    EXPECT_TRUE(fileIsFree());
}

// A file whose upload failed never reached the reader: his read of a later
// text leaves it failed, so it is not shown as sent after a restart.
TEST_F(ImDbTest, AReadReceiptLeavesAFailedMessageFailed)
{
    const char* dates[] = {"2014-09-01T08:00:00.000Z", "2014-09-01T08:00:05.000Z", "2014-09-01T08:00:09.000Z"};
    const int states[] = {MSGSTATE_SENDING, MSGSTATE_TIMEOUT, MSGSTATE_CONFIRMED};
    for (int i = 0; i < 3; ++i) {
        MsgInfo m = makeMsg("peer", "s" + std::to_string(i), dates[i]);
        // The middle message is the failed file; its neighbours are texts. It is older than the
        // named s2, so by date alone the receipt would reach it.
        m.msgtype = i == 1 ? MSG_SINGLE_FILE_SENT : MSG_SINGLE_TEXT;
        m.msgstate = states[i];
        m.touid = "peer";
        m.fromuid = "me";
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    MsgInfo receipt;
    receipt.roomid = "peer";
    receipt.fromuid = "peer";
    receipt.msgid = "s2";
    // Later than all three messages, so it is the state of s1 and not its date that keeps it from
    // being marked.
    receipt.msgdate = "2014-09-01T08:00:10.000Z";
    ASSERT_TRUE(store.UpdateReadReceipt(&receipt));
    EXPECT_EQ("1", text("select msgstate from LumoMsgTable where msgid='s0';"));
    EXPECT_EQ("1", text("select tellpeerread from LumoMsgTable where msgid='s0';"));
    EXPECT_EQ("5", text("select msgstate from LumoMsgTable where msgid='s1';")) << "still failed";
    EXPECT_EQ("0", text("select tellpeerread from LumoMsgTable where msgid='s1';"));
    EXPECT_EQ("1", text("select msgstate from LumoMsgTable where msgid='s2';"));
    EXPECT_TRUE(fileIsFree());
}

TEST_F(ImDbTest, UnreportedMessagesAndPeerRead)
{
    for (int i = 0; i < 3; ++i) {
        // Messages from the peer this time, so tellpeerread tells whether he has been told that
        // they were read.
        MsgInfo m = makeMsg("peer", "r" + std::to_string(i), stamp(i));
        m.fromuid = "peer";
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    std::string newest = "unchanged";
    bool found = false;
    // Hands out the id of the newest message not yet reported, here r2 at stamp(2).
    ASSERT_TRUE(store.HasUnreportedMsgs("peer", newest, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ("r2", newest);

    // Marks the messages before r2, which are r0 and r1, and leaves r2 itself unmarked.
    ASSERT_TRUE(store.SetPeerRead("peer", "r2"));
    EXPECT_EQ(2, count("select count(*) from LumoMsgTable where tellpeerread=1;"));
    EXPECT_EQ("0", text("select tellpeerread from LumoMsgTable where msgid='r2';"));

    // With an id that is not stored there is no date to compare with, so all three messages from
    // the peer are marked, r2 included.
    ASSERT_TRUE(store.SetPeerRead("peer", "not-stored"));
    EXPECT_EQ(3, count("select count(*) from LumoMsgTable where tellpeerread=1;"));

    // A stored message without a date marks every message from the peer too.
    MsgInfo undated = makeMsg("peer", "undated", "");
    undated.fromuid = "peer";
    ASSERT_TRUE(store.InsertMsg(&undated));
    ASSERT_TRUE(store.SetPeerRead("peer", "undated"));
    // The undated message is marked too, which makes the three from before and itself four.
    EXPECT_EQ(4, count("select count(*) from LumoMsgTable where tellpeerread=1;"));

    newest = "unchanged";
    ASSERT_TRUE(store.HasUnreportedMsgs("peer", newest, &found));
    // found was true from the first call and has to be written back to false, whereas the id is
    // left as the caller passed it when nothing is unreported.
    EXPECT_FALSE(found);
    EXPECT_EQ("unchanged", newest);
}

TEST_F(ImDbTest, FileStateByMode)
{
    MsgInfo m = makeMsg("peer", "f1", stamp(1), 34);
    ASSERT_TRUE(store.InsertMsg(&m));
    struct Case {
        int mode;
        std::string expect;  // fileup|filedown|filestore
    };
    // The cases build on one row, so their order matters. Mode 1 writes fileup and ignores the
    // path. Mode 2 writes filedown and the path and must keep the 7 from before; mode 3 with the
    // same values leaves the row equal.
    const Case cases[] = {{1, "7|0|"}, {2, "7|2|/home/x/下载/a.txt"}, {3, "7|2|/home/x/下载/a.txt"}};
    for (const Case& c : cases) {
        // The upload value differs from the download value, so a value written to the wrong column
        // would show.
        int value = c.mode == 1 ? 7 : 2;
        ASSERT_TRUE(store.UpdateFileState("peer", "f1", "/home/x/下载/a.txt", c.mode, value));
        EXPECT_EQ(c.expect, text("select fileup||'|'||filedown||'|'||filestore from LumoMsgTable;")) << c.mode;
    }
}

TEST_F(ImDbTest, CachedMessagesAreUnsentRowsOldestFirst)
{
    // a and b meet both conditions, cache 1 and msgstate 0. The other two miss one each: "sent"
    // has state 1 and "plain" has cache 0. "plain" is also the oldest and would come first if it
    // were let in.
    MsgInfo a = makeMsg("room", "a", stamp(3), 1, 1, 1);
    MsgInfo b = makeMsg("room", "b", stamp(1), 1, 1, 1);
    MsgInfo sent = makeMsg("room", "sent", stamp(2), 1, 1, 1);
    MsgInfo plain = makeMsg("room", "plain", stamp(0), 1, 1, 0);
    a.msgstate = b.msgstate = plain.msgstate = 0;
    sent.msgstate = 1;
    for (MsgInfo* m : {&a, &b, &sent, &plain})
        ASSERT_TRUE(store.InsertMsg(m));
    std::list<MsgInfo> out(1);
    ASSERT_TRUE(store.SelectCachedMsgs("room", out));
    // The element the list started with plus a and b, as the call appends.
    ASSERT_EQ(3u, out.size());
    out.pop_front();
    // b at stamp(1) precedes a at stamp(3): oldest first, the opposite of the room page.
    EXPECT_EQ("b", out.front().msgid);
    EXPECT_EQ("a", out.back().msgid);
    EXPECT_EQ("2014-09-01 00:00:01", out.front().msgdate);
    EXPECT_EQ("body of b", out.front().msgdata);
}

TEST_F(ImDbTest, MarkingARoomReadReachesEveryKindOfUnreadRowOfThatRoomOnly)
{
    // (msgid, isread as stored; -1 for NULL)
    const struct {
        const char* msgid;
        int isread;
    } rows[] = {{"unread", 0}, {"read", 1}, {"two", 2}, {"none", -1}, {"negative", -3}};
    int n = 0;
    for (const auto& row : rows) {
        // Negative markers are first inserted as 0, since the int in MsgInfo cannot express NULL.
        // The update below then puts NULL or -3 straight into the file.
        MsgInfo m = makeMsg("room", row.msgid, stamp(++n), 0, row.isread < 0 ? 0 : row.isread);
        ASSERT_TRUE(store.InsertMsg(&m));
        if (row.isread < 0) {
            const std::string value = row.isread == -1 ? "NULL" : std::to_string(row.isread);
            raw().execute("update LumoMsgTable set isread = " + value + " where msgid = '" + row.msgid + "';");
        }
    }
    MsgInfo other = makeMsg("other", "o1", stamp(9));
    ASSERT_TRUE(store.InsertMsg(&other));

    // A condition of isread = 0 would miss 2, NULL and -3, and isread <> 1 would still miss NULL,
    // because SQL does not count a comparison with NULL as true. All five rows must end at 1.
    EXPECT_TRUE(store.SetRoomRead("room"));
    for (const auto& row : rows)
        EXPECT_EQ(1, count(std::string("select isread from LumoMsgTable where msgid = '") + row.msgid + "';"))
            << row.msgid;
    // The other room's message was stored unread and must still be so.
    EXPECT_EQ(0, count("select isread from LumoMsgTable where msgid = 'o1';"));
}
