// im.db conversations: chat saves, room traffic, pages, pins and deletion.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "ImDbFixture.h"

using namespace imdbtest;
namespace fs = std::filesystem;

namespace {

RoomInfo conversation(const std::string& peer, const std::string& msgid, int n, int type = 0)
{
    RoomInfo room = makeRoom(peer, 2, stamp(n));
    room.roomheadappear = "/head/" + peer + ".png";
    room.lastmsg = makeMsg(peer, msgid, stamp(n), type);
    return room;
}

}  // namespace

TEST_F(ImDbTest, SaveSingleChatMsgReceivedAndOwn)
{
    // Received message from a new peer: row, conversation in state 2, unread 1.
    RoomInfo room = conversation("peer", "in1", 1);
    ReceivedSave outcome = ReceivedSave::Duplicate;
    ASSERT_TRUE(store.SaveSingleChatMsg(room, &outcome));
    EXPECT_EQ(ReceivedSave::Stored, outcome);
    EXPECT_EQ(1, room.unread);
    EXPECT_EQ("2", text("select roomstate from LumoRoom where roomid='peer';"));
    EXPECT_EQ(1, count("select unread from LumoRoom where roomid='peer';"));

    // The same id again: duplicate, nothing changes.
    RoomInfo again = conversation("peer", "in1", 9);
    again.lastmsg.delay = 1;
    outcome = ReceivedSave::Stored;
    ASSERT_TRUE(store.SaveSingleChatMsg(again, &outcome));
    EXPECT_EQ(ReceivedSave::Duplicate, outcome);
    EXPECT_EQ(stamp(9), again.roomdate);  // given back as it came
    EXPECT_EQ(stamp(1), text("select roomdate from LumoRoom where roomid='peer';"));

    // A second received one for the stored conversation: date, unread and head
    // change; name and state stay.
    ASSERT_TRUE(store.UpdateRoomName("peer", "老王"));
    RoomInfo second = conversation("peer", "in2", 2);
    second.roomheadappear = "/head/new.png";
    second.roomname = "ignored";
    ASSERT_TRUE(store.SaveSingleChatMsg(second, &outcome));
    EXPECT_EQ(2, second.unread);
    EXPECT_EQ(stamp(2) + "|2|/head/new.png|老王|2",
              text("select roomdate||'|'||unread||'|'||roomheadappear||'|'||roomname||'|'||roomstate from "
                   "LumoRoom where roomid='peer';"));

    // Own message: everything in the conversation becomes read.
    RoomInfo own = conversation("peer", "out1", 3);
    ASSERT_TRUE(store.SaveOwnSingleChatMsg(own));
    EXPECT_EQ(0, own.unread);
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where roomid='peer' and isread=0;"));
    EXPECT_EQ(0, count("select unread from LumoRoom where roomid='peer';"));

    // Own file offer (type 33) to a new peer: no message row, conversation made.
    RoomInfo offer = conversation("other", "file1", 4, 33);
    ASSERT_TRUE(store.SaveOwnSingleChatMsg(offer));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where msgid='file1';"));
    EXPECT_EQ(1, count("select count(*) from LumoRoom where roomid='other';"));
    EXPECT_TRUE(fileIsFree());
}

