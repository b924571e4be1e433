// Received messages saved as a batch and one by one: the same outcome for
// each message, the same records given back and the same file, for every
// kind of sequence a burst brings; a refused step writes nothing.

#include <vector>

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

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

// The account's own text sent from another device: it comes back read.
RoomInfo echoed(const std::string& peer, const std::string& msgid, int n)
{
    RoomInfo room = received(peer, msgid, n, 1);
    room.lastmsg.isecho = true;
    room.lastmsg.fromuid = "me";
    room.lastmsg.touid = peer;
    return room;
}

// A file offer the account sent: the conversation moves, no history row.
RoomInfo fileOffered(const std::string& peer, const std::string& msgid, int n)
{
    RoomInfo room = received(peer, msgid, n);
    room.lastmsg.msgtype = MSG_SINGLE_FILE_SENT;
    return room;
}

RoomInfo receivedInRoom(const std::string& roomid, const std::string& sender, const std::string& msgid, int n,
                        int isread = 0)
{
    RoomInfo room = makeRoom(roomid, 1, stamp(n));
    room.roomname = "proposed " + roomid + " " + std::to_string(n);
    room.roomsrv = roomid + "@conference.im.example";
    room.member = makeUser(roomid, sender, "user" + sender, "py");
    room.nat = n % 3 == 0 ? 1 : 0;
    room.unread = 40 + n;  // what an unknown room is added with
    room.lastmsg = makeMsg(roomid, msgid, stamp(n), MSG_ROOM_TEXT, isread);
    room.lastmsg.isroomchat = 1;
    room.lastmsg.fromuid = sender;
    room.lastmsg.nat = n % 2;
    room.lastmsg.delay = 1;
    return room;
}

// Stored before every sequence: a known conversation with history, a message
// of another conversation whose id a peer reuses, a room whose sender 2002
// has a member row (with a message, t0), a room "quiet" that lists only
// 4004.
void seed(CSImDB& db)
{
    RoomInfo known = received("known", "k0", 1);
    ReceivedSave saved = ReceivedSave::Duplicate;
    ASSERT_TRUE(db.SaveSingleChatMsg(known, &saved));
    RoomInfo elsewhere = received("other", "reused", 2);
    ASSERT_TRUE(db.SaveSingleChatMsg(elsewhere, &saved));
    for (const char* roomid : {"team", "quiet"}) {
        RoomInfo room = makeRoom(roomid, 1, stamp(1));
        room.roomstate = RoomState::Active;
        ASSERT_TRUE(db.InsertRoom(room));
    }
    ASSERT_TRUE(db.InsertRoomUser(makeUser("team", "2002", "user2002", "u")));
    ASSERT_TRUE(db.InsertRoomUser(makeUser("quiet", "4004", "user4004", "u")));
    RoomInfo first = receivedInRoom("team", "2002", "t0", 2);
    ReceivedSave outcome = ReceivedSave::Duplicate;
    ASSERT_TRUE(db.SaveRoomChatMsg(first, &outcome));
    ASSERT_EQ(ReceivedSave::Stored, outcome);
}

constexpr ReceivedSave kDup = ReceivedSave::Duplicate;
constexpr ReceivedSave kStored = ReceivedSave::Stored;
constexpr ReceivedSave kNoSender = ReceivedSave::SenderUnknown;
constexpr ReceivedSave kAdded = ReceivedSave::RoomAdded;

struct Sequence {
    const char* name;
    bool roomChat;
    std::vector<RoomInfo> msgs;
    std::vector<ReceivedSave> outcomes;
};

