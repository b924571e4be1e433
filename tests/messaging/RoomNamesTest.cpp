/*
 * Checks the name a room gets from its members, and the comma-list lookup in RoomCreation. One
 * table drives two entry points: RoomNameOf gets the members unsorted, while NameFromMembers gets
 * them only after the loop has sorted them. The rows expect the skipped uid to be left out and the
 * other names joined with commas in key order, three at most from a member list.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "messaging/RoomCreation.h"
#include "messaging/RoomMembership.h"

namespace {

RoomUserInfo member(const std::string& uid, const std::string& name, const std::string& key,
                    const std::string& signature = "")
{
    RoomUserInfo m;
    m.uid = uid;
    m.name = name;
    m.pyqname = key;
    m.signature = signature;
    return m;
}

}  // namespace

TEST(RoomNames, FirstThreeMembersByPinyinKey)
{
    // memberList: named from a member list as the server sends it (unsorted),
    // else from members already in pinyin order, as at creation.
    struct Case {
        const char* name;
        bool memberList;
        std::list<RoomUserInfo> members;
        std::string skip;
        std::string expected;
    };
    // The limit of three counts after the skipped entry is gone: with keys a (uid 1), b, c and d
    // and skip "1", the name is "b,c,d". An empty key sorts first, which puts "sig" before "B".
    const Case cases[] = {
        {"own entry skipped at creation",
         false,
         {member("1", "甲", "jia"), member("2", "安", "an"), member("3", "张", "zhang")},
         "1",
         "安,张"},
        {"own entry skipped in a member list",
         true,
         {member("1", "甲", "jia"), member("2", "安", "an"), member("3", "张", "zhang")},
         "1",
         "安,张"},
        {"only three",
         true,
         {member("2", "d", "d"), member("3", "c", "c"), member("4", "b", "b"), member("5", "a", "a")},
         "1",
         "a,b,c"},
        {"three others besides the user",
         true,
         {member("2", "d", "d"), member("3", "c", "c"), member("1", "a", "a"), member("5", "b", "b")},
         "1",
         "b,c,d"},
        {"signature stands in for an empty name",
         true,
         {member("2", "", "", "sig"), member("3", "B", "b")},
         "1",
         "sig,B"},
        {"nobody else", false, {member("1", "甲", "jia")}, "1", ""},
    };
    for (const Case& c : cases) {
        // Sorting reorders the list in place, so it needs a copy of the const row.
        std::list<RoomUserInfo> members = c.members;
        if (c.memberList) {
            EXPECT_EQ(RoomMembership::RoomNameOf(members, c.skip), c.expected) << c.name;
        } else {
            members.sort();
            EXPECT_EQ(RoomCreation::NameFromMembers(members, c.skip), c.expected) << c.name;
        }
    }
}

TEST(RoomNames, IsInCommaListCountsOnlyTheFirstOccurrence)
{
    struct Case {
        const char* needle;
        const char* list;
        bool expected;
    };
    // The first match alone decides: in "123,12" it is the start of 123, so the later whole 12 no
    // longer counts. An empty list contains everything.
    const Case cases[] = {
        {"12", "", true},      {"12", "1", false},      {"12", "12", true},
        {"12", "12,3", true},  {"12", "123,12", false}, {"12", "3,12", true},
        {"12", "3,125", true}, {"12", "312,12", false}, {"12", "4,5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomCreation::IsInCommaList(c.needle, c.list), c.expected) << c.needle << " in " << c.list;
}