TEST_F(ImDbTest, SaveRoomChatMsgResults)
{
    RoomInfo known = makeRoom("known", 3);
    known.roomname = "存储的名字";
    ASSERT_TRUE(store.InsertRoom(known));
    RoomUserInfo member = makeUser("known", "alice", "Alice", "alice");
    ASSERT_TRUE(store.InsertRoomUser(member));

    struct Case {
        std::string roomid;
        std::string sender;
        ReceivedSave expectOutcome;
        RoomState expectState;
    };
    const Case cases[] = {
        {"unknown", "bob", ReceivedSave::RoomAdded, RoomState::FirstSeen},
        {"known", "bob", ReceivedSave::SenderUnknown, RoomState::SenderUnlisted},
        {"known", "alice", ReceivedSave::Stored, RoomState::Active},
    };
    int n = 0;
    for (const Case& c : cases) {
        RoomInfo room = makeRoom(c.roomid, 3, stamp(n));
        room.roomname = "proposed";
        room.unread = 42;
        const int i = n++;
        room.lastmsg = makeMsg(c.roomid, "rm" + std::to_string(i), stamp(n), 1);
        room.member.uid = c.sender;
        ReceivedSave outcome = ReceivedSave::Duplicate;
        ASSERT_TRUE(store.SaveRoomChatMsg(room, &outcome));
        EXPECT_EQ(c.expectOutcome, outcome) << c.roomid << "/" << c.sender;
        EXPECT_EQ(c.expectState, room.roomstate);
        EXPECT_EQ(std::to_string(RoomStateNumber(c.expectState)),
                  text("select roomstate from LumoRoom where roomid='" + c.roomid + "';"));
        if (c.roomid == "known") {
            EXPECT_EQ("存储的名字", room.roomname);
            EXPECT_EQ(n - 1, room.unread);  // this room's unread messages so far
        } else {
            EXPECT_EQ(42, room.unread);  // an unknown room keeps the caller's count
            EXPECT_EQ(42, count("select unread from LumoRoom where roomid='unknown';"));
        }
    }
    EXPECT_EQ(3, count("select count(*) from LumoMsgTable;"));

    // A duplicate stores nothing and leaves the room as it was.
    RoomInfo room = makeRoom("known", 3);
    room.lastmsg = makeMsg("known", "rm2", stamp(50), 1);
    room.unread = 42;
    ReceivedSave outcome = ReceivedSave::Stored;
    ASSERT_TRUE(store.SaveRoomChatMsg(room, &outcome));
    EXPECT_EQ(ReceivedSave::Duplicate, outcome);
    EXPECT_EQ(42, room.unread);
    EXPECT_EQ(3, count("select count(*) from LumoMsgTable;"));
    EXPECT_TRUE(fileIsFree());
}

TEST_F(ImDbTest, RoomsWithLastMsgAndPages)
{
    for (int i = 0; i < 45; ++i) {
        RoomInfo r = makeRoom("room" + std::to_string(i), i % 3 == 0 ? 3 : 2, stamp(i));
        ASSERT_TRUE(store.InsertRoom(r));
    }
    MsgInfo older = makeMsg("room1", "older", stamp(1));
    MsgInfo newest = makeMsg("room1", "newest", stamp(2), 2);
    ASSERT_TRUE(store.InsertMsg(&older));
    ASSERT_TRUE(store.InsertMsg(&newest));

    std::list<RoomInfo> rooms;
    ASSERT_TRUE(store.SelectRoomsWithLastMsg(rooms));
    ASSERT_EQ(45u, rooms.size());
    for (const RoomInfo& r : rooms) {
        if (r.roomid == "room1") {
            EXPECT_EQ("newest", r.lastmsg.msgid);
            EXPECT_EQ("[图片]", r.lastmsg.msgdata);
        } else {
            EXPECT_EQ(-1, r.lastmsg.msgtype) << r.roomid;
        }
    }

    std::list<RoomInfo> page;
    ASSERT_TRUE(store.SelectRoomPage(&page, 0, 20, 2, ""));
    ASSERT_EQ(20u, page.size());
    EXPECT_EQ("room24", page.front().roomid);  // rows 21..40 of newest first
    EXPECT_EQ("room5", page.back().roomid);

    page.clear();
    ASSERT_TRUE(store.SelectRoomPage(&page, 3, 100, 1, ""));
    EXPECT_EQ(15u, page.size());
    page.clear();
    ASSERT_TRUE(store.SelectRoomPage(&page, 0, 100, 1, stamp(40)));
    EXPECT_EQ(4u, page.size());
    page.clear();
    ASSERT_TRUE(store.SelectRoomPage(&page, 3, 100, 1, stamp(40)));
    ASSERT_EQ(1u, page.size());
    EXPECT_EQ("room42", page.front().roomid);
}

