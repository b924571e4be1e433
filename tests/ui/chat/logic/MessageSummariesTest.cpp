#include <gtest/gtest.h>

#include "records/MsgKinds.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/shell/logic/ShellGeometry.h"

// The session list, the reminders and the bulletins' list summarise every
// kind alike: a picture, a voice, a card or a file by its label, anything
// else by its body, never a path or a card's JSON.
TEST(MessageSummaries, EveryViewSummarisesEachKindAlike)
{
    const struct {
        int msgtype;
        const char* shown;
    } rows[] = {
        {MSG_SINGLE_PICTURE, "[图片]"},
        {MSG_BULLETIN_PICTURE, "[图片]"},
        {MSG_ROOM_VOICE, "[声音]"},
        {MSG_BULLETIN_VOICE, "[声音]"},
        {MSG_ROOM_MEMBER_CARD, "[名片]"},
        {MSG_BULLETIN_FRIEND_CARD, "[名片]"},
        {MSG_SINGLE_FILE_RECV, "[文件]"},
        {MSG_ROOM_FILE_SENT, "[文件]"},
        {MSG_BULLETIN_FILE_RECV, "[文件]"},
        {MSG_BULLETIN_FILE_SENT, "[文件]"},
        {MSG_SINGLE_TEXT, "/home/a/b.txt"},
        {MSG_ROOM_EMOTION, "/home/a/b.txt"},
        {MSG_ROOM_LEAVE_NOTICE, "/home/a/b.txt"},
    };
    for (const auto& row : rows) {
        MsgInfo msg;
        msg.msgtype = row.msgtype;
        msg.msgdata = "/home/a/b.txt";
        const QString expected = QString::fromUtf8(row.shown);
        EXPECT_EQ(sessionPreviewText(msg), expected) << row.msgtype;
        EXPECT_EQ(remindPreview(msg.msgtype, QString::fromStdString(msg.msgdata)), expected) << row.msgtype;
        EXPECT_EQ(bulletinSummary(msg), expected) << row.msgtype;
    }
    for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind) {
        MsgInfo msg;
        msg.msgtype = kind;
        msg.msgdata = "body";
        const QString one = sessionPreviewText(msg);
        EXPECT_EQ(remindPreview(kind, QStringLiteral("body")), one) << kind;
        EXPECT_EQ(bulletinSummary(msg), one) << kind;
    }
}
