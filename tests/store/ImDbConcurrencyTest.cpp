// im.db used at once from the threads the engine runs: receive, send,
// read receipts, member lists and the windows' reads.

#include <atomic>
#include <thread>
#include <vector>

#include "ImDbFixture.h"

using namespace imdbtest;

// Runs six threads against one store at the same moment, five mainly writing and one reading, and
// then checks that no message, room or unread count was lost. The writers work on separate peers,
// on one shared room and on one conversation of own messages, while receipts and member lists
// touch those same rows. Calls that fail are counted in one atomic, and the totals are compared
// only after all threads have been joined, when the expected numbers are fixed.
TEST_F(ImDbTest, ThreadsWritingAndReadingLoseNothing)
{
    const int kPerThread = 60;
    const int kPeers = 4;
    std::atomic<int> failures{0};
    // Counts failures instead of asserting, so a thread carries on after a bad call and the test
    // reports one total at the end.
    auto check = [&](bool ok) {
        if (!ok)
            ++failures;
    };

    // Inserted before any thread starts, because the threads for messages, member lists and pages
    // all use this room and may run in any order.
    ASSERT_TRUE(store.InsertRoom(makeRoom("group", 3)));

    std::vector<std::thread> threads;
    // Receive thread for one-to-one messages, spread over a few peers.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
            // The remainder spreads 60 messages over 4 peers, 15 each, so that saves for different
            // conversations alternate.
            const std::string peer = "peer" + std::to_string(i % kPeers);
            RoomInfo room = makeRoom(peer, 2, stamp(i));
            room.lastmsg = makeMsg(peer, "in" + std::to_string(i), stamp(i));
            room.lastmsg.fromuid = peer;
            // Set to the wrong answer beforehand, so the check passes only if the call reports
            // Stored itself.
            ReceivedSave outcome = ReceivedSave::Duplicate;
            check(store.SaveSingleChatMsg(room, &outcome));
            check(outcome == ReceivedSave::Stored);
        }
    });
    // Receive thread for room messages.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
            RoomInfo room = makeRoom("group", 3, stamp(i));
            room.lastmsg = makeMsg("group", "room" + std::to_string(i), stamp(i), 1);
            room.member.uid = "sender";
            ReceivedSave outcome = ReceivedSave::Duplicate;
            check(store.SaveRoomChatMsg(room, &outcome));
            check(outcome != ReceivedSave::Duplicate);
        }
    });
    // Send thread: own messages in their own conversation.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
            RoomInfo room = makeRoom("friend", 2, stamp(i));
            room.lastmsg = makeMsg("friend", "out" + std::to_string(i), stamp(i));
            room.lastmsg.msgstate = 0;
            room.lastmsg.touid = "friend";
            check(store.SaveOwnSingleChatMsg(room));
        }
    });
    // Read-receipt thread.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
            MsgInfo receipt;
            receipt.roomid = "friend";
            receipt.fromuid = "friend";
            // Halving the index sends each receipt twice, out0, out0, out1 and so on up to out29.
            // A receipt can also run before the send thread has saved its message. Both cases must
            // return true.
            receipt.msgid = "out" + std::to_string(i / 2);
            receipt.msgdate = stamp(i / 2);
            check(store.UpdateReadReceipt(&receipt));
            std::string newest;
            bool found = false;
            const std::string peer = "peer" + std::to_string(i % kPeers);
            check(store.HasUnreportedMsgs(peer, newest, &found));
            // Finding nothing to report is normal here, as the peer's messages may not have
            // arrived yet, so it is not counted as a failure.
            if (found)
                check(store.SetPeerRead(peer, newest));
        }
    });
    // Member lists arriving for the room.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread / 3; ++i) {
            RoomUserList list;
            // Each list names "sender" and one new uid, and replaces the list before it. After 20
            // rounds only "sender" and "u19" are left, which is the 2 expected at the end.
            list.roomid = "group";
            list.members = {makeUser("group", "sender", "S", "s"),
                            makeUser("group", "u" + std::to_string(i), "U", "u")};
            RoomInfo room = makeRoom("group", 3);
            RoomUsersSynced synced;
            check(store.SyncRoomUsers(list, room, synced));
        }
    });
    // The windows reading pages and the conversation list.
    threads.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) {
            std::list<MsgInfo> page;
            int total = 0;
            check(store.SelectRoomMsgPage("group", 20, 1, &page, &total));
            // The page and the total must describe the same moment. With 7 messages stored the
            // page has 7 rows, and from 20 on it stays at 20. A message saved between the two
            // reads could break this.
            check(static_cast<int>(page.size()) == std::min(total, 20));
            std::list<RoomInfo> rooms;
            check(store.SelectRoomsWithLastMsg(rooms));
        }
    });
    // The threads hold references to the locals of this test, so they have to finish before the
    // counts are taken and before it returns.
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(0, failures.load());
    // Three threads store 60 messages each, which makes 180.
    EXPECT_EQ(3 * kPerThread, count("select count(*) from LumoMsgTable;"));
    // Four peers, the room "group" and the conversation "friend" make 6, so no save created a
    // second row for a conversation.
    EXPECT_EQ(kPeers + 2, count("select count(*) from LumoRoom;"));
    // Each conversation's stored unread matches its messages: no save was
    // interleaved with another's count.
    for (int p = 0; p < kPeers; ++p) {
        const std::string peer = "peer" + std::to_string(p);
        EXPECT_EQ(count("select count(*) from LumoMsgTable where roomid='" + peer + "' and isread=0;"),
                  count("select unread from LumoRoom where roomid='" + peer + "';"))
            << peer;
    }
    // No thread marks the room as read, so all 60 messages still count as unread, and the member
    // lists saved meanwhile must not have reset the number.
    EXPECT_EQ(kPerThread, count("select unread from LumoRoom where roomid='group';"));
    EXPECT_EQ(0, count("select unread from LumoRoom where roomid='friend';"));
    EXPECT_EQ(2, count("select count(*) from LumoRoomUser where roomid='group';"));
    EXPECT_TRUE(fileIsFree());
}