// Read back at sign-in, a conversation's row carries the time of its newest
// message when that is later than the row's own: a message the user sent to
// a room stores no row time, and the list would show an older one.
TEST_F(ImDbTest, ARoomsRowIsReadBackWithItsNewestMessagesTime)
{
    const struct {
        const char* roomid;
        const char* rowDate;
        std::vector<std::pair<std::string, int>> msgs;  // msgdate, cache
        bool ownLast;                                   // the newest one sent by the user
        const char* shown;
    } cases[] = {
        {"sent-last", "00:00:10", {{"00:00:10", 0}, {"00:00:20", 0}}, true, "00:00:20"},
        {"row-newer", "00:00:30", {{"00:00:05", 0}}, false, "00:00:30"},
        {"no-messages", "00:00:07", {}, false, "00:00:07"},
        {"kept-operation", "00:00:10", {{"00:00:40", kCacheKeptOperation}}, true, "00:00:10"},
    };
    auto at = [](const std::string& hms) { return "2014-09-01T" + hms + ".000Z"; };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.InsertRoom(makeRoom(c.roomid, 3, at(c.rowDate))));
        for (size_t i = 0; i < c.msgs.size(); ++i) {
            MsgInfo m = makeMsg(c.roomid, std::string(c.roomid) + "-" + std::to_string(i), at(c.msgs[i].first), 0, 0,
                                c.msgs[i].second);
            if (c.ownLast && i + 1 == c.msgs.size())
                ASSERT_TRUE(store.SaveOwnMsg(&m));
            else
                ASSERT_TRUE(store.InsertMsg(&m));
        }
    }
    std::list<RoomInfo> rooms;
    ASSERT_TRUE(store.SelectRoomsWithLastMsg(rooms));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomid);
        const auto room =
            std::find_if(rooms.begin(), rooms.end(), [&](const RoomInfo& r) { return r.roomid == c.roomid; });
        ASSERT_NE(room, rooms.end());
        EXPECT_EQ(room->roomdate, at(c.shown));
    }
}

