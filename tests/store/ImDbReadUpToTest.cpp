// Marking a conversation read up to the row that was newest when the user
// saw it: texts stored since stay unread and counted.

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

int isreadOf(CppSQLite3DB& db, const std::string& msgid)
{
    return db.scalarInt("select ifnull(isread,-1) from LumoMsgTable where msgid = '" + msgid + "';", -9);
}

}  // namespace

TEST_F(ImDbTest, MarkingReadUpToARowLeavesLaterTextsUnreadAndCounted)
{
    long long newest = -1;
    ASSERT_TRUE(store.NewestMsgRow(&newest));
    EXPECT_EQ(0, newest) << "an empty store";

    ASSERT_TRUE(store.InsertRoom(makeRoom("room")));
    // (msgid, isread as stored; -1 for NULL) up to the cut, then after it.
    const struct {
        const char* msgid;
        int isread;
    } before[] = {{"seen", 0}, {"read", 1}, {"none", -1}, {"two", 2}};
    int n = 0;
    for (const auto& row : before) {
        MsgInfo m = makeMsg("room", row.msgid, stamp(++n), 0, row.isread < 0 ? 0 : row.isread);
        ASSERT_TRUE(store.InsertMsg(&m));
        if (row.isread < 0)
            raw().execute(std::string("update LumoMsgTable set isread = NULL where msgid = '") + row.msgid + "';");
    }
    ASSERT_TRUE(store.NewestMsgRow(&newest));
    EXPECT_EQ(4, newest);

    MsgInfo late = makeMsg("room", "late", stamp(++n));
    MsgInfo notice = makeMsg("room", "notice", stamp(++n), -2);
    MsgInfo other = makeMsg("other", "o1", stamp(++n));
    for (MsgInfo* m : {&late, &notice, &other})
        ASSERT_TRUE(store.InsertMsg(m));

    int unread = -1;
    ASSERT_TRUE(store.SetRoomRead("room", newest, &unread));
    for (const char* msgid : {"seen", "read", "none", "two"})
        EXPECT_EQ(1, isreadOf(raw(), msgid)) << msgid;
    EXPECT_EQ(0, isreadOf(raw(), "late"));
    EXPECT_EQ(0, isreadOf(raw(), "notice"));
    EXPECT_EQ(0, isreadOf(raw(), "o1")) << "another conversation";
    EXPECT_EQ(1, unread) << "the late text; a notice is not counted";
    EXPECT_EQ(1, count("select unread from LumoRoom where roomid = 'room';"));

    // Marked again with the newest row now, nothing is left.
    ASSERT_TRUE(store.NewestMsgRow(&newest));
    ASSERT_TRUE(store.SetRoomRead("room", newest, &unread));
    EXPECT_EQ(1, isreadOf(raw(), "late"));
    EXPECT_EQ(0, unread);
    EXPECT_EQ(0, count("select unread from LumoRoom where roomid = 'room';"));
    EXPECT_EQ(0, isreadOf(raw(), "o1"));

    // A conversation without a row of its own: its messages only.
    ASSERT_TRUE(store.SetRoomRead("other", newest, &unread));
    EXPECT_EQ(1, isreadOf(raw(), "o1"));
    EXPECT_EQ(0, unread);
}

TEST_F(ImDbTest, MarkingReadUpToARowChangesNothingWhenTheCountCannotBeWritten)
{
    RoomInfo room = makeRoom("room");
    room.unread = 2;
    ASSERT_TRUE(store.InsertRoom(room));
    for (const char* msgid : {"a", "b"}) {
        MsgInfo m = makeMsg("room", msgid, stamp(msgid[0] - 'a'));
        ASSERT_TRUE(store.InsertMsg(&m));
    }
    raw().execute("CREATE TRIGGER refused BEFORE UPDATE ON LumoRoom BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    int unread = -1;
    EXPECT_FALSE(store.SetRoomRead("room", 2, &unread));
    EXPECT_EQ(-1, unread);
    EXPECT_EQ(2, count("select count(*) from LumoMsgTable where roomid = 'room' and isread = 0;"));
    EXPECT_EQ(2, count("select unread from LumoRoom where roomid = 'room';"));
    raw().execute("DROP TRIGGER refused;");
    EXPECT_TRUE(fileIsFree());
}
