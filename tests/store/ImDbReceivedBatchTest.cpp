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
        if (!duplicates[i])
            EXPECT_EQ(one[i].unread, batch[i].unread) << batch[i].lastmsg.msgid;
    }
    EXPECT_EQ(contents(dbPath(kSingleAccount)), contents(dbPath()));
    // The conversation row carries its last message's values.
    EXPECT_EQ(stamp(17) + "|/heads/known-17.png|3",
              text("select roomdate||'|'||roomheadappear||'|'||unread from LumoRoom where roomid='known';"));
}

// A step refused half-way: false, nothing written, nothing marked; the same
// batch goes through once the fault is gone.
TEST_F(ImDbTest, ReceivedBatchWritesNothingWhenAStepFails)
{
    seed(store);
    const std::string before = contents(dbPath());
    const char* refusals[] = {
        "CREATE TRIGGER refused BEFORE INSERT ON LumoMsgTable WHEN new.msgid='k2' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;",
        "CREATE TRIGGER refused BEFORE INSERT ON LumoRoom "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;",
        "CREATE TRIGGER refused BEFORE UPDATE ON LumoRoom "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;",
    };
    for (const char* refusal : refusals) {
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
