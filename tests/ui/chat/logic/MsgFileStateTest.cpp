#include <gtest/gtest.h>

#include "ui/chat/logic/MsgFileState.h"

// A received picture's or voice clip's words offer what the chat window
// does: a double-click fetches either again. Nothing is said of a file
// there, and only a picture's file takes its bubble's place.
TEST(MsgFileState, EachStateSaysWhatTheWindowDoes)
{
    const struct {
        const char* name;
        MsgFileState state;
        const char* words;
        bool coming;
    } rows[] = {
        {"there", MsgFileState::kThere, "", false},
        {"waiting", MsgFileState::kWaiting, " 正在接收", true},
        {"failed", MsgFileState::kFailed, " 接收失败，双击重新接收", false},
        {"too-large", MsgFileState::kTooLarge, " 文件过大，未能接收", false},
        {"not-fetched", MsgFileState::kNotFetched, " 未自动接收，双击接收", false},
    };
    for (const auto& row : rows) {
        for (bool picture : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (picture ? " picture" : " clip"));
            const MsgFileLook look = msgFileLook(row.state, picture);
            EXPECT_EQ(look.words, QString::fromUtf8(row.words));
            EXPECT_EQ(look.coming, row.coming);
            EXPECT_EQ(look.showsFile, picture && row.state == MsgFileState::kThere);
            EXPECT_FALSE(look.words.contains(QStringLiteral("播放"))) << "no window plays a clip";
        }
    }
}

// The store's numbers are the ones earlier versions wrote.
TEST(MsgFileState, TheStoredNumbersStay)
{
    EXPECT_EQ(static_cast<int>(MsgFileState::kThere), 0);
    EXPECT_EQ(static_cast<int>(MsgFileState::kFailed), 1);
    EXPECT_EQ(static_cast<int>(MsgFileState::kTooLarge), 2);
    EXPECT_EQ(static_cast<int>(MsgFileState::kWaiting), 3);
    EXPECT_EQ(static_cast<int>(MsgFileState::kNotFetched), 4);
}