TEST_F(ImDbTest, MergeRoomByStoredState)
{
    struct Case {
        RoomState storedState;
        std::string reportedName;
        std::string expect;  // roomname|roomsrv|roomstate|updatedroomname after the merge
        int recordFlag;
    };
    const Case cases[] = {
        {RoomState::Created, "服务器名", "old|old@temp|2|0", 0},
        {RoomState::Created, "", "old|old@temp|2|0", 0},
        {RoomState::Active, "服务器名", "old|old@srv|2|0", 0},
        {RoomState::FirstSeen, "服务器名", "服务器名|old@srv|3|1", 1},
        {RoomState::Entered, "", "old|old@srv|6|0", 0},
        {RoomState::SenderUnlisted, "服务器名", "服务器名|old@srv|9|1", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "r" + std::to_string(n++);
        RoomInfo stored = makeRoom(id, 3);
        stored.roomname = "old";
        stored.roomsrv = c.storedState == RoomState::Created ? "old@temp" : "old@srv";
        stored.roomstate = c.storedState;
        ASSERT_TRUE(store.InsertRoom(stored));
        RoomInfo reported = makeRoom(id, 3);
        reported.roomname = c.reportedName;
        reported.roomsrv = "old@temp";
        reported.roomstate = RoomState::None;
        ASSERT_TRUE(store.MergeRoom(reported));
        std::string expect = c.expect;
        EXPECT_EQ(expect, text("select roomname||'|'||roomsrv||'|'||roomstate||'|'||updatedroomname from LumoRoom "
                               "where roomid='" +
                               id + "';"))
            << RoomStateNumber(c.storedState) << " " << c.reportedName;
        EXPECT_EQ(c.recordFlag, reported.updatedroomname);
    }
    // Unknown room: inserted as reported.
    RoomInfo fresh = makeRoom("fresh", 3);
    fresh.roomsrv = "fresh@srv";
    ASSERT_TRUE(store.MergeRoom(fresh));
    EXPECT_EQ("fresh@srv|3|", text("select roomsrv||'|'||roomtype||'|'||roomheadappear from LumoRoom where "
                                   "roomid='fresh';"));
}

TEST_F(ImDbTest, SaveMsgToRoomForBulletins)
{
    RoomInfo board = makeRoom("bulletin7", 5);
    board.lastmsg = makeMsg("bulletin7", "b1", stamp(1), 13);
    ASSERT_TRUE(store.SaveMsgToRoom(board, board.lastmsg));
    EXPECT_EQ(1, board.unread);
    EXPECT_EQ(1, count("select unread from LumoRoom where roomid='bulletin7';"));

    board.unread = 77;
    ASSERT_TRUE(store.SaveMsgToRoom(board, board.lastmsg));  // duplicate
    EXPECT_EQ(77, board.unread);
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable;"));

    RoomInfo file = makeRoom("bulletin7", 5, stamp(5));
    file.roomname = "公告板";
    file.lastmsg = makeMsg("bulletin7", "f1", stamp(5), 44);
    ASSERT_TRUE(store.SaveMsgToRoom(file, file.lastmsg));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable where msgid='f1';"));
    EXPECT_EQ(1, file.unread);
    EXPECT_EQ("公告板|" + stamp(5), text("select roomname||'|'||roomdate from LumoRoom where roomid='bulletin7';"));

    ASSERT_TRUE(store.RenameRoom("bulletin7", "改名"));
    EXPECT_EQ("改名|1", text("select roomname||'|'||updatedroomname from LumoRoom;"));
    EXPECT_TRUE(store.RenameRoom("nowhere", "x"));
}

TEST_F(ImDbTest, PinsUpdatesAndStates)
{
    RoomInfo room = makeRoom("r1", 3);
    room.roomheadappear = "/head.png";
    room.unread = 4;
    room.hide = 1;
    room.nat = 1;
    room.updatedroomname = 1;
    ASSERT_TRUE(store.InsertRoom(room));

    ASSERT_TRUE(store.SetRoomTop("r1", 1, "2014-09-01T10:00:00.000Z"));
    EXPECT_EQ("1|2014-09-01T10:00:00.000Z", text("select ntop||'|'||topdate from LumoRoom;"));
    ASSERT_TRUE(store.SetRoomTop("r1", 0, "2014-09-02T10:00:00.000Z"));
    EXPECT_EQ("0|", text("select ntop||'|'||topdate from LumoRoom;"));

    RoomInfo changed = makeRoom("r1", 2);
    changed.roomname = "新";
    changed.roomstate = RoomState::Removed;
    ASSERT_TRUE(store.UpdateRoom("r1", changed));
    EXPECT_EQ("新|2|7|/head.png|4|1|1|1",
              text("select roomname||'|'||roomtype||'|'||roomstate||'|'||roomheadappear||'|'||unread||'|'||hide||'|'"
                   "||nat||'|'||updatedroomname from LumoRoom;"));

    ASSERT_TRUE(store.UpdateRoomState("r1", RoomState::Active));
    ASSERT_TRUE(store.UpdateRoomNat("r1", 0));
    EXPECT_EQ("2|0", text("select roomstate||'|'||nat from LumoRoom;"));

    std::list<RoomInfo> active;
    RoomInfo single = makeRoom("single", 2);
    single.roomstate = RoomState::Created;
    ASSERT_TRUE(store.InsertRoom(single));
    ASSERT_TRUE(store.UpdateRoomHeadAppear(raw(), 0, "r1", ""));
    ASSERT_TRUE(store.SelectActiveRooms(active, "/default.png"));
    ASSERT_EQ(2u, active.size());
    for (const RoomInfo& r : active)
        EXPECT_EQ(r.roomtype == 3 ? "/default.png" : "", r.roomheadappear) << r.roomid;
    EXPECT_EQ("", text("select roomheadappear from LumoRoom where roomid='r1';"));
}

TEST_F(ImDbTest, DeleteRoomAllHandsBackOnlyThatRoomsPictures)
{
    ASSERT_TRUE(store.InsertRoom(makeRoom("r1", 3)));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r1", "u1", "A", "a")));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r2", "u1", "A", "a")));
    const std::pair<const char*, int> msgs[] = {{"p1", 2}, {"p2", 5}, {"t1", 0}, {"v1", 6}};
    for (const auto& [id, type] : msgs) {
        MsgInfo m = makeMsg("r1", id, stamp(1), type);
        m.pictpath = std::string("/pict/") + id;
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    MsgInfo elsewhere = makeMsg("r2", "p3", stamp(1), 5);
    ASSERT_TRUE(store.InsertMsg(&elsewhere));

    std::list<MsgInfo> pictures(1);
    ASSERT_TRUE(store.DeleteRoomAll("r1", pictures));
    ASSERT_EQ(3u, pictures.size());
    pictures.pop_front();
    for (const MsgInfo& m : pictures) {
        EXPECT_EQ("r1", m.roomid);
        EXPECT_EQ("/pict/" + m.msgid, m.pictpath);
    }
    EXPECT_EQ(0, count("select count(*) from LumoRoom;"));
    EXPECT_EQ(1, count("select count(*) from LumoRoomUser;"));
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable;"));

    std::list<MsgInfo> none;
    EXPECT_TRUE(store.DeleteRoomAll("nowhere", none));
    EXPECT_TRUE(none.empty());
}