std::vector<Sequence> sequences()
{
    return {
        {"one-to-one burst",
         false,
         {
             received("known", "k1", 10),      // known conversation
             received("fresh", "f1", 11),      // new conversation, first message
             received("known", "k0", 12),      // stored before: duplicate
             received("fresh", "f2", 13, 1),   // read already (receipt sent)
             received("known", "reused", 14),  // id stored in another conversation
             received("fresh", "f1", 15),      // again within the batch: duplicate
             received("lone", "l1", 16),       // new conversation, one message
             received("known", "k2", 17),
         },
         {kStored, kStored, kDup, kStored, kStored, kDup, kStored, kStored}},
        {"own texts from another device and a file offer",
         false,
         {
             echoed("known", "e1", 10),     // own: read, not counted
             received("known", "k1", 11),   // the peer's answer counts
             echoed("new", "e2", 12),       // a conversation the account opened elsewhere
             fileOffered("new", "o1", 13),  // moves the conversation only
             fileOffered("new", "o1", 14),  // still no row, so never a duplicate
             echoed("known", "e1", 15),     // the echo again: duplicate
             received("new", "n1", 16),
         },
         {kStored, kStored, kStored, kStored, kStored, kDup, kStored}},
        {"room burst",
         true,
         {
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
         },
         {kStored, kAdded, kNoSender, kDup, kNoSender, kStored, kStored, kDup, kStored, kNoSender}},
        {"rooms: unknown ones, duplicates and own echoes",
         true,
         {
             receivedInRoom("new1", "2002", "a1", 10),     // unknown room: added
             receivedInRoom("new1", "2002", "a1", 11),     // its message again: duplicate
             receivedInRoom("new2", "2002", "b1", 12, 1),  // another unknown room, read
             receivedInRoom("team", "2002", "t0", 13),     // stored before: duplicate
             receivedInRoom("new2", "me", "b2", 14, 1),    // own text echoed in it
             receivedInRoom("quiet", "4004", "a1", 15),    // a1's id in another room: not stored, room moves
             receivedInRoom("quiet", "4004", "q1", 16),
         },
         {kAdded, kDup, kAdded, kDup, kNoSender, kStored, kStored}},
    };
}

}  // namespace

// For each sequence: a batch save, and single saves of its messages in turn
// into a second file, give the same outcomes, the same records back and the
// same file.
TEST_F(ImDbTest, BatchAndSingleSavesAgreeOnEverySequence)
{
    int files = 0;
    for (Sequence& sequence : sequences()) {
        SCOPED_TRACE(sequence.name);
        ASSERT_EQ(sequence.msgs.size(), sequence.outcomes.size());
        CSImDB single;
        CSImDB batch;
        const std::string singleAccount = "1390000000" + std::to_string(files++);
        const std::string batchAccount = "1390000000" + std::to_string(files++);
        ASSERT_TRUE(single.Init(singleAccount));
        ASSERT_TRUE(batch.Init(batchAccount));
        seed(single);
        seed(batch);

        std::vector<RoomInfo> one = sequence.msgs;
        std::vector<ReceivedSave> singleOutcomes;
        for (RoomInfo& room : one) {
            ReceivedSave outcome = kDup;
            if (sequence.roomChat)
                ASSERT_TRUE(single.SaveRoomChatMsg(room, &outcome));
            else
                ASSERT_TRUE(single.SaveSingleChatMsg(room, &outcome));
            singleOutcomes.push_back(outcome);
        }

        std::vector<RoomInfo> all = sequence.msgs;
        std::vector<ReceivedSave> outcomes;
        ASSERT_TRUE(sequence.roomChat ? batch.SaveReceivedRoomChatMsgs(all, outcomes)
                                      : batch.SaveReceivedSingleChatMsgs(all, outcomes));

        EXPECT_EQ(sequence.outcomes, outcomes);
        EXPECT_EQ(singleOutcomes, outcomes);
        for (size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(all[i].lastmsg.msgid + " at " + std::to_string(i));
            EXPECT_EQ(one[i].unread, all[i].unread);
            EXPECT_EQ(one[i].roomname, all[i].roomname);
            EXPECT_EQ(one[i].roomstate, all[i].roomstate);
        }
        EXPECT_EQ(contents(dbPath(singleAccount)), contents(dbPath(batchAccount)));
    }
}

