/*
 * Pins the rules behind chat rooms: where a new member is listed, the fixed texts, how an invited
 * entry yields its uid, name and picture, and how picked entries become a plan for a new room.
 * Records are built on the stack and wired together by pointer, entry to row to record, so each
 * must outlive the entries that lead to it. The organisation's member list comes from a callback,
 * which lets the test see which organisation was asked.
 */
#include "ui/chat/logic/RoomRules.h"

#include <gtest/gtest.h>

#include "records/MsgType.h"
#include "ui/contacts/logic/ContactRecords.h"

namespace {

RoomUserInfo member(const std::string& uid, const std::string& pinyin)
{
    RoomUserInfo m;
    m.uid = uid;
    m.pyqname = pinyin;
    return m;
}

}  // namespace

TEST(RoomMembers, NewMembersGoWhereTheirFullPinyinSorts)
{
    // The list is in pinyin order, and the index is the place that keeps it so: "liming" sorts
    // after "lihua" and before "wangwu", hence 2.
    const std::list<RoomUserInfo> listed = {member("1", "chenming"), member("2", "lihua"), member("3", "wangwu")};
    struct Case {
        const char* name;
        RoomUserInfo added;
        int index;
    };
    // A uid already listed outweighs the pinyin: "aaa" would sort first, yet uid 2 gives -1.
    const Case cases[] = {
        {"before all", member("9", "anqi"), 0},
        {"between two", member("9", "liming"), 2},
        {"equal key goes after", member("9", "lihua"), 2},
        {"after all", member("9", "zhaoliu"), 3},
        {"empty key first", member("9", ""), 0},
        {"listed uid adds nothing", member("2", "aaa"), -1},
        {"listed uid late in the list", member("3", "zzz"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memberInsertIndex(listed, c.added), c.index);
    }
    EXPECT_EQ(memberInsertIndex({}, member("1", "x")), 0);
}

TEST(RoomTexts, CountsNoticesAndBulletinSummaries)
{
    EXPECT_EQ(roomMemberCountText(12), QStringLiteral("群成员：12"));
    EXPECT_EQ(invitedCountText(0), QStringLiteral("已选联系人：0"));
    EXPECT_EQ(memberEnteredNotice("王小红"), QStringLiteral("王小红加入本群"));
    EXPECT_EQ(memberLeftNotice("王小红"), QStringLiteral("王小红离开本群"));
    EXPECT_EQ(roomRenamedNotice("李明"), QStringLiteral("李明修改了房间名称"));
    EXPECT_EQ(bulletinWindowKey("42"), "announce42") << "never a uid nor the bulletin session id";

    struct Case {
        int type;
        const char* text;
        const char* summary;
    };
    // The body "x" must not come through for a picture, card or file, which show a label; a text
    // or an emoticon shows its own body.
    const Case cases[] = {
        {MSG_BULLETIN_TEXT, "明天放假", "明天放假"}, {MSG_BULLETIN_EMOTION, "[微笑]", "[微笑]"},
        {MSG_BULLETIN_PICTURE, "x", "[图片]"},       {MSG_BULLETIN_FRIEND_CARD, "x", "[名片]"},
        {MSG_BULLETIN_MEMBER_CARD, "x", "[名片]"},   {MSG_BULLETIN_FILE_RECV, "x", "[文件]"},
        {MSG_BULLETIN_FILE_SENT, "x", "[文件]"},
    };
    for (const Case& c : cases) {
        MsgInfo msg;
        msg.msgtype = c.type;
        msg.msgdata = c.text;
        EXPECT_EQ(bulletinSummary(msg), QString::fromUtf8(c.summary)) << c.type;
    }
}

TEST(InvitedEntries, UidNameAndPictureFromEachSource)
{
    RoomUserInfo present = member("10003", "zhang");
    present.name = "张三";
    QImage picture(4, 4, QImage::Format_RGB32);
    ROOMMEMBSTRUCT presentRow{&present, &picture};
    RosterInfo roster;
    roster.uid = "10004";
    roster.displayname = "李四";
    FRIENDITEMSTRUCT friendRow;
    friendRow.type = 1;
    friendRow.info = &roster;
    CmsMemberInfoEx orgMember;
    orgMember.uid = 10005;
    orgMember.udata_realname = "王五";
    MEMBNODESTRUCT memberRow;
    memberRow.type = 2;
    memberRow.member = &orgMember;

    // The kind tells which row type the pointer leads to, so the two have to match.
    const INVITEDITEMSTRUCT entries[] = {{INVITEDITEMSTRUCT::Present, &presentRow},
                                         {INVITEDITEMSTRUCT::Friend, &friendRow},
                                         {INVITEDITEMSTRUCT::OrgMember, &memberRow}};
    EXPECT_EQ(invitedUid(entries[0]), 10003);
    EXPECT_EQ(invitedUid(entries[1]), 10004);
    EXPECT_EQ(invitedUid(entries[2]), 10005);
    EXPECT_EQ(invitedName(entries[0]), QStringLiteral("张三"));
    EXPECT_EQ(invitedName(entries[1]), QStringLiteral("李四"));
    EXPECT_EQ(invitedName(entries[2]), QStringLiteral("王五")) << "the own name when the member has none";
    // The entry leads back to orgMember by pointer, so the new name is seen without building the
    // entry again, and it goes before udata_realname.
    orgMember.name = "王经理";
    EXPECT_EQ(invitedName(entries[2]), QStringLiteral("王经理"));
    EXPECT_EQ(invitedPicture(entries[0]), &picture);
    EXPECT_EQ(invitedPicture(entries[1]), nullptr);
    // An entry without a row gives uid 0; its pointer must not be followed.
    EXPECT_EQ(invitedUid(INVITEDITEMSTRUCT{INVITEDITEMSTRUCT::Friend, nullptr}), 0);
}

TEST(RoomCreation, FirstOrganisationGivesMemberIdsInItsOwnOrder)
{
    RosterInfo self;
    self.uid = "10001";
    RosterInfo friendInfo;
    friendInfo.uid = "10009";
    FRIENDITEMSTRUCT selfRow;
    selfRow.type = 1;
    selfRow.info = &self;
    FRIENDITEMSTRUCT friendRow;
    friendRow.type = 1;
    friendRow.info = &friendInfo;
    auto memberOf = [](unsigned org, unsigned uid) {
        CmsMemberInfoEx m;
        m.orgid = org;
        m.uid = uid;
        return m;
    };
    CmsMemberInfoEx a = memberOf(7, 30), b = memberOf(7, 10), outside = memberOf(8, 50);
    MEMBNODESTRUCT aRow, bRow, outsideRow;
    aRow.member = &a;
    bRow.member = &b;
    outsideRow.member = &outside;
    // Picked in this order: friend 10001, member 30 of organisation 7, member 50 of organisation
    // 8, friend 10009, member 10 of organisation 7. The first organisation met, 7, becomes the
    // room's, and the member of 8 goes to outside as a pair of organisation and uid.
    INVITEDITEMSTRUCT e1{INVITEDITEMSTRUCT::Friend, &selfRow};
    INVITEDITEMSTRUCT e2{INVITEDITEMSTRUCT::OrgMember, &aRow};
    INVITEDITEMSTRUCT e3{INVITEDITEMSTRUCT::OrgMember, &outsideRow};
    INVITEDITEMSTRUCT e4{INVITEDITEMSTRUCT::Friend, &friendRow};
    INVITEDITEMSTRUCT e5{INVITEDITEMSTRUCT::OrgMember, &bRow};
    std::vector<unsigned> asked;
    const RoomCreationPlan plan =
        planRoomCreation({&e1, &e2, &e3, &e4, &e5}, [&](unsigned org, std::list<CmsMemberInfoEx>& out) {
            // Noting each call shows that organisation 7 is asked once, though two of its members
            // are picked, and 8 not at all.
            asked.push_back(org);
            // The organisation's order: 10, 20, 30.
            out = {memberOf(7, 10), memberOf(7, 20), memberOf(7, 30)};
            return true;
        });
    EXPECT_EQ(plan.orgid, 7u);
    EXPECT_EQ(asked, std::vector<unsigned>{7});
    EXPECT_EQ(plan.friends, (std::list<std::string>{"10001", "10009"}));
    // 30 was picked before 10, but the callback's order decides; 20 belongs to the organisation
    // but was not picked, so it is left out.
    EXPECT_EQ(plan.members, (std::list<std::string>{"10", "30"})) << "organisation order, not pick order";
    ASSERT_EQ(plan.outside.size(), 1u);
    EXPECT_EQ(plan.outside.front(), std::make_pair(std::string("8"), std::string("50")));

    // With friends alone there is no organisation to look up: the callback must not run, and orgid
    // stays 0.
    const RoomCreationPlan friendsOnly = planRoomCreation({&e1, &e4}, [&](unsigned, std::list<CmsMemberInfoEx>&) {
        ADD_FAILURE() << "no organisation to ask";
        return false;
    });
    EXPECT_EQ(friendsOnly.orgid, 0u);
    EXPECT_TRUE(friendsOnly.members.empty());
}
