#include <list>
#include <string>

#include "ImDbFixture.h"
#include "store/MsgFileRow.h"

using namespace imdbtest;

namespace {

MsgFileRow fileRow(const std::string& path, int state)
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
        int state;
        bool unfetched;
    } rows[] = {
        {"there", MsgFileRow::kThere, false},           {"failed", MsgFileRow::kFailed, true},
        {"too-large", MsgFileRow::kTooLarge, false},    {"waiting", MsgFileRow::kWaiting, true},
        {"not-fetched", MsgFileRow::kNotFetched, true},
    };
    {
        CSImDB store;
        ASSERT_TRUE(store.Init(kAccount));
        for (const auto& row : rows)
            ASSERT_TRUE(store.SaveMsgFile(fileRow(row.path, MsgFileRow::kWaiting)));
        for (const auto& row : rows)
            ASSERT_TRUE(store.SetMsgFileState(row.path, row.state));
        // Written again by another message naming it: still one row.
        MsgFileRow again = fileRow("failed", MsgFileRow::kFailed);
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
    ASSERT_TRUE(store.SelectMsgFile("failed", later));
    EXPECT_EQ(later.msgid, "m-later");
    EXPECT_FALSE(store.SelectMsgFile("never-named", later));
}
