// im.db room members: member lists, room entries and the automatic room name.

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

std::list<RoomUserInfo> members(const std::string& roomid, const std::vector<std::string>& names)
{
    std::list<RoomUserInfo> list;
    char key = 'a';
    for (const std::string& name : names) {
        std::string pyq(1, key++);
        list.push_back(makeUser(roomid, "u" + pyq, name, pyq));
    }
    return list;
}

}  // namespace

TEST_F(ImDbTest, AutomaticRoomNameFromTheFirstThreeMembers)
{
    struct Case {
        std::vector<std::string> names;
        std::string expect;
    };
    // Three members are taken before empty names are looked at: in the first row D is fourth and
    // does not replace the empty second name. An empty name in first place still leaves its comma,
    // giving ",B,C", and a room without members gets an empty name.
    const Case cases[] = {
        {{"A", "", "C", "D"}, "A,C"},
        {{"", "B", "C"}, ",B,C"},
        {{"张三", "李四"}, "张三,李四"},
        {{}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "room" + std::to_string(n++);
        RoomInfo room = makeRoom(id, 3);
        // A name that differs from all the expected ones, so even the empty result must have been
        // written over it.
        room.roomname = "before";
        ASSERT_TRUE(store.InsertRoom(room));
        std::list<RoomUserInfo> users = members(id, c.names);
        // Stored in reverse so the order must come from pyqname.
        users.reverse();
        // The rows are written through the second connection, and the store reads them through its
        // own in the next call, so they have to be committed by then.
        ASSERT_TRUE(store.AddRoomUsers(raw(), 0, users));
        RoomInfo out;
        ASSERT_TRUE(store.RefreshRoomName(id, out));
        EXPECT_EQ(c.expect, out.roomname);
        EXPECT_EQ(id, out.roomid);
        EXPECT_EQ(c.expect, text("select roomname from LumoRoom where roomid='" + id + "';"));
        // An automatic name must not set the flag that marks a user's choice, or the next refresh
        // would leave the name alone.
        EXPECT_EQ("0", text("select updatedroomname from LumoRoom where roomid='" + id + "';"));
    }

    // A name a user chose stays.
    ASSERT_TRUE(store.RenameRoom("room0", "我们的群"));
    RoomInfo out;
    // room0 still has the members A, empty, C and D, so a refresh that ignored the user's choice
    // would bring back "A,C". The call still succeeds and hands out the stored name.
    ASSERT_TRUE(store.RefreshRoomName("room0", out));
    EXPECT_EQ("我们的群", out.roomname);
}

TEST_F(ImDbTest, SelectRoomUsersOrdersByPinyinAndAppends)
{
    // Stored in the order zhao, wang, li, the reverse of what is expected. The r2 member has the
    // key "a" and would come first if the room were not part of the condition.
    std::list<RoomUserInfo> users = {makeUser("r1", "u1", "赵", "zhao"), makeUser("r1", "u2", "王", "wang"),
                                     makeUser("r1", "u3", "李", "li"), makeUser("r2", "u4", "x", "a")};
    ASSERT_TRUE(store.AddRoomUsers(raw(), 0, users));
    // Starts with one default element, so a list that is appended to ends with 1 + 3 = 4 entries
    // and one that is cleared first with 3.
    std::list<RoomUserInfo> out(1);
    ASSERT_TRUE(store.SelectRoomUsers("r1", out));
    ASSERT_EQ(4u, out.size());
    out.pop_front();
    std::vector<std::string> order;
    for (const RoomUserInfo& u : out)
        order.push_back(u.pyqname);
    EXPECT_EQ((std::vector<std::string>{"li", "wang", "zhao"}), order);

    // The last argument picks the column the key is compared with: 0 for uid, 1 for jid. The
    // unknown kind 2 also returns true but deletes nothing, which leaves one of the three rows.
    EXPECT_TRUE(store.DeleteRoomUser("r1", "u1", 0));
    EXPECT_TRUE(store.DeleteRoomUser("r1", "u2@im.example", 1));
    EXPECT_TRUE(store.DeleteRoomUser("r1", "u3", 2));  // unknown key kind: nothing
    EXPECT_EQ(1, count("select count(*) from LumoRoomUser where roomid='r1';"));
}

// A member renamed with his pinyin keys moves to his new place in the
// list, by uid or by jid; the values are bound, quotes and all.
TEST_F(ImDbTest, RenameRoomUserMovesTheMemberToHisPlaceInTheList)
{
    // The third member still has his uid as name and key. Digits sort before letters, so he starts
    // at the head of the list.
    std::list<RoomUserInfo> users = {makeUser("r1", "u1", "王", "wang"), makeUser("r1", "u2", "赵", "zhao"),
                                     makeUser("r1", "10003", "10003", "10003"), makeUser("r2", "10003", "x", "x")};
    ASSERT_TRUE(store.AddRoomUsers(raw(), 0, users));
    // Gives each member as uid:name:pyqname:pyfname in list order; an empty pyfname leaves a
    // trailing colon. EXPECT_TRUE is used because gtest's ASSERT macros cannot return from a
    // function that yields a value.
    auto listed = [&](const std::string& roomid) {
        std::list<RoomUserInfo> out;
        EXPECT_TRUE(store.SelectRoomUsers(roomid, out));
        std::vector<std::string> uids;
        for (const RoomUserInfo& u : out)
            uids.push_back(u.uid + ":" + u.name + ":" + u.pyqname + ":" + u.pyfname);
        return uids;
    };
    ASSERT_EQ(listed("r1").front(), "10003:10003:10003:");

    // Found by uid, he moves from first to last, as "zuo" sorts after "zhao".
    ASSERT_TRUE(store.RenameRoomUser("r1", "10003", 0, "左", "zuo", "z"));
    EXPECT_EQ(listed("r1"), (std::vector<std::string>{"u1:王:wang:", "u2:赵:zhao:", "10003:左:zuo:z"}));
    EXPECT_EQ(listed("r2"), (std::vector<std::string>{"10003:x:x:"})) << "another room's row stays";

    // Found by jid, this member moves from the middle to the front, since "o'brien" sorts before
    // "wang".
    ASSERT_TRUE(store.RenameRoomUser("r1", "u2@im.example", 1, "O'Brien", "o'brien", "o'"));
    EXPECT_EQ(listed("r1"), (std::vector<std::string>{"u2:O'Brien:o'brien:o'", "u1:王:wang:", "10003:左:zuo:z"}));
    // A rename changes rows in place: the four rows stored at the start are still four.
    EXPECT_EQ(4, count("select count(*) from LumoRoomUser;"));
}

TEST_F(ImDbTest, SyncRoomUsersReplacesMembersAndNamesTheRoom)
{
    struct Case {
        std::string storedName;
        int updated;
        RoomState storedState;
        std::string expectName;
        bool expectKept;
    };
    // An empty automatic name takes the proposed one, and a stored name stays whether or not a
    // user chose it. storedNameKept is true just for the automatic name in the middle row, not for
    // the chosen one.
    const Case cases[] = {
        {"", 0, RoomState::FirstSeen, "proposed", false},
        {"stored", 0, RoomState::Entered, "stored", true},
        {"chosen", 1, RoomState::SenderUnlisted, "chosen", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "room" + std::to_string(n++);
        RoomInfo stored = makeRoom(id, 3);
        stored.roomname = c.storedName;
        stored.updatedroomname = c.updated;
        stored.roomstate = c.storedState;
        ASSERT_TRUE(store.InsertRoom(stored));
        std::list<RoomUserInfo> old = members(id, {"Old1", "Old2"});
        ASSERT_TRUE(store.AddRoomUsers(raw(), 0, old));
        // One unread message of a counted type, which gives both counts below their 1 and becomes
        // the room's last message.
        MsgInfo unread = makeMsg(id, id + "-m", stamp(n), 1);
        ASSERT_TRUE(store.InsertMsg(&unread));

        RoomUserList list;
        list.roomid = id;
        list.members = members(id, {"新1", "新2", "新3"});
        // The comma runs the two assignments in order, so the jid is built from the changed uid:
        // "ua" becomes "uax" and then "uax@im". No new member shares a jid with an old one, and
        // the trailing x tells the two sets apart in the counts.
        for (RoomUserInfo& u : list.members)
            u.uid += "x", u.jid = u.uid + "@im";
        RoomInfo room = makeRoom(id, 3);
        room.roomname = "proposed";
        RoomUsersSynced synced;
        ASSERT_TRUE(store.SyncRoomUsers(list, room, synced));
        // The record passed in is also an output: it went in with "proposed" and comes back with
        // the name the row really has.
        EXPECT_EQ(c.expectName, room.roomname);
        EXPECT_EQ(c.expectKept, synced.storedNameKept);
        EXPECT_EQ(c.storedState, synced.previousState);
        EXPECT_EQ(RoomState::Active, room.roomstate);  // the record is the row as the save left it
        EXPECT_EQ("2", text("select roomstate from LumoRoom where roomid='" + id + "';"));
        EXPECT_EQ(1, synced.shownCount);
        EXPECT_EQ(1, synced.unreadCount);
        EXPECT_EQ(id + "-m", room.lastmsg.msgid);
        EXPECT_EQ(3, count("select count(*) from LumoRoomUser where roomid='" + id + "' and uid like '%x';"));
        // Counted without the uid condition as well: with the two old members left over it would
        // be 5.
        EXPECT_EQ(3, count("select count(*) from LumoRoomUser where roomid='" + id + "';"));
    }

    // An empty list clears the members; without unread messages the caller's
    // last message stays.
    RoomUserList empty;
    empty.roomid = "room0";
    RoomInfo room = makeRoom("room0", 3);
    // Takes away the unread message stored above, so the sync has no unread message from which to
    // fill lastmsg.
    ASSERT_TRUE(store.SetRoomRead("room0"));
    room.lastmsg.msgid = "caller's";
    RoomUsersSynced synced;
    ASSERT_TRUE(store.SyncRoomUsers(empty, room, synced));
    EXPECT_EQ(0, count("select count(*) from LumoRoomUser where roomid='room0';"));
    EXPECT_EQ("caller's", room.lastmsg.msgid);
    EXPECT_EQ(0, synced.unreadCount);

    // A room without a row: the members are stored, no row is made, and
    // nothing was before.
    RoomUserList unknown;
    unknown.roomid = "nowhere";
    unknown.members = members("nowhere", {"A"});
    RoomInfo proposed = makeRoom("nowhere", 3);
    proposed.roomname = "proposed";
    // synced still holds the results of the previous sync, so the None and false expected below
    // must have been written by this call.
    ASSERT_TRUE(store.SyncRoomUsers(unknown, proposed, synced));
    EXPECT_EQ(RoomState::None, synced.previousState);
    EXPECT_EQ(RoomState::None, proposed.roomstate);
    EXPECT_FALSE(synced.storedNameKept);
    // A sync updates a room but never adds one here, although the member rows are stored without
    // it.
    EXPECT_EQ(0, count("select count(*) from LumoRoom where roomid='nowhere';"));
    EXPECT_EQ(1, count("select count(*) from LumoRoomUser where roomid='nowhere';"));
}

// A list with one jid twice cannot be stored: the old members must survive
// and no transaction may stay open.
TEST_F(ImDbTest, SyncRoomUsersWithADuplicateKeepsTheOldMembers)
{
    ASSERT_TRUE(store.InsertRoom(makeRoom("r1", 3)));
    std::list<RoomUserInfo> old = members("r1", {"A", "B"});
    ASSERT_TRUE(store.AddRoomUsers(raw(), 0, old));

    RoomUserList list;
    list.roomid = "r1";
    list.members = members("r1", {"C", "D"});
    // The copy of C repeats both roomid and jid, so its row cannot be stored beside the first.
    list.members.push_back(list.members.front());
    RoomInfo room = makeRoom("r1", 3);
    room.roomname = "proposed";
    RoomUsersSynced synced;
    // A value no count can have. Finding 0 after the failed call shows that the results are reset
    // even when nothing is saved.
    synced.shownCount = -1;
    EXPECT_FALSE(store.SyncRoomUsers(list, room, synced));
    EXPECT_EQ(0, synced.shownCount);
    EXPECT_EQ("proposed", room.roomname);
    EXPECT_EQ(2, count("select count(*) from LumoRoomUser where roomid='r1';"));
    // C would have the same key "a" as A, so a replacement that was not undone would show C as the
    // first name here.
    EXPECT_EQ("A", text("select name from LumoRoomUser where roomid='r1' order by pyqname;"));
    EXPECT_TRUE(fileIsFree());

    // The store goes on working.
    MsgInfo m = makeMsg("r1", "after", stamp(1));
    EXPECT_TRUE(store.InsertMsg(&m));
}

TEST_F(ImDbTest, SaveUserEnteredOnStoredAndUnknownRooms)
{
    // Unknown room: notice stored, no room or member row.
    RoomInfo unknown = makeRoom("nowhere", 3);
    unknown.lastmsg = makeMsg("nowhere", "n1", stamp(1), -2);
    unknown.member = makeUser("nowhere", "u9", "Z", "z");
    RoomEntrySaved saved;
    // Preset to the opposite of what is expected, so the call must write false itself.
    saved.roomKnown = true;
    ASSERT_TRUE(store.SaveUserEntered(unknown, saved));
    EXPECT_FALSE(saved.roomKnown);
    EXPECT_EQ(1, count("select count(*) from LumoMsgTable where msgid='n1';"));
    EXPECT_EQ(0, count("select count(*) from LumoRoom;"));
    EXPECT_EQ(0, count("select count(*) from LumoRoomUser;"));

    // A room first stored by the user's entry: someone else's entry gives it
    // the member, date, unread, the active state and the automatic name.
    RoomInfo stored = makeRoom("r1", 3);
    stored.roomstate = RoomState::Entered;
    ASSERT_TRUE(store.InsertRoom(stored));
    std::list<RoomUserInfo> users = members("r1", {"A", "B"});
    ASSERT_TRUE(store.AddRoomUsers(raw(), 0, users));
    // An unread message of a counted type. It gives the counts of 1 below, to which the entry
    // notice adds nothing.
    MsgInfo text1 = makeMsg("r1", "t1", stamp(2), 1);
    ASSERT_TRUE(store.InsertMsg(&text1));

    RoomInfo entry = makeRoom("r1", 3, stamp(3));
    entry.entryReport = RoomEntryReport::MemberEntered;
    entry.lastmsg = makeMsg("r1", "n2", stamp(3), -2);
    entry.lastmsg.msgdata = "C进入了房间";
    // The key "c" puts the new member after A and B, so he is third in the automatic name "A,B,C".
    // His uid u0 is distinct from the "ua" and "ub" that members() made.
    entry.member = makeUser("r1", "u0", "C", "c");
    ASSERT_TRUE(store.SaveUserEntered(entry, saved));
    EXPECT_TRUE(saved.roomKnown);
    EXPECT_EQ(1, saved.shownCount);  // the notice is not counted
    EXPECT_EQ(1, saved.unreadCount);
    EXPECT_EQ("A,B,C", entry.roomname);
    EXPECT_EQ(RoomState::Active, entry.roomstate);
    EXPECT_EQ(-1, entry.lastmsg.msgtype);  // the record now holds the stored row only
    EXPECT_EQ("A,B,C|2|1|" + stamp(3),
              text("select roomname||'|'||roomstate||'|'||unread||'|'||roomdate from LumoRoom where roomid='r1';"));

    // The same member again: the member row stays as it was, the rest goes on.
    RoomInfo again = entry;
    again.roomdate = stamp(4);
    again.lastmsg = makeMsg("r1", "n3", stamp(4), -2);
    // Same uid and jid as the stored member but a new name. The refused member insert must not
    // undo the notice or the new room date.
    again.member = makeUser("r1", "u0", "C-renamed", "c");
    ASSERT_TRUE(store.SaveUserEntered(again, saved));
    EXPECT_TRUE(saved.roomKnown);
    EXPECT_EQ("C", text("select name from LumoRoomUser where uid='u0';"));
    EXPECT_EQ(stamp(4), text("select roomdate from LumoRoom where roomid='r1';"));
    EXPECT_TRUE(fileIsFree());
}

TEST_F(ImDbTest, SaveUserEnteredOrAddRoomStoresTheRoomAsEntered)
{
    RoomInfo fresh = makeRoom("new", 3);
    // This count comes from the caller. It is stored as given when the entry adds the room, and
    // replaced by a counted one when the room exists.
    fresh.unread = 3;
    fresh.lastmsg = makeMsg("new", "n1", stamp(1), -2);
    fresh.member = makeUser("new", "u1", "A", "a");
    RoomEntrySaved saved;
    saved.roomKnown = true;
    // For a room without a row, the entry adds the room but no member, and roomKnown turns from
    // true to false because it tells whether the room was there before.
    ASSERT_TRUE(store.SaveUserEnteredOrAddRoom(fresh, saved));
    EXPECT_FALSE(saved.roomKnown) << "added by the entry";
    EXPECT_EQ("6|3", text("select roomstate||'|'||unread from LumoRoom where roomid='new';"));
    EXPECT_EQ(0, count("select count(*) from LumoRoomUser;"));

    RoomInfo stored = makeRoom("new", 3);
    stored.lastmsg = makeMsg("new", "n2", stamp(2), -2);
    stored.member = makeUser("new", "u2", "B", "b");
    // The same call on the room that now exists takes the other path: the member u2 is stored and
    // the room reported as known.
    ASSERT_TRUE(store.SaveUserEnteredOrAddRoom(stored, saved));
    EXPECT_TRUE(saved.roomKnown);
    EXPECT_EQ(0, saved.shownCount);
    // The unread count drops from 3 to 0, because the room holds just two notices of type -2 and
    // these are not counted. The state stays 6.
    EXPECT_EQ("6|0", text("select roomstate||'|'||unread from LumoRoom where roomid='new';"));
    EXPECT_EQ(1, count("select count(*) from LumoRoomUser where uid='u2';"));
}
