// im.db under faults: who may read the file, and compound saves whose step
// fails half-way (forced by a trigger in the real file).

#include <sys/stat.h>

#include <functional>

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

// Returns the permission bits alone, since the 0777 mask drops the file type that stat also
// reports. A path that cannot be read gives -1, which no expected mode equals, so a missing file
// fails the comparison.
int modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

// The fixture's Init has created the account by the time the body runs. The modes are compared for
// equality, so one extra group or other bit, such as 0640 in place of 0600, fails the test.
TEST_F(ImDbTest, HistoryAndTheAccountFoldersAreOwnerOnly)
{
    EXPECT_EQ(0600, modeOf(dbPath()));
    EXPECT_EQ(0700, modeOf(accountFolder()));
    EXPECT_EQ(0700, modeOf(accountFolder() + "/db"));
}

namespace {

// Every row of the three tables, in a fixed order.
std::string contents(CppSQLite3DB& db)
{
    std::string all;
    // The order by clauses make two snapshots comparable as plain strings: without them SQLite may
    // return equal rows in a different order.
    for (const char* sql :
         {"select * from LumoRoom order by roomid;", "select * from LumoRoomUser order by roomid,jid;",
          "select * from LumoMsgTable order by msgid;"}) {
        for (CppSQLite3Query q = db.query(sql); !q.atEnd(); q.next()) {
            // NULL is written as <null>, so a column that changes between NULL and the empty
            // string shows up as a difference.
            for (int i = 0; i < q.columnCount(); ++i)
                all += std::string(q.getText(i, "<null>")) + "|";
            all += "\n";
        }
        // Closes one table's rows, so that the same text in another table would give a different
        // snapshot.
        all += "--\n";
    }
    return all;
}

// The argument is the trigger's timing, event and table. The trigger's name is fixed, so one must
// be dropped before the next is created. RAISE(ABORT) undoes just the failing statement and leaves
// an open transaction open, so the earlier steps of a compound save vanish only if the store rolls
// them back itself.
std::string refuse(const std::string& when)
{
    return "CREATE TRIGGER refused " + when + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;";
}

}  // namespace

// The room row must not move ahead of a message that was not stored.
TEST_F(ImDbTest, SaveRoomChatMsgStoresNothingWhenTheMessageInsertFails)
{
    RoomInfo known = makeRoom("room", 3, stamp(1));
    known.roomstate = RoomState::Active;
    ASSERT_TRUE(store.InsertRoom(known));
    // The trigger is created through the second connection but is part of the file's schema, so it
    // also fires for statements of the store's own connection.
    raw().execute(refuse("BEFORE INSERT ON LumoMsgTable"));

    RoomInfo room = makeRoom("room", 3, stamp(9));
    room.lastmsg = makeMsg("room", "m1", stamp(9), 1);
    // No LumoRoomUser row is stored for this sender, which is why the later, successful save
    // reports SenderUnknown.
    room.member = makeUser("room", "stranger", "S", "s");
    // Preset to a value that neither call below should produce, so an untouched outcome can be
    // told from a written one.
    ReceivedSave outcome = ReceivedSave::Duplicate;
    EXPECT_FALSE(store.SaveRoomChatMsg(room, &outcome));
    EXPECT_EQ(ReceivedSave::Duplicate, outcome) << "left as it was";
    EXPECT_EQ(stamp(1) + "|2", text("select roomdate||'|'||roomstate from LumoRoom where roomid='room';"));
    EXPECT_EQ(0, count("select count(*) from LumoMsgTable;"));
    // A transaction left open by the failed save would still hold its write lock, and the probe,
    // which does not wait, would fail at once.
    EXPECT_TRUE(fileIsFree());

    raw().execute("DROP TRIGGER refused;");
    // The same record is saved again with the trigger gone. Success here shows that the trigger
    // alone caused the failure, and that the failed call left the store usable.
    ASSERT_TRUE(store.SaveRoomChatMsg(room, &outcome));
    EXPECT_EQ(ReceivedSave::SenderUnknown, outcome);
    // Date and state move together with the stored message: the row goes from stamp(1) and 2 to
    // stamp(9) and 9.
    EXPECT_EQ(stamp(9) + "|9", text("select roomdate||'|'||roomstate from LumoRoom where roomid='room';"));
}

