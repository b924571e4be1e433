#include <list>
#include <string>

#include "ImDbFixture.h"
#include "store/MsgFileRow.h"

using namespace imdbtest;

namespace {

MsgFileRow fileRow(const std::string& path, MsgFileState state)
{
    MsgFileRow row;
    row.path = path;
    row.url = "https://files.example/" + path;
    row.fromuid = "2002";
    row.msgid = "m-" + path;
    row.roomid = "2002";
    row.msgtype = 2;
    row.state = state;
    return row;
}

}  // namespace

// Each received file's state, by path, as every window reads it: written,
// changed, and read back by the next sign-in; the unfetched ones listed for it.
TEST(ImDbMsgFiles, StatesAreKeptByPathAndReadBackAtTheNextSignIn)
{
    const struct {
        const char* path;
        MsgFileState state;
        bool unfetched;
    } rows[] = {
        {"/pics/there", MsgFileState::kThere, false},           {"/pics/failed", MsgFileState::kFailed, true},
        {"/pics/too-large", MsgFileState::kTooLarge, false},    {"/pics/waiting", MsgFileState::kWaiting, true},
        {"/pics/not-fetched", MsgFileState::kNotFetched, true},
    };
    {
        CSImDB store;
        ASSERT_TRUE(store.Init(kAccount));
        for (const auto& row : rows)
            ASSERT_TRUE(store.SaveMsgFile(fileRow(row.path, MsgFileState::kWaiting)));
        for (const auto& row : rows)
            ASSERT_TRUE(store.SetMsgFileState(row.path, row.state));
        // Written again by another message naming it: still one row.
        MsgFileRow again = fileRow("/pics/failed", MsgFileState::kFailed);
        again.msgid = "m-later";
        ASSERT_TRUE(store.SaveMsgFile(again));
    }
    CSImDB store;
    ASSERT_TRUE(store.Init(kAccount));
    std::list<MsgFileRow> unfetched;
    ASSERT_TRUE(store.SelectUnfetchedMsgFiles(unfetched));
    size_t listed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        MsgFileRow read;
        ASSERT_TRUE(store.SelectMsgFile(row.path, read));
        EXPECT_EQ(read.state, row.state);
        EXPECT_EQ(read.url, std::string("https://files.example/") + row.path);
        EXPECT_EQ(read.fromuid, "2002");
        EXPECT_EQ(read.msgtype, 2);
        bool found = false;
        for (const MsgFileRow& one : unfetched)
            found = found || one.path == row.path;
        EXPECT_EQ(found, row.unfetched);
        listed += row.unfetched ? 1 : 0;
    }
    EXPECT_EQ(unfetched.size(), listed);
    MsgFileRow later;
    ASSERT_TRUE(store.SelectMsgFile("/pics/failed", later));
    EXPECT_EQ(later.msgid, "m-later");
    EXPECT_FALSE(store.SelectMsgFile("/pics/never-named", later));
}

// Only a path is kept where a path belongs: a row naming anything else is
// refused, and one an earlier version wrote (an own picture's preview text
// as its path) reads as no row and is never listed to fetch.
TEST_F(ImDbTest, AFileRowWhosePathIsNoPathIsRefusedAndReadAsAbsent)
{
    const std::string preview =
        "iVBORw0KGgoAAAANSUhEUgAAAKAAAABaCAIAAAC3ytZVAAAAA3NCSVQICAjb4U/gAAAA\r\n"
        "CXBIWXMAAA7EAAAOxAGVKw4bAAAB";
    EXPECT_FALSE(store.SaveMsgFile(fileRow(preview, MsgFileState::kWaiting)));
    EXPECT_FALSE(store.SaveMsgFile(fileRow("relative/name.png", MsgFileState::kWaiting)));
    EXPECT_EQ(count("select count(*) from LumoMsgFile;"), 0);

    CppSQLite3Statement earlier = raw().makeStatement(
        "insert into LumoMsgFile(path, url, fromuid, msgid, roomid, msgtype, state) values(?, 'https://f/x', "
        "'2001', 'm-own', '2002', 2, 1);");
    earlier.bindText(1, preview);
    earlier.execute();
    ASSERT_TRUE(store.SaveMsgFile(fileRow("/pics/failed", MsgFileState::kFailed)));
    MsgFileRow read;
    EXPECT_FALSE(store.SelectMsgFile(preview, read));
    std::list<MsgFileRow> unfetched;
    ASSERT_TRUE(store.SelectUnfetchedMsgFiles(unfetched));
    ASSERT_EQ(unfetched.size(), 1u);
    EXPECT_EQ(unfetched.front().path, "/pics/failed");
}
