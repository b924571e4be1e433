/*
 * Builds one fixed sample record per message type. Each function takes the shared sender fields
 * from head() and adds its own, with markup characters, quotes and non-ASCII text among the values
 * so that escaping is exercised. The fixtures are written from these values, so a change here
 * needs the matching fixture changed too.
 */
#include "chat/MessageRecords.h"

namespace lumo::testing::records {

namespace {

// Fills the fields the record types have in common; R must have members with all these names.
template <class R>
R head(int chatKind)
{
    R r;
    r.chatKind = chatKind;
    r.orgCode = "org7";
    r.orgName = "研发部";
    r.msgId = "m1";
    r.fromJid = "me@lumo.im/pc";
    // Only kind 1 is addressed to the room; 0 and 2 both go to the peer.
    r.toJid = chatKind == 1 ? "room1@conference.lumo.im" : "peer@lumo.im";
    r.nick = "小明 & <Co>";
    return r;
}

}  // namespace

TextMsgInfo textRecord(int k)
{
    auto r = head<TextMsgInfo>(k);
    r.body = "he said \"hi\" & <b>bye</b>";
    return r;
}
EmotionMsgInfo emotionRecord(int k)
{
    auto r = head<EmotionMsgInfo>(k);
    r.src = "[face:12] <x>";
    return r;
}
PictMsgInfo pictRecord(int k)
{
    auto r = head<PictMsgInfo>(k);
    r.thumbnail = "iVBORw0KGgo=";
    r.size = "2048";
    r.fileName = "a&b.png";
    r.pictType = "png";
    // The bare & must be escaped when the address is written into XML.
    r.url = "http://files.lumo.im/p/a.png?x=1&y=2";
    return r;
}
VoiceMsgInfo voiceRecord(int k)
{
    auto r = head<VoiceMsgInfo>(k);
    r.duration = "7";
    r.size = "5120";
    r.fileName = "v1.amr";
    r.url = "http://files.lumo.im/v/v1.amr";
    return r;
}
FriendCardInfo friendCardRecord(int k)
{
    auto r = head<FriendCardInfo>(k);
    r.jid = "10086@lumo.im";
    r.name = "王\"五\"";
    r.icon = "http://files.lumo.im/i/1.jpg";
    return r;
}
OrgCardInfo orgCardRecord(int k)
{
    auto r = head<OrgCardInfo>(k);
    r.jid = "10087@lumo.im";
    r.name = "赵六";
    r.department = "R&D";
    r.position = "<lead>";
    r.mobile = "13800000000";
    r.show_mobile = "1";
    r.phone = "010-1234";
    r.email = "z@lumo.im";
    // Four different numbers, so that swapped ids show up in a comparison.
    r.mid = "5";
    r.groupid = "6";
    r.orgid = "7";
    r.parentid = "8";
    r.icon = "http://files.lumo.im/i/2.jpg";
    return r;
}
FileMsgInfo fileRecord(int k)
{
    auto r = head<FileMsgInfo>(k);
    r.fileName = "报告 v2.pdf";
    r.fileId = "f-123";
    // Larger than 32 bits can hold (4294967295).
    r.size = "5000000000";
    r.expires = "2026-12-19T10:30:00.000Z";
    r.url = "files.lumo.im:8080";
    return r;
}

}  // namespace lumo::testing::records
