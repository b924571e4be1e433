/*
 * Checks the search index behind the contacts list: what addFriend and addMember keep, in which
 * order a search walks the entries, which of them a keyword matches and where their rows land. The
 * records live in std::list containers owned by the test and the index is handed their addresses,
 * so a record has to stay put while its entry is in use. A search leaves its result in the entries
 * (matched, rect) and returns the height of the list; entries and sections are read after it.
 * Expected heights count 23 for a section header and 30 for a row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "../ContactsTestWorld.h"
#include "ui/contacts/logic/PinyinIndex.h"

using namespace contactstest;

namespace {

// Friends and members of the demo account, as the contacts data cache holds
// them; the index points into these lists.
class PinyinIndexTest : public ::testing::Test {
protected:
    // Repeats are planted here: 2001 and 2009 share name and pinyin but not uid, while 3003 stands
    // in groups 11 and 13 with one uid. Member 4001 has an empty name and carries it in
    // udata_realname instead, which is set before the record is indexed.
    void SetUp() override
    {
        friends = {demoFriend("2001", "张伟", "zhangwei", "zw"), demoFriend("2002", "李娜", "lina", "ln"),
                   demoFriend("2009", "张伟", "zhangwei", "zw"), demoFriend("3002", "陈思远", "chensiyuan", "csy")};
        members = {demoMember(1, 11, 3003, "赵敏", "zhaomin", "zm"), demoMember(1, 13, 3003, "赵敏", "zhaomin", "zm"),
                   demoMember(1, 11, 3002, "陈思远", "chensiyuan", "csy"),
                   demoMember(1, 12, 3006, "周杰", "zhoujie", "zj", 1), demoMember(2, 20, 4001, "", "machao", "mc")};
        members.back().udata_realname = "马超";
        // The loop variable is a reference so that &r is the address of the list's own element; a
        // copy would be gone after its turn.
        for (const RosterInfo& r : friends)
            friendKept.push_back(index.addFriend(&r, nullptr));
        for (const CmsMemberInfoEx& m : members)
            memberKept.push_back(index.addMember(&m, nullptr));
    }

    // Turns the last search into comparable text, such as "f2001@23" for friend 2001 whose row
    // starts at 23. Both halves follow the walk order, so a wrong order fails the comparison just
    // as a wrong match does.
    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        for (PYItem* e : index.friends())
            if (e->matched)
                out.push_back("f" + e->roster->uid + "@" + std::to_string(e->rect.top()));
        for (PYItem* e : index.members())
            if (e->matched)
                out.push_back("m" + std::to_string(e->member->uid) + "@" + std::to_string(e->rect.top()));
        return out;
    }

    std::list<RosterInfo> friends;
    std::list<CmsMemberInfoEx> members;
    std::vector<bool> friendKept;
    std::vector<bool> memberKept;
    // Declared after the two lists, so it is destroyed before the records it points to.
    PinyinIndex index;
};

TEST_F(PinyinIndexTest, OnlyTheSamePersonTwiceIsLeftOut)
{
    EXPECT_EQ(friendKept, (std::vector<bool>{true, true, true, true})) << "two friends called 张伟 are two people";
    EXPECT_EQ(memberKept, (std::vector<bool>{true, false, true, true, true})) << "赵敏 twice: one person in two groups";
    ASSERT_EQ(index.friends().size(), 0u) << "the walk order is made by the first search";
    // An empty keyword is enough to build the order: four friends were added and four come back,
    // the two with equal pinyin included.
    index.search("");
    ASSERT_EQ(index.friends().size(), 4u);
    EXPECT_EQ(index.friends()[0]->roster->uid, "3002") << "chensiyuan < lina < zhangwei";
    EXPECT_EQ(index.friends()[2]->roster->uid, "2001") << "equal pinyin in the order of the person";
    EXPECT_EQ(index.friends()[3]->roster->uid, "2009");
    EXPECT_EQ(index.members().back()->member->uid, 3006u) << "invited members come last";
}

// With nothing but empty pinyin, the uid has to tell people apart: three different friends stay
// and the second 7001 is refused.
TEST(PinyinIndexEmptyPinyinTest, EveryFriendAndMemberWithoutPinyinIsFound)
{
    // Accounts whose names have no pinyin yet: every one of them is indexed.
    std::list<RosterInfo> friends{demoFriend("7001", "Anna", "", ""), demoFriend("7002", "Bob", "", ""),
                                  demoFriend("7003", "Carl", "", ""), demoFriend("7001", "Anna", "", "")};
    std::list<CmsMemberInfoEx> members{demoMember(1, 11, 8001, "Dora", "", ""),
                                       demoMember(1, 11, 8002, "Emil", "", "")};
    PinyinIndex index;
    std::vector<bool> kept;
    for (const RosterInfo& r : friends)
        kept.push_back(index.addFriend(&r, nullptr));
    for (const CmsMemberInfoEx& m : members)
        kept.push_back(index.addMember(&m, nullptr));
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, true, true})) << "only the repeated 7001 is left out";
    for (const char* name : {"Anna", "Bob", "Carl", "Dora", "Emil"}) {
        // One hit gives one section, 23 + 30 = 53, whether the name belongs to a friend or to a
        // member.
        EXPECT_EQ(index.search(name), 23 + 30) << name;
    }
    // Both sections show: 23 + 90 for three friends and 23 + 60 for two members, 196 in all.
    EXPECT_EQ(index.search(""), 23 + 3 * 30 + 23 + 2 * 30);
}

TEST_F(PinyinIndexTest, KeystrokesMatchNamesAndPinyinBytewise)
{
    struct Case {
        const char* keyword;
        std::vector<std::string> rows;
        int height;
    };
    // For "zh" the friend rows start at 23 and 53, the members' header at 83, the member rows at
    // 106 and 136, and the list ends at 166. A section without hits takes no room: "马超" puts its
    // member at 23, and no hit at all gives 0. "ZH" finds nobody, since case counts.
    const Case cases[] = {
        {"zh", {"f2001@23", "f2009@53", "m3003@106", "m3006@136"}, 166},
        {"张", {"f2001@23", "f2009@53"}, 83},
        {"思远", {"f3002@23", "m3002@76"}, 106},
        {"csy", {"f3002@23", "m3002@76"}, 106},
        {"ZH", {}, 0},
        {"马超", {"m4001@23"}, 53},
        {"xyz", {}, 0},
        {"weizw", {}, 0},  // the end of one field and the start of the next
        {"",
         {"f3002@23", "f2002@53", "f2001@83", "f2009@113", "m3002@166", "m4001@196", "m3003@226", "m3006@256"},
         286},
    };
    // The keywords run on one index, so a search must also clear the matches of the one before:
    // "xyz" follows a hit and must show nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(index.search(c.keyword), c.height) << c.keyword;
        EXPECT_EQ(shown(), c.rows) << c.keyword;
    }
    index.search("思远");
    EXPECT_TRUE(index.friendSection().visible);
    EXPECT_EQ(index.friendSection().rect.top(), 0);
    // The members' header follows a single friend row: 23 + 30 = 53.
    EXPECT_EQ(index.memberSection().rect.top(), 53);
    EXPECT_FALSE(index.orgSection().visible) << "organisations are never searched";
    index.search("xyz");
    EXPECT_FALSE(index.friendSection().visible || index.memberSection().visible);
}

// With "csy" the friend's row covers 23 to 52, the members' header 53 to 75 and the member's row
// 76 to 105. Type 1 is a friend entry, type 2 a member entry. The lower edge is exclusive: 52
// still hits the friend, 106 hits nothing.
TEST_F(PinyinIndexTest, ThePersonUnderThePointerIsAMemberFirst)
{
    index.search("csy");
    EXPECT_EQ(index.entryAt(10), nullptr) << "a section header";
    ASSERT_NE(index.entryAt(23), nullptr);
    EXPECT_EQ(index.entryAt(23)->type, 1);
    EXPECT_EQ(index.entryAt(52)->type, 1) << "bottom row of the entry";
    EXPECT_EQ(index.entryAt(80)->type, 2);
    EXPECT_EQ(index.entryAt(106), nullptr) << "below the last row";
}

// A person's new picture reaches each of his entries but an invited one's:
// members indexed after an earlier change of picture, a friend who left
// (an open list may still show him) and a person in several organisations.
TEST_F(PinyinIndexTest, ANewPictureReachesThePersonsEntriesButNotInvitedOnes)
{
    index.search("");
    // The order after the empty search is 3002, 2002, 2001, 2009, so place 2 is 2001. The entry
    // must outlive its removal, since its picture is read through this pointer at the end.
    PYItem* left = index.friends()[2];
    ASSERT_EQ(left->roster->uid, "2001");
    ASSERT_TRUE(index.removeFriend(left->roster));
    QImage early;
    index.setPictureOf(3002, &early);
    // 3006 gets an entry that is not invited beside the invited one, and 3002 a second member
    // entry, because chensiyuan3 differs from chensiyuan. Both are added after 3002 was given its
    // first picture; the next one must reach old and new entries alike.
    std::list<CmsMemberInfoEx> later{demoMember(3, 30, 3006, "周杰", "zhoujie", "zj"),
                                     demoMember(3, 31, 3002, "陈思远", "chensiyuan3", "csy"),
                                     demoMember(3, 32, 3007, "吴刚", "wugang", "wg")};
    for (const CmsMemberInfoEx& m : later)
        ASSERT_TRUE(index.addMember(&m, nullptr));
    QImage chen, zhou, zhang;
    index.setPictureOf(3002, &chen);
    index.setPictureOf(3006, &zhou);
    index.setPictureOf(2001, &zhang);
    index.setPictureOf(9999, &zhang);  // nobody's
    // A fresh search, so that the walk order takes in the members added since the last one.
    index.search("");
    struct Case {
        int type;
        unsigned uid;
        int invited;
        QImage* picture;
    };
    const Case cases[] = {
        {1, 3002, 0, &chen},   {1, 2002, 0, nullptr}, {1, 2009, 0, nullptr},
        {2, 3002, 0, &chen},   {2, 3003, 0, nullptr}, {2, 4001, 0, nullptr},
        {2, 3006, 1, nullptr}, {2, 3006, 0, &zhou},   {2, 3007, 0, nullptr},
    };
    std::vector<PYItem*> entries = index.friends();
    entries.insert(entries.end(), index.members().begin(), index.members().end());
    for (const Case& c : cases) {
        int found = 0;
        for (const PYItem* e : entries) {
            const unsigned uid = e->type == 1 ? std::stoul(e->roster->uid) : e->member->uid;
            if (e->type != c.type || uid != c.uid || (e->type == 2 && e->member->invitedtag != c.invited))
                continue;
            ++found;
            EXPECT_EQ(e->picture, c.picture) << c.type << " " << c.uid << " invited " << c.invited;
        }
        // Without this count a person missing from the walk would pass unnoticed.
        EXPECT_GT(found, 0) << c.type << " " << c.uid;
    }
    EXPECT_EQ(left->picture, &zhang) << "the entry of a friend who left";
}

// Across the index's growth (thousands of people, uids that share their low
// bits), a new picture reaches exactly the person's entries.
TEST(PinyinIndexManyPeopleTest, ANewPictureFindsThePersonAmongThousands)
{
    std::list<RosterInfo> friends;
    std::list<CmsMemberInfoEx> members;
    PinyinIndex index;
    // Passes 0 to 2999 give uids 4096 apart and passes 3000 to 5999 the same uids plus one, so all
    // 6000 differ while their low 12 bits take just two values. Every tenth person is a friend as
    // well. std::list keeps the address of an element valid while the list grows.
    for (unsigned i = 0; i < 6000; ++i) {
        // Every 4096th uid lands in the same place of a small table.
        const unsigned uid = 100000 + (i % 3000) * 4096 + i / 3000;
        members.push_back(demoMember(1, 10 + i / 3000, uid, "甲", "jia" + std::to_string(i), "j"));
        index.addMember(&members.back(), nullptr);
        if (i % 10 == 0) {
            friends.push_back(demoFriend(std::to_string(uid), "甲", "jia" + std::to_string(i), "j"));
            index.addFriend(&friends.back(), nullptr);
        }
    }
    QImage picture;
    // These uids were made at i = 0, 1, 5999 and 1500. Of these, 0 and 1500 divide by ten and so
    // are friends too, which gives the six entries counted below.
    const unsigned chosen[] = {100000, 100000 + 4096, 100000 + 2999 * 4096 + 1, 100000 + 1500 * 4096};
    for (unsigned uid : chosen)
        index.setPictureOf(uid, &picture);
    index.search("");
    int changed = 0;
    std::vector<PYItem*> entries = index.friends();
    entries.insert(entries.end(), index.members().begin(), index.members().end());
    for (const PYItem* e : entries) {
        const unsigned uid = e->type == 1 ? std::stoul(e->roster->uid) : e->member->uid;
        const bool wanted = std::find(std::begin(chosen), std::end(chosen), uid) != std::end(chosen);
        EXPECT_EQ(e->picture, wanted ? &picture : nullptr) << e->type << " " << uid;
        changed += e->picture ? 1 : 0;
    }
    EXPECT_EQ(changed, 4 + 2) << "four members, two of them friends too";
}

TEST(PinyinIndexSameMemberTest, APersonInConsecutiveEntriesShowsOnce)
{
    // Equal pinyin with different invitedtag are two entries; the walk shows
    // a uid once when its entries follow each other.
    std::list<CmsMemberInfoEx> members{demoMember(1, 11, 5000, "甲", "jia", "j"),
                                       demoMember(1, 12, 5000, "甲", "jia2", "j")};
    PinyinIndex index;
    for (const CmsMemberInfoEx& m : members)
        index.addMember(&m, nullptr);
    // Here the two entries differ in pinyin, and jia2 contains jia, so the keyword fits both;
    // still the height is that of one row and the second entry ends up unmatched.
    EXPECT_EQ(index.search("jia"), 23 + 30);
    EXPECT_TRUE(index.members()[0]->matched);
    EXPECT_FALSE(index.members()[1]->matched);
}

}  // namespace
