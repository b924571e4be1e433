// The per-room count of shown messages kept beside LumoMsgTable: it follows
// every way a row comes, goes or changes, and a file made before it gets it
// filled from its rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <set>
#include <string>

#include "ImDbFixture.h"
#include "records/MsgKinds.h"

namespace {

using namespace imdbtest;

int shown(CSImDB& store, const std::string& roomid)
{
    int n = -1;
    EXPECT_TRUE(store.CountShownRoomMsgs(roomid, &n));
    return n;
}

int unread(CSImDB& store, const std::string& roomid)
{
    CppSQLite3DB unused;
    int n = -1;
    EXPECT_TRUE(store.CountUnreadShownMsgs(unused, 0, roomid, &n));
    return n;
}

// The same counts done the slow way, on the rows themselves.
int counted(CppSQLite3DB& db, const std::string& roomid)
{
    return db.scalarInt("select count(*) from LumoMsgTable where roomid='" + roomid + "' and msgtype>=0 and cache<2;");
}

int countedUnread(CppSQLite3DB& db, const std::string& roomid)
{
    return db.scalarInt("select count(*) from LumoMsgTable where roomid='" + roomid +
                        "' and isread=0 and msgtype>=0 and cache<2;");
}

}  // namespace

TEST_F(ImDbTest, ShownCountFollowsInsertsDeletesAndChanges)
{
    auto insert = [&](MsgInfo m) { return store.InsertMsg(&m); };
    EXPECT_EQ(shown(store, "r1"), 0);
    ASSERT_TRUE(insert(makeMsg("r1", "a", "2014-09-01T08:00:00.000Z")));
    ASSERT_TRUE(insert(makeMsg("r1", "b", "2014-09-01T08:00:01.000Z")));
    ASSERT_TRUE(insert(makeMsg("r1", "notice", "2014-09-01T08:00:02.000Z", -2)));
    ASSERT_TRUE(insert(makeMsg("r1", "hidden", "2014-09-01T08:00:03.000Z", 1, 0, 2)));
    ASSERT_TRUE(insert(makeMsg("r1", "cached", "2014-09-01T08:00:04.000Z", 1, 0, 1)));
    ASSERT_TRUE(insert(makeMsg("r2", "other", "2014-09-01T08:00:05.000Z")));
    EXPECT_EQ(shown(store, "r1"), 3);
    EXPECT_EQ(shown(store, "r1"), counted(raw(), "r1"));
    EXPECT_EQ(shown(store, "r2"), 1);
    EXPECT_EQ(unread(store, "r1"), 3);
    raw().execute("update LumoMsgTable set isread=1 where msgid='a';");
    raw().execute("update LumoMsgTable set isread=null where msgid='b';");
    EXPECT_EQ(unread(store, "r1"), countedUnread(raw(), "r1"));
    raw().execute("update LumoMsgTable set isread=0 where msgid in('a','b');");
    EXPECT_EQ(unread(store, "r1"), 3);

    // A second insert of a stored id is refused and counts nothing.
    insert(makeMsg("r1", "a", "2014-09-01T08:00:00.000Z"));
    EXPECT_EQ(shown(store, "r1"), 3);

    ASSERT_TRUE(store.DeleteMsg("a"));
    ASSERT_TRUE(store.DeleteMsg("notice"));
    EXPECT_EQ(shown(store, "r1"), 2);
    raw().execute("update LumoMsgTable set cache=2 where msgid='b';");
    raw().execute("update LumoMsgTable set cache=0 where msgid='hidden';");
    raw().execute("update LumoMsgTable set roomid='r2' where msgid='cached';");
    EXPECT_EQ(shown(store, "r1"), counted(raw(), "r1"));
    EXPECT_EQ(shown(store, "r2"), counted(raw(), "r2"));
    EXPECT_EQ(unread(store, "r1"), countedUnread(raw(), "r1"));
    EXPECT_EQ(unread(store, "r2"), countedUnread(raw(), "r2"));
    ASSERT_TRUE(store.SetRoomRead("r2"));
    EXPECT_EQ(unread(store, "r2"), 0);
    ASSERT_TRUE(store.DeleteRoomMsgs("r1"));
    EXPECT_EQ(shown(store, "r1"), 0);

    // The store's own page total still counts notices too.
    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(insert(makeMsg("r3", "n1", "2014-09-01T08:00:00.000Z", -1)));
    ASSERT_TRUE(store.SelectRoomMsgPage("r3", 20, 1, &page, &total));
    EXPECT_EQ(total, 1);
    EXPECT_EQ(shown(store, "r3"), 0);
}

TEST(ImDbShownCount, FileWithoutTheCountGetsItFilledFromItsRows)
{
    {
        CSImDB store;
        ASSERT_TRUE(store.Init(kAccount));
        for (int i = 0; i < 5; ++i) {
            MsgInfo m = makeMsg("r1", "m" + std::to_string(i), "2014-09-01T08:00:00.000Z", i == 0 ? -2 : 0);
            ASSERT_TRUE(store.InsertMsg(&m));
        }
    }
    {
        // As an earlier version left it: no count table, no triggers.
        CppSQLite3DB db;
        db.open(dbPath());
        for (const char* trigger : {"insert", "delete", "update"})
            db.execute(std::string("drop trigger LumoRoomMsgCount_") + trigger + ";");
        db.execute("drop table LumoRoomMsgCount;");
        db.execute("insert into LumoMsgTable(roomid,msgid,msgtype,cache) values('r1','late',0,0);");
    }
    CSImDB store;
    ASSERT_TRUE(store.Init(kAccount));
    EXPECT_EQ(shown(store, "r1"), 5);
    EXPECT_EQ(unread(store, "r1"), 4) << "the late row has no read flag";
}

// One row of every kind: the history page holds exactly the kinds a history
// shows, the total counts exactly the counted ones, and the page's summary
// of a picture or a voice is the one every view gives, in the page's word.
TEST_F(ImDbTest, EveryKindIsPagedCountedAndSummarisedByOneRule)
{
    int stored = 0;
    for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind) {
        char date[48];
        std::snprintf(date, sizeof(date), "2014-09-01T08:%02d:00.000Z", kind + 2);
        MsgInfo m = makeMsg("r1", "m" + std::to_string(kind), date, kind);
        ASSERT_TRUE(store.InsertMsg(&m)) << kind;
        ++stored;
    }
    std::list<MsgInfo> page;
    ASSERT_TRUE(store.SelectShownRoomMsgPage("r1", stored, 1, page));
    std::set<int> paged;
    for (const MsgInfo& m : page) {
        paged.insert(m.msgtype);
        const MsgContent content = MsgContentOf(m.msgtype);
        const std::string expected = content == MsgContent::Voice     ? std::string(MsgPageVoiceSummary)
                                     : content == MsgContent::Picture ? std::string(MsgSummaryLabel(m.msgtype))
                                                                      : "body of m" + std::to_string(m.msgtype);
        EXPECT_EQ(m.msgdata, expected) << m.msgtype;
    }
    int counted = 0;
    for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind) {
        EXPECT_EQ(paged.count(kind) == 1, ShownInHistory(kind)) << kind;
        counted += CountsInHistory(kind) ? 1 : 0;
    }
    EXPECT_EQ(shown(store, "r1"), counted);
    EXPECT_EQ(unread(store, "r1"), counted);
    EXPECT_EQ(paged.count(MSG_BULLETIN_VOICE), 0u);
    EXPECT_EQ(paged.count(MSG_ROOM_LEAVE_NOTICE), 0u);
    EXPECT_EQ(paged.count(MSG_BULLETIN_PICTURE), 1u);
}