// Files on disk hold each state as its number: a state written and read
// back is the same, and its text is the number files have always had.
TEST_F(ImDbTest, RoomStatesAreStoredAsTheirNumbers)
{
    const std::pair<RoomState, const char*> cases[] = {
        {RoomState::None, "0"},           {RoomState::Created, "1"}, {RoomState::Active, "2"},
        {RoomState::FirstSeen, "3"},      {RoomState::Entered, "6"}, {RoomState::Removed, "7"},
        {RoomState::SenderUnlisted, "9"},
    };
    for (const auto& [state, stored] : cases) {
        SCOPED_TRACE(stored);
        RoomInfo room = makeRoom("r1", 3);
        room.roomstate = state;
        ASSERT_TRUE(store.InsertRoom(room));
        EXPECT_EQ(stored, text("select roomstate from LumoRoom where roomid='r1';"));
        RoomInfo read;
        ASSERT_TRUE(store.SelectRoom("r1", read));
        EXPECT_EQ(state, read.roomstate);
        ASSERT_TRUE(store.UpdateRoomState("r1", RoomState::Active));
        EXPECT_EQ("2", text("select roomstate from LumoRoom where roomid='r1';"));
        ASSERT_TRUE(store.UpdateRoomState("r1", state));
        EXPECT_EQ(stored, text("select roomstate from LumoRoom where roomid='r1';"));
        ASSERT_TRUE(store.DeleteRoom("r1"));
    }
    // A number no state names, as an older file may hold, reads as itself.
    raw().execute("insert into LumoRoom(roomid,roomstate) values('odd','8');");
    RoomInfo odd;
    ASSERT_TRUE(store.SelectRoom("odd", odd));
    EXPECT_EQ(8, RoomStateNumber(odd.roomstate));
}

TEST_F(ImDbTest, InsertRoomWithUsersKeepsAStoredRow)
{
    RoomInfo stored = makeRoom("r1", 3);
    stored.roomname = "stored";
    ASSERT_TRUE(store.InsertRoom(stored));
    RoomInfo created = makeRoom("r1", 3);
    created.roomname = "created";
    created.roomstate = RoomState::Created;
    std::list<RoomUserInfo> users = {makeUser("r1", "u1", "A", "a"), makeUser("r1", "u2", "B", "b")};
    ASSERT_TRUE(store.InsertRoomWithUsers(created, users));
    EXPECT_EQ("stored", text("select roomname from LumoRoom;"));
    EXPECT_EQ(2, count("select count(*) from LumoRoomUser where roomid='r1';"));

    // A member list that cannot be stored whole is not stored at all, and the
    // transaction it opened is ended.
    RoomInfo other = makeRoom("r2", 3);
    std::list<RoomUserInfo> twice = {makeUser("r2", "u1", "A", "a"), makeUser("r2", "u2", "B", "b"),
                                     makeUser("r2", "u1", "A", "a")};
    EXPECT_FALSE(store.InsertRoomWithUsers(other, twice));
    EXPECT_EQ(1, count("select count(*) from LumoRoom where roomid='r2';"));
    EXPECT_EQ(0, count("select count(*) from LumoRoomUser where roomid='r2';"));
    EXPECT_TRUE(fileIsFree());
}

