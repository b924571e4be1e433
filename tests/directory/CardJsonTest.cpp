/*
 * Writes cards with CardJson::Write and reads them back with CardJson::Read for each message kind
 * in a table, covering friend cards, member cards and messages that carry no card. The message
 * type decides whether a card is read at all and which fields it may fill.
 */
#include <gtest/gtest.h>

#include "directory/CardJson.h"
#include "records/MsgType.h"

// What a card message stores reads back as it was written, by every message
// kind that carries a card; a member's keys travel only on a member card.
TEST(CardJson, StoredCardsReadBackByTheirMessageKind)
{
    // Every field compared below gets a value other than its default, so one that is lost in
    // writing or reading shows up.
    CardInfo member;
    member.type = 1;
    member.jid = "1001@lumo.im";
    member.uid = "1001";
    member.name = "张三";
    member.icon = "http://f/1.png";
    member.icon_path = "/tmp/1.png";
    member.department = "研发";
    member.position = "p";
    member.mobile = "13800000000";
    member.show_mobile = 1;
    member.phone = "010";
    member.email = "a@b";
    member.orgid = 3;
    member.groupid = 4;
    member.parentid = 5;
    member.mid = 6;

    // Kind 0 is a friend card, 1 a member card and -1 a message without a card.
    const struct {
        int msgtype;
        int kind;
    } rows[] = {
        {MSG_SINGLE_FRIEND_CARD, 0}, {MSG_ROOM_FRIEND_CARD, 0}, {MSG_BULLETIN_FRIEND_CARD, 0},
        {MSG_SINGLE_MEMBER_CARD, 1}, {MSG_ROOM_MEMBER_CARD, 1}, {MSG_BULLETIN_MEMBER_CARD, 1},
        {MSG_SINGLE_TEXT, -1},       {MSG_ROOM_PICTURE, -1},    {MSG_BULLETIN_FILE_SENT, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.msgtype);
        EXPECT_EQ(CardJson::KindOf(row.msgtype), row.kind);
        // A friend card is written with the member fields still filled in. Finding department "",
        // show_mobile 0 and mid 0 afterwards therefore proves that they were left out on the way.
        CardInfo written = member;
        written.type = row.kind == 1 ? 1 : 0;
        CardInfo read;
        // A marker that shows whether a refused read touched the output.
        read.name = "untouched";
        ASSERT_EQ(CardJson::Read(row.msgtype, CardJson::Write(written), &read), row.kind >= 0);
        if (row.kind < 0) {
            EXPECT_EQ(read.name, "untouched");
            continue;
        }
        EXPECT_EQ(read.type, written.type);
        EXPECT_EQ(read.jid, member.jid);
        EXPECT_EQ(read.name, member.name);
        EXPECT_EQ(read.icon_path, member.icon_path);
        EXPECT_EQ(read.department, row.kind == 1 ? member.department : "");
        EXPECT_EQ(read.show_mobile, row.kind == 1 ? 1 : 0);
        EXPECT_EQ(read.mid, row.kind == 1 ? 6 : 0);
    }

    // Text that is not JSON must be refused even for a kind that does carry a card, again leaving
    // the caller's card as it was.
    CardInfo kept;
    kept.name = "kept";
    EXPECT_FALSE(CardJson::Read(MSG_SINGLE_MEMBER_CARD, "not json", &kept));
    EXPECT_EQ(kept.name, "kept");
}
