#include "messaging/RoomEntries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One notice as the room handlers hand it over, and what the user is told.
struct Step {
    enum Kind {
        broughtIn,       // the user brought into the room (again)
        chosen,          // the user made the room with `uid`
        list,            // a member list: `uid` absent (state 0) unless `flag`; told: his own entry
        storedList,      // a member list of a room stored as brought into
        entered,         // `uid` seen entering, listed in the store when `flag`
        presentAtJoin,   // `uid` present at the user's join, listed when `flag` (members stored)
        joinUnstored,    // the same, before the store lists anybody
        settled,         // `uid` left, or was told as brought in
        ownLeave,        // the user left or was removed (the leave's side)
        removedNamed,    // his removal naming the remover; `flag`: stored as removed already
        removedUnnamed,  // his refused join, naming nobody; `flag` as above
    };
    Kind kind;
    const char* uid;
    bool flag;
    bool told;
};

RoomUserInfo member(const std::string& uid, bool present)
{
    RoomUserInfo m;
    m.uid = uid;
    m.state = present ? "1" : "0";
    return m;
}

}  // namespace

TEST(RoomEntries, NoticeSequencesTellEachEntryAndTheRemovalOnce)
{
    const std::string own = "10001";
    const std::string room = "r1";
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a chosen member's first entry is told once",
         {{Step::chosen, "10002", false, false},
          {Step::entered, "10002", true, true},
          {Step::entered, "10002", true, false}}},
        {"a listed member back after being away never left", {{Step::entered, "10002", true, false}}},
        {"somebody not listed enters each time",
         {{Step::entered, "10009", false, true}, {Step::entered, "10009", false, true}}},
        {"the first list after being brought in tells the own entry once",
         {{Step::broughtIn, "", false, false}, {Step::list, "10002", true, true}, {Step::list, "10002", true, false}}},
        {"a list without being brought in tells nothing", {{Step::list, "10002", false, false}}},
        {"a room stored as brought into tells the own entry at its list",
         {{Step::storedList, "10002", false, true}, {Step::entered, "10002", true, true}}},
        {"members absent from the first list are awaited, those present are not",
         {{Step::broughtIn, "", false, false},
          {Step::list, "10003", false, true},
          {Step::entered, "10003", true, true},
          {Step::entered, "10003", true, false}}},
        {"a member present at the first list is no news",
         {{Step::broughtIn, "", false, false},
          {Step::list, "10002", true, true},
          {Step::entered, "10002", true, false}}},
        {"an awaited member present at the join is told there, not again on entering",
         {{Step::broughtIn, "", false, false},
          {Step::list, "10003", false, true},
          {Step::presentAtJoin, "10003", true, true},
          {Step::entered, "10003", true, false}}},
        {"before the first list only an awaited member present at the join is new",
         {{Step::broughtIn, "", false, false}, {Step::presentAtJoin, "10009", false, false}}},
        {"once the list is known an unlisted member present at the join is new",
         {{Step::presentAtJoin, "10009", false, true}, {Step::presentAtJoin, "10002", true, false}}},
        {"with no member stored nobody present at the join is known to be new",
         {{Step::joinUnstored, "10009", false, false}}},
        {"a member who left is no longer awaited",
         {{Step::chosen, "10002", false, false},
          {Step::settled, "10002", false, false},
          {Step::entered, "10002", true, false}}},
        {"the user leaving ends the wait for the first list",
         {{Step::broughtIn, "", false, false},
          {Step::ownLeave, "", false, false},
          {Step::list, "10003", false, false},
          {Step::entered, "10003", true, false}}},
        {"a removal is told once", {{Step::removedNamed, "", false, true}, {Step::removedNamed, "", true, false}}},
        {"a refused join is told once",
         {{Step::removedUnnamed, "", false, true}, {Step::removedUnnamed, "", true, false}}},
        {"the named removal takes the place of a refused join told before",
         {{Step::removedUnnamed, "", false, true},
          {Step::removedNamed, "", true, true},
          {Step::removedNamed, "", true, false},
          {Step::removedUnnamed, "", true, false}}},
        {"brought back, a later removal is told again",
         {{Step::removedUnnamed, "", false, true},
          {Step::broughtIn, "", false, false},
          {Step::removedNamed, "", false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomEntries entries;
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            bool told = false;
            switch (step.kind) {
            case Step::broughtIn:
                entries.BroughtIn(room);
                break;
            case Step::chosen:
                entries.Chosen(room, {member(step.uid, false), member(own, true)}, own);
                break;
            case Step::list:
            case Step::storedList:
                told = entries.ListSeen(room, step.kind == Step::storedList,
                                        {member(own, true), member(step.uid, step.flag)}, own);
                break;
            case Step::entered:
                told = entries.Entered(room, step.uid, step.flag);
                break;
            case Step::presentAtJoin:
            case Step::joinUnstored:
                told = entries.PresentAtJoin(room, step.uid, step.kind == Step::presentAtJoin, step.flag);
                break;
            case Step::settled:
                entries.Settled(room, step.uid);
                break;
            case Step::ownLeave:
                entries.OwnLeave(room);
                break;
            case Step::removedNamed:
            case Step::removedUnnamed:
                told = entries.RemovalTold(room, "m" + std::to_string(n), step.kind == Step::removedNamed, step.flag,
                                           nullptr);
                break;
            }
            EXPECT_EQ(told, step.told);
        }
    }
    // The notice a named removal replaces is the refused join's.
    RoomEntries removal;
    std::string replaced;
    EXPECT_TRUE(removal.RemovalTold(room, "refused", false, false, &replaced));
    EXPECT_EQ(replaced, "");
    EXPECT_TRUE(removal.RemovalTold(room, "named", true, true, &replaced));
    EXPECT_EQ(replaced, "refused");
    // Another room's notices are its own.
    RoomEntries entries;
    entries.Chosen(room, {member("10002", false)}, own);
    EXPECT_FALSE(entries.Entered("r2", "10002", true));
    EXPECT_TRUE(entries.Entered(room, "10002", true));
}