// Files named by messages go only when they lie in the account's folder.
TEST_F(ImDbTest, DeleteRoomWithFilesRemovesOnlyAccountFiles)
{
    const std::string pictures = accountFolder() + "/image";
    fs::create_directories(pictures);
    std::string docs;
    getMyDocumentsPath(docs);
    const std::string outside = docs + "/outside.jpg";
    const std::string besideAccount = docs + "/Lumo/outside.jpg";
    auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };

    const std::string pict = pictures + "/a_12345.jpg";
    const std::string thumb = pictures + "/a_small.jpg";
    const std::string received = pictures + "/b_small.png";  // thumbnail name equals itself
    const std::string voice = pictures + "/v.amr";
    const std::string sneaky = pictures + "/../../outside.jpg";  // names besideAccount
    for (const std::string& f : {pict, thumb, received, voice, outside, besideAccount})
        touch(f);

    ASSERT_TRUE(store.InsertRoom(makeRoom("r1", 3)));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r1", "u1", "A", "a")));
    struct Row {
        const char* id;
        int type;
        std::string pictpath;
        std::string voicepath;
    };
    const Row rows[] = {
        {"p1", 2, pict, ""},
        {"p2", 5, received, ""},
        {"p3", 5, outside, ""},
        {"p4", 2, sneaky, ""},
        {"p5", 5, pictures + "/c_1.j", ""},  // too short after '_' for a thumbnail name
        {"v1", 3, "", voice},
        {"v2", 6, "", ""},
    };
    for (const Row& r : rows) {
        MsgInfo m = makeMsg("r1", r.id, stamp(1), r.type);
        m.pictpath = r.pictpath;
        m.voicepath = r.voicepath;
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    // 250 more plain rows: the walk reads pages of 100, 100 and 57.
    for (int i = 0; i < 250; ++i) {
        MsgInfo m = makeMsg("r1", "t" + std::to_string(i), stamp(i));
        ASSERT_TRUE(store.InsertMsg(&m));
    }

    ASSERT_TRUE(store.DeleteRoomWithFiles("r1"));
    EXPECT_FALSE(fs::exists(pict));
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_FALSE(fs::exists(received));
    EXPECT_FALSE(fs::exists(voice));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(besideAccount));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable;"));
    EXPECT_EQ(0, count("select count(*) from LumoRoomUser;"));
    EXPECT_EQ(0, count("select count(*) from LumoRoom;"));
}

// The room-row helpers on their own: an insert never overwrites a stored row,
// and a look-up whose query fails reads as "no row".
TEST_F(ImDbTest, RoomRowHelpersKeepStoredRowsAndReadFailuresAsMissing)
{
    CppSQLite3DB& db = raw();
    RoomInfo first = makeRoom("r1", 3);
    first.roomname = "产品组";
    ASSERT_TRUE(store.AddRoom(db, 0, first));
    RoomInfo second = makeRoom("r1", 2, stamp(9));
    second.roomname = "other";
    EXPECT_FALSE(store.AddRoom(db, 0, second));

    RoomInfo loaded;
    std::string name = "before";
    ASSERT_TRUE(store.LoadRoom(db, 0, "r1", &name, loaded));
    EXPECT_EQ("产品组", name);
    EXPECT_EQ(3, loaded.roomtype);
    EXPECT_EQ(first.roomdate, loaded.roomdate);

    ASSERT_TRUE(store.SetRoomName(db, 0, "r1", "研发 'A' 组"));
    ASSERT_TRUE(store.LoadRoom(db, 0, "r1", &name, loaded));
    EXPECT_EQ("研发 'A' 组", name);

    bool exists = true;
    ASSERT_TRUE(store.HasRoom(db, 0, "nowhere", &exists));
    EXPECT_FALSE(exists);
    exists = false;
    ASSERT_TRUE(store.HasRoom(db, 0, "r1", &exists));
    EXPECT_TRUE(exists);

    // With the table gone the query fails: false, and the flag says no row.
    db.execute("alter table LumoRoom rename to LumoRoomAway;");
    exists = true;
    EXPECT_FALSE(store.HasRoom(db, 0, "r1", &exists));
    EXPECT_FALSE(exists);
    db.execute("alter table LumoRoomAway rename to LumoRoom;");
    ASSERT_TRUE(store.HasRoom(db, 0, "r1", &exists));
    EXPECT_TRUE(exists);
}