// What the saves give back and leave, checked against the numbers themselves
// rather than against each other.
TEST_F(ImDbTest, ReceivedBatchCountsAndRowsAreThoseOfItsMessages)
{
    // An empty batch stores nothing and gives nothing back.
    std::vector<RoomInfo> none;
    std::vector<ReceivedSave> nothing{kStored};
    ASSERT_TRUE(store.SaveReceivedRoomChatMsgs(none, nothing));
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(0, count("select count(*) from LumoRoom;") + count("select count(*) from LumoMsgTable;"));

    std::vector<Sequence> all = sequences();
    CSImDB other;
    ASSERT_TRUE(other.Init("13900000099"));
    seed(other);
    std::vector<RoomInfo> singles = all[0].msgs;
    std::vector<ReceivedSave> outcomes;
    ASSERT_TRUE(other.SaveReceivedSingleChatMsgs(singles, outcomes));
    // The conversation row carries its last message's values; k0, k1 and k2
    // are unread (the reused id stays its first conversation's).
    RoomInfo known;
    ASSERT_TRUE(other.SelectRoom("known", known));
    EXPECT_EQ(stamp(17) + "|/heads/known-17.png|3",
              known.roomdate + "|" + known.roomheadappear + "|" + std::to_string(known.unread));
    EXPECT_EQ(3, singles[7].unread);
    EXPECT_EQ(1, singles[3].unread) << "f2 came read";
    RoomInfo fresh;
    ASSERT_TRUE(other.SelectRoom("fresh", fresh));
    EXPECT_EQ(RoomState::Active, fresh.roomstate);

    seed(store);
    std::vector<RoomInfo> rooms = all[2].msgs;
    ASSERT_TRUE(store.SaveReceivedRoomChatMsgs(rooms, outcomes));
    EXPECT_EQ(51, rooms[1].unread) << "an unknown room keeps the count it came with";
    EXPECT_EQ(RoomState::FirstSeen, rooms[1].roomstate);
    EXPECT_EQ(2, rooms[2].unread) << "f1 and f2";
    EXPECT_EQ(RoomState::SenderUnlisted, rooms[2].roomstate);
    EXPECT_EQ("proposed fresh 11", rooms[2].roomname) << "the name stored when the room was added";
    EXPECT_EQ(stamp(19) + "|9", text("select roomdate||'|'||roomstate from LumoRoom where roomid='team';"));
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

// A step refused half-way: false, nothing written, nothing given back; the
// same batch goes through once the fault is gone.
TEST_F(ImDbTest, ReceivedBatchWritesNothingWhenAStepFails)
{
    seed(store);
    const std::string before = contents(dbPath());
    for (const Sequence& sequence : sequences()) {
        SCOPED_TRACE(sequence.name);
        const std::string last = sequence.msgs.back().lastmsg.msgid;
        for (const std::string& refusal : refusalsOf(last)) {
            SCOPED_TRACE(refusal);
            raw().execute(refusal);
            std::vector<RoomInfo> batch = sequence.msgs;
            std::vector<ReceivedSave> outcomes{kStored};
            EXPECT_FALSE(sequence.roomChat ? store.SaveReceivedRoomChatMsgs(batch, outcomes)
                                           : store.SaveReceivedSingleChatMsgs(batch, outcomes));
            EXPECT_TRUE(outcomes.empty());
            for (size_t i = 0; i < batch.size(); ++i)
                EXPECT_EQ(sequence.msgs[i].roomname + "|" + std::to_string(sequence.msgs[i].unread),
                          batch[i].roomname + "|" + std::to_string(batch[i].unread));
            EXPECT_EQ(before, contents(dbPath()));
            EXPECT_TRUE(fileIsFree());
            raw().execute("DROP TRIGGER refused;");
        }
    }
    std::vector<RoomInfo> batch = sequences()[0].msgs;
    std::vector<ReceivedSave> outcomes;
    ASSERT_TRUE(store.SaveReceivedSingleChatMsgs(batch, outcomes));
    // The three seeded and the five new ones.
    EXPECT_EQ(8, count("select count(*) from LumoMsgTable;"));
}
