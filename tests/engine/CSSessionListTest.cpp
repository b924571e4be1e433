/*
 * Checks the in-memory containers of the engine: the conversation list, a registry of objects by
 * key, and a queue of owned pointers. The list tests build rooms with a small helper, feed them in
 * and read copies back, so they show which fields an update may change and how the sorted view is
 * ordered. The registry and queue tests pin down what happens with duplicate keys, missing keys,
 * null pointers and counts larger than the content.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "engine/CSBaseUserData.h"
#include "engine/CSPtrQueue.h"
#include "engine/CSSessionList.h"

namespace {

// By default the room is not pinned: ntop is 0 and topdate empty. Dates are plain text; those of
// the full form have one width, so their text order is also their order in time.
RoomInfo room(const std::string& id, const std::string& roomdate, int ntop = 0, const std::string& topdate = "")
{
    RoomInfo r;
    r.roomid = id;
    r.roomdate = roomdate;
    r.ntop = ntop;
    r.topdate = topdate;
    return r;
}

// Reduces rooms to their ids in list order, so one comparison checks both content and order.
std::vector<std::string> ids(const std::list<RoomInfo>& rooms)
{
    std::vector<std::string> out;
    for (const RoomInfo& r : rooms)
        out.push_back(r.roomid);
    return out;
}

class SessionList : public ::testing::Test {
protected:
    void SetUp() override { list.Init(); }
    CSSessionList list;
};

}  // namespace

TEST_F(SessionList, AddOrUpdateAppendsOnceAndUpdatesTheMessageFields)
{
    RoomInfo first = room("r1", "2014-01-02T10:00:00.000Z");
    first.roomname = "Alice";
    first.roomtype = 0;
    list.AddOrUpdate(first);
    ASSERT_EQ(list.Size(), 1u);
    // Pins the room between the two updates. The second room comes from the helper with ntop 0 and
    // no topdate, so an update that copied these fields would unpin it.
    list.SetTop("r1", "2014-01-01T08:00:00.000Z", 1);

    RoomInfo next = room("r1", "2014-01-03T09:00:00.000Z");
    next.roomname = "Other name";
    next.roomtype = 1;
    next.lastmsg.msgdata = "hi";
    next.unread = 4;
    next.roomstate = RoomState::Active;
    next.roomsrv = "r1@conference";
    next.roomheadappear = "/a.png";
    next.nat = 1;
    next.creator = "someone";
    list.AddOrUpdate(next);

    ASSERT_EQ(list.Size(), 1u);
    RoomInfo stored;
    ASSERT_TRUE(list.GetRoom("r1", stored));
    EXPECT_EQ(stored.roomdate, "2014-01-03T09:00:00.000Z");
    EXPECT_EQ(stored.lastmsg.msgdata, "hi");
    EXPECT_EQ(stored.unread, 4) << "the caller's total, not an increment";
    EXPECT_EQ(stored.roomstate, RoomState::Active);
    EXPECT_EQ(stored.roomsrv, "r1@conference");
    EXPECT_EQ(stored.roomheadappear, "/a.png");
    EXPECT_EQ(stored.nat, 1);
    EXPECT_EQ(stored.roomname, "Alice") << "a listed name is kept";
    // Type and creator stay as first listed, although the update carries 1 and "someone". The
    // fields checked above from roomdate to nat take the new values.
    EXPECT_EQ(stored.roomtype, 0);
    EXPECT_EQ(stored.creator, "");
    EXPECT_EQ(stored.ntop, 1) << "a pinned conversation stays pinned";
    EXPECT_EQ(stored.topdate, "2014-01-01T08:00:00.000Z");
}

// The name of an update is taken in two cases: the listed name is empty, or the listed type is 5.
// So "Old" stays with type 0 and becomes "New" with type 5.
TEST_F(SessionList, AddOrUpdateNamesUnnamedAndBulletinConversations)
{
    const struct {
        std::string listedName;
        int roomtype;
        std::string expected;
    } cases[] = {
        {"", 0, "New"},
        {"Old", 0, "Old"},
        {"Old", 5, "New"},
        {"", 5, "New"},
    };
    for (const auto& c : cases) {
        CSSessionList sessions;
        sessions.Init();
        RoomInfo listed = room("b", "2014-01-01T00:00:00.000Z");
        listed.roomname = c.listedName;
        listed.roomtype = c.roomtype;
        sessions.AddOrUpdate(listed);
        // The type is not set here and is the same in every case, so it is the listed room's type
        // that decides about the name.
        RoomInfo incoming = room("b", "2014-01-02T00:00:00.000Z");
        incoming.roomname = "New";
        sessions.AddOrUpdate(incoming);
        RoomInfo stored;
        ASSERT_TRUE(sessions.GetRoom("b", stored));
        EXPECT_EQ(stored.roomname, c.expected) << c.listedName << "/" << c.roomtype;
    }
}

TEST_F(SessionList, SortsPinnedFirstThenLatestActivity)
{
    list.AddOrUpdate(room("jan2", "2014-01-02T00:00:00.000Z"));
    list.AddOrUpdate(room("pinned", "2013-12-01T00:00:00.000Z", 1, "2014-01-01T00:00:00.000Z"));
    list.AddOrUpdate(room("jan3", "2014-01-03T00:00:00.000Z"));
    // Its last activity is older than that of "pinned", but it was pinned later, on 5 January
    // against 1 January, and comes first. Pinned rooms are ordered by topdate, the others by
    // roomdate.
    list.AddOrUpdate(room("pinnedLater", "2013-11-01T00:00:00.000Z", 1, "2014-01-05T00:00:00.000Z"));
    list.AddOrUpdate(room("tieA", "2014-01-01T00:00:00.000Z"));
    // Same date as "tieA". The expected order keeps the two as they were added, so the sort must
    // be stable.
    list.AddOrUpdate(room("tieB", "2014-01-01T00:00:00.000Z"));

    std::list<RoomInfo> sorted;
    list.GetSorted(sorted);
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{"pinnedLater", "pinned", "jan3", "jan2", "tieA", "tieB"}));

    // The list itself keeps insertion order.
    std::list<RoomInfo> all;
    // Assign replaces the content: the six rooms from above are gone and two come back, "y" first
    // because its date is greater as text.
    list.Assign({room("x", "1"), room("y", "2")});
    list.GetSorted(all);
    EXPECT_EQ(ids(all), (std::vector<std::string>{"y", "x"}));
}

TEST_F(SessionList, KeyedOperationsOnMissingRoomsChangeNothing)
{
    list.AddOrUpdate(room("r", "2014-01-01T00:00:00.000Z"));
    RoomInfo out;
    // A marker that shows whether a failed lookup writes to the caller's room.
    out.roomid = "untouched";
    EXPECT_FALSE(list.GetRoom("x", out));
    EXPECT_EQ(out.roomid, "untouched");
    EXPECT_FALSE(list.Remove("x"));
    EXPECT_FALSE(list.SetRoomName("x", "n"));
    EXPECT_FALSE(list.SetRoomHeadAppear("x", "p"));
    EXPECT_FALSE(list.UpdateRoomName("x", "n"));
    RoomInfo missing = room("x", "");
    missing.roomsrv = "x@conf";
    EXPECT_FALSE(list.SetRoomSrv(&missing));
    // This call and the three after it return nothing, so the size is what shows that none of them
    // adds a room for an unknown id.
    list.SetTop("x", "t", 1);
    list.ClearUnread("x");
    list.ClearUnreadAndSummary("x");
    list.SetRoomState("x", RoomState::FirstSeen);
    EXPECT_EQ(list.Size(), 1u);
}

TEST_F(SessionList, KeyedOperationsOnListedRooms)
{
    RoomInfo r = room("r", "2014-01-01T00:00:00.000Z");
    r.unread = 3;
    r.lastmsg.msgdata = "text";
    list.AddOrUpdate(r);

    // Carries just the id, by which the room is found, and the address to set.
    RoomInfo withSrv = room("r", "");
    withSrv.roomsrv = "r@conference.lumo.im";
    EXPECT_TRUE(list.SetRoomSrv(&withSrv));
    EXPECT_TRUE(list.SetRoomName("r", "Name"));
    EXPECT_TRUE(list.SetRoomHeadAppear("r", "/h.png"));
    list.ClearUnread("r");
    RoomInfo out;
    ASSERT_TRUE(list.GetRoom("r", out));
    EXPECT_EQ(out.roomsrv, "r@conference.lumo.im");
    // The test has set no state itself up to here; a room that has been given its address is
    // expected to be active.
    EXPECT_EQ(out.roomstate, RoomState::Active);
    EXPECT_EQ(out.roomname, "Name");
    EXPECT_EQ(out.roomheadappear, "/h.png");
    EXPECT_EQ(out.unread, 0);
    // ClearUnread resets the count of 3 but leaves the last message; ClearUnreadAndSummary below
    // empties the message as well.
    EXPECT_EQ(out.lastmsg.msgdata, "text");

    // The state is a mark on the entry. The room is still found afterwards and leaves the list
    // only with Remove().
    list.SetRoomState("r", RoomState::Removed);
    list.ClearUnreadAndSummary("r");
    ASSERT_TRUE(list.GetRoom("r", out));
    EXPECT_EQ(out.roomstate, RoomState::Removed);
    EXPECT_EQ(out.lastmsg.msgdata, "");

    EXPECT_TRUE(list.Remove("r"));
    EXPECT_EQ(list.Size(), 0u);
}

TEST(BaseUserData, RegistryFindsTheFirstEntryOfAKey)
{
    CSBaseUserData registry;
    registry.Init();
    EXPECT_EQ(registry.Find("k"), nullptr);
    // The registry hands back the very addresses it was given, so an entry must stay alive while
    // it is registered. Both are taken out again before the test ends.
    CSBaseUserData first;
    CSBaseUserData second;
    registry.Add(&first, "k");
    registry.Add(&second, "k");
    EXPECT_EQ(registry.Find("k"), &first);
    // Removes one entry, the oldest of its key, which uncovers the second one. A key added twice
    // has to be removed twice.
    registry.Remove("k");
    EXPECT_EQ(registry.Find("k"), &second);
    registry.Remove("missing");
    registry.Remove("k");
    EXPECT_EQ(registry.Find("k"), nullptr);
}

TEST(PtrQueue, TakeFrontMovesOldestFirst)
{
    const struct {
        int queued;
        unsigned n;
        // How many items must come out: an n of 0 takes everything, and an n above the content
        // takes what there is. So 5 queued with n 0 gives 5, and 2 queued with n 7 gives 2.
        size_t moved;
    } cases[] = {{5, 0, 5}, {5, 5, 5}, {5, 2, 2}, {2, 7, 2}, {0, 3, 0}};
    for (const auto& c : cases) {
        CSPtrQueue queue;
        queue.Init();
        // A null pointer is not queued. If it were, the sizes below would be one too high and the
        // first item taken would be null.
        queue.Push(nullptr);
        for (int i = 0; i < c.queued; ++i)
            queue.Push(new std::string(std::to_string(i)));
        std::list<std::string*> out;
        queue.TakeFront(out, c.n);
        ASSERT_EQ(out.size(), c.moved);
        // With 5 queued and n 2, the items "0" and "1" move to the list and 3 stay behind.
        EXPECT_EQ(queue.Size(), c.queued - c.moved);
        int expected = 0;
        for (std::string* item : out) {
            EXPECT_EQ(*item, std::to_string(expected++));
            // Items that were taken belong to the caller, who has to delete them.
            delete item;
        }
    }
}