// The two add-or-refresh operations: a missing row is added from the record,
// a stored one only gets its date and unread count (and a name when it has none).
TEST_F(ImDbTest, AddOrTouchAndAddOrRefreshRoom)
{
    MsgInfo unread = makeMsg("r1", "u1", stamp(1));
    MsgInfo notice = makeMsg("r1", "n1", stamp(2), -2);
    for (MsgInfo* m : {&unread, &notice})
        ASSERT_TRUE(store.InsertMsg(m));

    RoomInfo room = makeRoom("r1", 3, stamp(5));
    room.unread = 7;
    int outcome = 0;
    ASSERT_TRUE(store.AddOrTouchRoom(room, &outcome));
    EXPECT_EQ(2, outcome);
    EXPECT_EQ(stamp(5) + "|7|name of r1",
              text("select roomdate||'|'||unread||'|'||roomname from LumoRoom where roomid='r1';"));
    RoomInfo touched = makeRoom("r1", 3, stamp(6));
    touched.roomname = "ignored";
    ASSERT_TRUE(store.AddOrTouchRoom(touched, &outcome));
    EXPECT_EQ(1, outcome);
    EXPECT_EQ(stamp(6) + "|0|name of r1",
              text("select roomdate||'|'||unread||'|'||roomname from LumoRoom where roomid='r1';"));

    // Refresh: the stored row gets the shown unread count (the notice left
    // out); its name is kept while it has one, filled in when it is empty.
    RoomInfo refresh = makeRoom("r1", 3, stamp(7));
    ASSERT_TRUE(store.AddOrRefreshRoom("r1", "proposed", refresh));
    EXPECT_EQ(1, refresh.unread);
    EXPECT_EQ(stamp(7) + "|1|name of r1",
              text("select roomdate||'|'||unread||'|'||roomname from LumoRoom where roomid='r1';"));
    ASSERT_TRUE(store.UpdateRoomName("r1", ""));
    ASSERT_TRUE(store.AddOrRefreshRoom("r1", "proposed", refresh));
    EXPECT_EQ("proposed", text("select roomname from LumoRoom where roomid='r1';"));

    RoomInfo fresh = makeRoom("r2", 3, stamp(8));
    fresh.unread = 9;
    ASSERT_TRUE(store.AddOrRefreshRoom("r2", "unused", fresh));
    EXPECT_EQ(0, fresh.unread);
    EXPECT_EQ(stamp(8) + "|0|name of r2",
              text("select roomdate||'|'||unread||'|'||roomname from LumoRoom where roomid='r2';"));
}

TEST_F(ImDbTest, TheRoomsOfAMemberAreEachListedOnce)
{
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r1", "u1", "A", "a")));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r1", "u2", "B", "b")));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r2", "u1", "A", "a")));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("r3", "u2", "B", "b")));
    const struct {
        const char* uid;
        std::set<std::string> rooms;
    } cases[] = {{"u1", {"r1", "r2"}}, {"u2", {"r1", "r3"}}, {"u9", {}}};
    for (const auto& c : cases) {
        std::list<std::string> found;
        ASSERT_TRUE(store.SelectRoomsOfMember(c.uid, found));
        EXPECT_EQ(found.size(), c.rooms.size()) << c.uid;
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.rooms) << c.uid;
    }
}
