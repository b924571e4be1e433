// Received one-to-one messages saved as a batch: the file ends exactly as
// single saves of the same messages leave it, and a refused step writes
// nothing.

#include <vector>

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

const std::string kSingleAccount = "13800138001";

// Every row of the message tables, in a fixed order.
std::string contents(const std::string& path)
{
    CppSQLite3DB db;
    db.open(path);
    std::string all;
    for (const char* sql :
         {"select * from LumoRoom order by roomid;", "select * from LumoRoomUser order by roomid,jid;",
          "select * from LumoMsgTable order by msgid;", "select * from LumoRoomMsgCount order by roomid;"}) {
        for (CppSQLite3Query q = db.query(sql); !q.atEnd(); q.next()) {
            for (int i = 0; i < q.columnCount(); ++i)
                all += std::string(q.getText(i, "<null>")) + "|";
            all += "\n";
        }
        all += "--\n";
    }
    return all;
}

RoomInfo received(const std::string& peer, const std::string& msgid, int n, int isread = 0)
{
    RoomInfo room = makeRoom(peer, 2, stamp(n));
    room.roomname = "name of " + peer + " at " + std::to_string(n);
    room.roomheadappear = "/heads/" + peer + "-" + std::to_string(n) + ".png";
    room.lastmsg = makeMsg(peer, msgid, stamp(n), 0, isread);
    room.lastmsg.delay = n % 2;
    return room;
}

// Stored before the burst in both files: a known conversation with history
// and a message of another conversation whose id a peer reuses.
void seed(CSImDB& db)
{
    RoomInfo known = received("known", "k0", 1);
    RoomUserInfo member;
    int dup = 0;
    ASSERT_TRUE(db.SaveSingleChatMsg(known, member, nullptr, nullptr, 0, &dup));
    RoomInfo elsewhere = received("other", "reused", 2);
    ASSERT_TRUE(db.SaveSingleChatMsg(elsewhere, member, nullptr, nullptr, 0, &dup));
}

std::vector<RoomInfo> burst()
{
    return {
        received("known", "k1", 10),      // known conversation
        received("fresh", "f1", 11),      // new conversation, first message
        received("known", "k0", 12),      // stored before: duplicate
        received("fresh", "f2", 13, 1),   // read already (receipt sent)
        received("known", "reused", 14),  // id stored in another conversation
        received("fresh", "f1", 15),      // again within the batch: duplicate
        received("lone", "l1", 16),       // new conversation, one message
        received("known", "k2", 17),
    };
}

}  // namespace

TEST_F(ImDbTest, ReceivedBatchLeavesTheFileAsSingleSavesDo)
{
    CSImDB single;
    ASSERT_TRUE(single.Init(kSingleAccount));
    seed(single);
    seed(store);

    std::vector<RoomInfo> one = burst();
    std::vector<int> singleDuplicates;
    for (RoomInfo& room : one) {
        RoomUserInfo member;
        int dup = 0;
        ASSERT_TRUE(single.SaveSingleChatMsg(room, member, nullptr, nullptr, room.lastmsg.delay, &dup));
        singleDuplicates.push_back(dup);
    }

    std::vector<RoomInfo> batch = burst();
    std::vector<int> duplicates;
    ASSERT_TRUE(store.SaveReceivedSingleChatMsgs(batch, duplicates));

    EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0}), duplicates);
    EXPECT_EQ(singleDuplicates, duplicates);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!duplicates[i]) {
            EXPECT_EQ(one[i].unread, batch[i].unread) << batch[i].lastmsg.msgid;
        }
    }
    EXPECT_EQ(contents(dbPath(kSingleAccount)), contents(dbPath()));
    // The conversation row carries its last message's values.
    EXPECT_EQ(stamp(17) + "|/heads/known-17.png|3",
              text("select roomdate||'|'||roomheadappear||'|'||unread from LumoRoom where roomid='known';"));
}

namespace {

// Triggers that refuse one step of a batch: the insert of the message with
// the given id, the insert of a room row, the update of a room row.
std::vector<std::string> refusalsOf(const std::string& msgid)
{
    const std::string abort = " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;";
    return {
        "CREATE TRIGGER refused BEFORE INSERT ON LumoMsgTable WHEN new.msgid='" + msgid + "'" + abort,
        "CREATE TRIGGER refused BEFORE INSERT ON LumoRoom" + abort,
        "CREATE TRIGGER refused BEFORE UPDATE ON LumoRoom" + abort,
    };
}

}  // namespace

// A step refused half-way: false, nothing written, nothing marked; the same
// batch goes through once the fault is gone.
TEST_F(ImDbTest, ReceivedBatchWritesNothingWhenAStepFails)
{
    seed(store);
    const std::string before = contents(dbPath());
    for (const std::string& refusal : refusalsOf("k2")) {
        SCOPED_TRACE(refusal);
        raw().execute(refusal);
        std::vector<RoomInfo> batch = burst();
        std::vector<int> duplicates{7};
        EXPECT_FALSE(store.SaveReceivedSingleChatMsgs(batch, duplicates));
        EXPECT_EQ(std::vector<int>(batch.size(), 0), duplicates);
        EXPECT_EQ(before, contents(dbPath()));
        EXPECT_TRUE(fileIsFree());
        raw().execute("DROP TRIGGER refused;");
    }
    std::vector<RoomInfo> batch = burst();
    std::vector<int> duplicates;
    ASSERT_TRUE(store.SaveReceivedSingleChatMsgs(batch, duplicates));
    // The two seeded and the five new ones.
    EXPECT_EQ(7, count("select count(*) from LumoMsgTable;"));
}

