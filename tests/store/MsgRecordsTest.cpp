// The message and room records travel by copy between threads and queues:
// defaults must tell an unfilled record apart, copies must keep every field.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "records/RoomInfo.h"
#include "records/RoomUserList.h"

TEST(MsgRecords, DefaultsMarkAnUnfilledMessage)
{
    MsgInfo m;
    EXPECT_EQ(-1, m.msgtype);
    EXPECT_EQ(-1, m.msgstate);
    EXPECT_EQ(-1, m.isroomchat);
    EXPECT_EQ(-1, m.isread);
    EXPECT_EQ(0.0, m.msgtime);
    EXPECT_FALSE(m.isecho);
    EXPECT_EQ(0u, m.filesizevalue);
    EXPECT_EQ(0, m.card.orgid);
    EXPECT_EQ(0, m.orginvite.from.uid);

    RoomInfo r;
    EXPECT_EQ(0, r.roomtype);
    EXPECT_EQ(RoomState::None, r.roomstate);
    EXPECT_FALSE(r.flag5);
    EXPECT_EQ(-1, r.lastmsg.msgtype);
    EXPECT_EQ(0, r.member.photostatus);
}

TEST(MsgRecords, CopiesKeepNestedRecordsAndLists)
{
    RoomInfo room;
    room.roomid = "r1";
    room.flag3 = 7;
    room.lastmsg.msgtime = 41234.5;
    room.lastmsg.auxtext = "aux";
    room.lastmsg.card.department = "研发";
    room.lastmsg.orginvite.to.realname = "李四";
    room.lastmsg.orginvite.extras = {"x", "y"};
    // The three entries differ in both fields, u0 with 0 up to u2 with 2, so a copy that dropped,
    // repeated or reordered entries shows up in the walk below.
    for (int i = 0; i < 3; ++i) {
        SubAskData ask;
        ask.fromuid = "u" + std::to_string(i);
        ask.nsub = i;
        room.lastmsg.subasks.push_back(ask);
    }
    room.member.sex = "1";
    room.member.mobile = "13800000000";

    RoomInfo copy(room);
    RoomInfo assigned;
    // Assignment goes over a record that already exists, a different path from the copy
    // construction above, so both get the same checks.
    assigned = room;
    room.lastmsg.subasks.clear();  // the copies own their data
    room.lastmsg.card.department.clear();
    for (const RoomInfo* r : {&copy, &assigned}) {
        EXPECT_EQ("r1", r->roomid);
        EXPECT_EQ(7, r->flag3);
        EXPECT_EQ(41234.5, r->lastmsg.msgtime);
        EXPECT_EQ("aux", r->lastmsg.auxtext);
        EXPECT_EQ("研发", r->lastmsg.card.department);
        EXPECT_EQ("李四", r->lastmsg.orginvite.to.realname);
        EXPECT_EQ(2u, r->lastmsg.orginvite.extras.size());
        // A wrong count ends the test here, before the walk compares entries by position.
        ASSERT_EQ(3u, r->lastmsg.subasks.size());
        int i = 0;
        for (const SubAskData& ask : r->lastmsg.subasks) {
            EXPECT_EQ("u" + std::to_string(i), ask.fromuid);
            // The increment takes effect after this comparison: the first entry is checked against
            // 0, and i is 1 for the next.
            EXPECT_EQ(i++, ask.nsub);
        }
        EXPECT_EQ("13800000000", r->member.mobile);
    }
    // Self-assignment must leave the record whole; an assignment that emptied its target before
    // copying would lose the room id here.
    assigned = assigned;
    EXPECT_EQ("r1", assigned.roomid);
}

TEST(MsgRecords, MembersSortByFullPinyinBytes)
{
    std::vector<RoomUserInfo> users(3);
    users[0].pyqname = "zhang";
    users[1].pyqname = "Li";
    users[2].pyqname = "li";
    // The order comes from the record's own less-than. By bytes, 'L' (0x4C) sorts before 'l'
    // (0x6C) and 'l' before 'z', so zhang, Li, li becomes Li, li, zhang. A comparison that ignored
    // case would leave Li and li equal, and std::sort promises no order for equals.
    std::sort(users.begin(), users.end());
    EXPECT_EQ("Li", users[0].pyqname);
    EXPECT_EQ("li", users[1].pyqname);
    EXPECT_EQ("zhang", users[2].pyqname);
}