// Each compound operation, with one of its steps refused: false, and the file
// exactly as it was before the call.
TEST_F(ImDbTest, CompoundOperationsRollBackWhenAStepFails)
{
    // A stored room the merge may rename.
    RoomInfo stored = makeRoom("room", 3, stamp(1));
    stored.roomstate = RoomState::SenderUnlisted;
    ASSERT_TRUE(store.InsertRoom(stored));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("room", "alice", "Alice", "alice")));
    // SQLite triggers fire per affected row, so the cases refusing an update or delete on messages
    // need a row to hit. This one is unread, and its type 2 makes it a picture that the delete
    // case could hand back.
    MsgInfo old = makeMsg("room", "old", stamp(2), 2);
    ASSERT_TRUE(store.InsertMsg(&old));

    // The refused text goes into refuse(), and run gives the operation's result. A case must
    // really reach its refused statement; otherwise run returns true and EXPECT_FALSE reports it.
    struct Case {
        const char* name;
        const char* refused;
        std::function<bool(CSImDB&)> run;
    };
    auto received = [](const std::string& peer, const std::string& msgid) {
        RoomInfo room = makeRoom(peer, 2, stamp(5));
        room.lastmsg = makeMsg(peer, msgid, stamp(5));
        return room;
    };
    auto toRoom = [](const std::string& msgid, const std::string& sender) {
        RoomInfo room = makeRoom("room", 3, stamp(6));
        room.lastmsg = makeMsg("room", msgid, stamp(6), 1);
        room.member = makeUser("room", sender, sender, sender);
        return room;
    };
    const Case cases[] = {
        {"single chat, new conversation refused", "BEFORE INSERT ON LumoRoom",
         [&](CSImDB& s) {
             // No row exists for "peer", so this save has to insert the conversation and meets the
             // trigger.
             RoomInfo r = received("peer", "p1");
             ReceivedSave outcome = ReceivedSave::Duplicate;
             return s.SaveSingleChatMsg(r, &outcome);
         }},
        {"own message, read marks refused", "BEFORE UPDATE ON LumoMsgTable",
         [&](CSImDB& s) {
             // Sent to "room" rather than to a new peer, because the unread message stored there
             // is what the read marks would update.
             RoomInfo r = received("room", "own1");
             return s.SaveOwnSingleChatMsg(r);
         }},
        {"room chat, state refused", "BEFORE UPDATE OF roomstate ON LumoRoom",
         [&](CSImDB& s) {
             RoomInfo r = toRoom("r1", "alice");
             ReceivedSave outcome = ReceivedSave::Duplicate;
             return s.SaveRoomChatMsg(r, &outcome);
         }},
        {"room entry, member refused", "BEFORE INSERT ON LumoRoomUser",
         [&](CSImDB& s) {
             // bob has no member row yet, so the entry tries to insert one. The type is then
             // changed from toRoom's 1 to -2, the type these tests use for notices.
             RoomInfo r = toRoom("n1", "bob");
             r.lastmsg.msgtype = -2;
             RoomEntrySaved saved;
             return s.SaveUserEntered(r, saved);
         }},
        {"read, unread count refused", "BEFORE UPDATE ON LumoRoom", [&](CSImDB& s) { return s.SetRoomRead("room"); }},
        {"delete all, messages refused", "BEFORE DELETE ON LumoMsgTable",
         [&](CSImDB& s) {
             std::list<MsgInfo> pictures;
             bool ok = s.DeleteRoomAll("room", pictures);
             // Counts as a success, and so fails the test, if the delete reports true or if it
             // hands out pictures. A caller given that list after a rollback would hold pictures
             // whose messages are still stored.
             return ok || !pictures.empty();
         }},
        {"members, room state refused", "BEFORE UPDATE OF roomstate ON LumoRoom",
         [&](CSImDB& s) {
             RoomUserList list;
             list.roomid = "room";
             // carol is not a member yet, so replacing alice by her would show in the snapshot if
             // the refused room update did not undo the member rows as well.
             list.members = {makeUser("room", "carol", "Carol", "carol")};
             RoomInfo r = makeRoom("room", 3);
             RoomUsersSynced synced;
             return s.SyncRoomUsers(list, r, synced);
         }},
        {"merge, name refused", "BEFORE UPDATE OF updatedroomname ON LumoRoom",
         [&](CSImDB& s) {
             RoomInfo r = makeRoom("room", 3);
             r.roomname = "new name";
             return s.MergeRoom(r);
         }},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, before the trigger exists. As every case should leave the file
        // unchanged, they all work on the same stored room, member and message.
        const std::string before = contents(raw());
        raw().execute(refuse(c.refused));
        EXPECT_FALSE(c.run(store)) << c.name;
        // Dropped before the comparison and before the next round, which creates a trigger of the
        // same name.
        raw().execute("DROP TRIGGER refused;");
        EXPECT_EQ(before, contents(raw())) << c.name;
        EXPECT_TRUE(fileIsFree()) << c.name;
    }
}

// Expected failures are not errors: an own message whose msgid is stored
// already, or a member who has a row, still updates the conversation.
TEST_F(ImDbTest, KnownMessagesAndMembersDoNotStopASave)
{
    // The message is stored without a LumoRoom row, so the save below must create the conversation
    // although its own message insert is turned down.
    MsgInfo first = makeMsg("peer", "same", stamp(1));
    ASSERT_TRUE(store.InsertMsg(&first));
    RoomInfo own = makeRoom("peer", 2, stamp(3));
    own.lastmsg = makeMsg("peer", "same", stamp(3));
    own.lastmsg.msgdata = "second copy";
    ASSERT_TRUE(store.SaveOwnSingleChatMsg(own));
    EXPECT_EQ("body of same", text("select msgdata from LumoMsgTable where msgid='same';"));
    // Gives date, unread count and read mark in one string. The conversation has the new date and
    // 0 unread, and the stored copy is marked read. The inner select needs no condition because
    // one message is stored.
    EXPECT_EQ(stamp(3) + "|0|1", text("select roomdate||'|'||unread||'|'||(select isread from LumoMsgTable) "
                                      "from LumoRoom where roomid='peer';"));

    RoomInfo room = makeRoom("room", 3, stamp(4));
    room.roomstate = RoomState::Entered;
    ASSERT_TRUE(store.InsertRoom(room));
    ASSERT_TRUE(store.InsertRoomUser(makeUser("room", "alice", "Alice", "alice")));
    // Same uid and therefore the same jid as the stored row, with another name, so the insert of
    // this member is a duplicate.
    room.member = makeUser("room", "alice", "Alice again", "alice");
    ASSERT_TRUE(store.SaveRoomStateAndUser(room, 0));
    // The name is still Alice, so the duplicate did not overwrite the member, and the room state
    // was written all the same.
    EXPECT_EQ("7|Alice",
              text("select roomstate||'|'||(select name from LumoRoomUser) from LumoRoom where roomid='room';"));
}