namespace {

const std::string kRoomSingleAccount = "13800138002";

RoomInfo receivedInRoom(const std::string& roomid, const std::string& sender, const std::string& msgid, int n,
                        int isread = 0)
{
    RoomInfo room = makeRoom(roomid, 1, stamp(n));
    room.roomname = "proposed " + roomid + " " + std::to_string(n);
    room.roomsrv = roomid + "@conference.im.example";
    room.member = makeUser(roomid, sender, "user" + sender, "py");
    room.nat = n % 3 == 0 ? 1 : 0;
    room.lastmsg = makeMsg(roomid, msgid, stamp(n), MSG_ROOM_TEXT, isread);
    room.lastmsg.isroomchat = 1;
    room.lastmsg.fromuid = sender;
    room.lastmsg.nat = n % 2;
    room.lastmsg.delay = 1;
    return room;
}

// Before the burst in both files: a room whose sender has a member row, a
// room without one for its sender, and a message of the first room whose id
// a message of the other reuses.
void seedRooms(CSImDB& db)
{
    for (const char* roomid : {"team", "quiet"}) {
        RoomInfo room = makeRoom(roomid, 1, stamp(1));
        room.roomstate = 2;
        ASSERT_TRUE(db.InsertRoom(room));
    }
    ASSERT_TRUE(db.InsertRoomUser(makeUser("team", "2002", "user2002", "u")));
    ASSERT_TRUE(db.InsertRoomUser(makeUser("quiet", "4004", "user4004", "u")));
    RoomInfo first = receivedInRoom("team", "2002", "t0", 2);
    int result = 0;
    int dup = 0;
    ASSERT_TRUE(db.SaveRoomChatMsg(first, &result, &dup));
    ASSERT_EQ(1, result);
}

std::vector<RoomInfo> roomBurst()
{
    return {
        receivedInRoom("team", "2002", "t1", 10),     // known room and sender
        receivedInRoom("fresh", "2002", "f1", 11),    // unknown room: added
        receivedInRoom("fresh", "2002", "f2", 12),    // then known, without the sender's row
        receivedInRoom("team", "2002", "t0", 13),     // stored before: duplicate
        receivedInRoom("quiet", "3003", "q1", 14),    // sender without a member row
        receivedInRoom("quiet", "4004", "t1", 15),    // id stored in another room
        receivedInRoom("team", "2002", "t2", 16, 1),  // read already
        receivedInRoom("team", "2002", "t1", 17),     // again within the batch: duplicate
        receivedInRoom("quiet", "4004", "q2", 18),    // the room's last: a member again
        receivedInRoom("team", "3003", "t3", 19),     // the room's last: a sender without a row
    };
}

}  // namespace

TEST_F(ImDbTest, ReceivedRoomBatchLeavesTheFileAsSingleSavesDo)
{
    CSImDB single;
    ASSERT_TRUE(single.Init(kRoomSingleAccount));
    seedRooms(single);
    seedRooms(store);

    std::vector<RoomInfo> one = roomBurst();
    std::vector<int> singleResults;
    std::vector<int> singleDuplicates;
    for (RoomInfo& room : one) {
        int result = 0;
        int dup = 0;
        ASSERT_TRUE(single.SaveRoomChatMsg(room, &result, &dup));
        singleResults.push_back(result);
        singleDuplicates.push_back(dup);
    }

    std::vector<RoomInfo> batch = roomBurst();
    std::vector<int> results;
    std::vector<int> duplicates;
    ASSERT_TRUE(store.SaveReceivedRoomChatMsgs(batch, results, duplicates));

    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0}), duplicates);
    EXPECT_EQ((std::vector<int>{1, -1, -2, 0, -2, 1, 1, 0, 1, -2}), results);
    EXPECT_EQ(singleDuplicates, duplicates);
    EXPECT_EQ(singleResults, results);
    for (size_t i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(batch[i].lastmsg.msgid);
        EXPECT_EQ(one[i].unread, batch[i].unread);
        EXPECT_EQ(one[i].roomname, batch[i].roomname);
        EXPECT_EQ(one[i].roomstate, batch[i].roomstate);
    }
    EXPECT_EQ(contents(dbPath(kRoomSingleAccount)), contents(dbPath()));
}

// A refused step: false, nothing written and nothing given back; the same
// batch goes through once the fault is gone.
TEST_F(ImDbTest, ReceivedRoomBatchWritesNothingWhenAStepFails)
{
    seedRooms(store);
    const std::string before = contents(dbPath());
    for (const std::string& refusal : refusalsOf("t3")) {
        SCOPED_TRACE(refusal);
        raw().execute(refusal);
        std::vector<RoomInfo> batch = roomBurst();
        const std::vector<RoomInfo> unchanged = roomBurst();
        std::vector<int> results{7};
        std::vector<int> duplicates{7};
        EXPECT_FALSE(store.SaveReceivedRoomChatMsgs(batch, results, duplicates));
        EXPECT_EQ(std::vector<int>(batch.size(), 0), duplicates);
        EXPECT_EQ(std::vector<int>(batch.size(), 0), results);
        for (size_t i = 0; i < batch.size(); ++i)
            EXPECT_EQ(unchanged[i].roomname + "|" + std::to_string(unchanged[i].unread),
                      batch[i].roomname + "|" + std::to_string(batch[i].unread));
        EXPECT_EQ(before, contents(dbPath()));
        EXPECT_TRUE(fileIsFree());
        raw().execute("DROP TRIGGER refused;");
    }
    std::vector<RoomInfo> batch = roomBurst();
    std::vector<int> results;
    std::vector<int> duplicates;
    ASSERT_TRUE(store.SaveReceivedRoomChatMsgs(batch, results, duplicates));
    // The seeded one and the seven new ones.
    EXPECT_EQ(8, count("select count(*) from LumoMsgTable;"));
}
