#pragma once

#include "foundation/OneRowEach.h"
#include "records/MsgType.h"

// What each kind of records/MsgType.h holds, and the facts every view takes
// from that: a message's one-line summary, which kinds a conversation's
// history shows and which files go with a stored message. Asked here, never
// decided again beside a view.
enum class MsgContent {
    Notice,   // a room's member entered or left; stored, never counted
    Text,     // the body is what was said
    Emotion,  // the body is the emoticon's text
    Picture,
    Voice,
    Card,  // a friend's or a member's card, its JSON in the body
    File,
    Job,  // a queued operation only, never stored
};

namespace msgkinds {

struct KindRow {
    MsgType kind;
    MsgContent content;
};

constexpr KindRow kRows[] = {
    {MSG_ROOM_ENTER_NOTICE, MsgContent::Notice},
    {MSG_ROOM_LEAVE_NOTICE, MsgContent::Notice},
    {MSG_SINGLE_TEXT, MsgContent::Text},
    {MSG_ROOM_TEXT, MsgContent::Text},
    {MSG_SINGLE_PICTURE, MsgContent::Picture},
    {MSG_SINGLE_VOICE, MsgContent::Voice},
    {MSG_ROOM_RENAME, MsgContent::Job},
    {MSG_ROOM_PICTURE, MsgContent::Picture},
    {MSG_ROOM_VOICE, MsgContent::Voice},
    {MSG_SINGLE_FRIEND_CARD, MsgContent::Card},
    {MSG_SINGLE_MEMBER_CARD, MsgContent::Card},
    {MSG_ROOM_FRIEND_CARD, MsgContent::Card},
    {MSG_ROOM_MEMBER_CARD, MsgContent::Card},
    {MSG_SINGLE_EMOTION, MsgContent::Emotion},
    {MSG_ROOM_EMOTION, MsgContent::Emotion},
    {MSG_BULLETIN_TEXT, MsgContent::Text},
    {MSG_BULLETIN_EMOTION, MsgContent::Emotion},
    {MSG_BULLETIN_PICTURE, MsgContent::Picture},
    {MSG_BULLETIN_VOICE, MsgContent::Voice},
    {MSG_BULLETIN_FRIEND_CARD, MsgContent::Card},
    {MSG_BULLETIN_MEMBER_CARD, MsgContent::Card},
    {MSG_ADD_FRIEND, MsgContent::Job},
    {MSG_AGREE_FRIEND, MsgContent::Job},
    {MSG_REJECT_FRIEND, MsgContent::Job},
    {MSG_DEL_FRIEND, MsgContent::Job},
    {MSG_SUBSCRIBE, MsgContent::Job},
    {MSG_SUBSCRIBED, MsgContent::Job},
    {MSG_UNSUBSCRIBE, MsgContent::Job},
    {MSG_UNSUBSCRIBED, MsgContent::Job},
    {MSG_SINGLE_CHAT_BACK, MsgContent::Job},
    {MSG_ROOM_CHAT_BACK, MsgContent::Job},
    {MSG_VCARD, MsgContent::Job},
    {MSG_ORG_CHANGED, MsgContent::Job},
    {MSG_ORG_INVITED, MsgContent::Job},
    {MSG_LEAVE_ROOM, MsgContent::Job},
    {MSG_SINGLE_FILE_SENT, MsgContent::File},
    {MSG_SINGLE_FILE_RECV, MsgContent::File},
    {MSG_ROOM_FILE_SENT, MsgContent::File},
    {MSG_ROOM_FILE_RECV, MsgContent::File},
    {MSG_ROOM_CACHED_RESEND, MsgContent::Job},
    {MSG_INVITE_TO_ROOM, MsgContent::Job},
    {MSG_INVITE_GROUP_TO_ROOM, MsgContent::Job},
    {MSG_REMOVE_ROOM_MEMBER, MsgContent::Job},
    {MSG_CLEAR_BULLETIN_UNREAD, MsgContent::Job},
    {MSG_MARK_SESSION_READ, MsgContent::Job},
    {MSG_BULLETIN_FILE_RECV, MsgContent::File},
    {MSG_BULLETIN_FILE_SENT, MsgContent::File},
    {MSG_VIEW_BIG_PICT, MsgContent::Job},
};

constexpr MsgType kFirstKindWithoutItsRow = static_cast<MsgType>(
    FirstKeyWithoutOneRow(kRows, MSG_ROOM_ENTER_NOTICE, MSG_TYPE_END, [](const KindRow& row) { return row.kind; }));

// The build stops here naming the kind, as in "ContentRowOf<MSG_NEW_KIND>".
template <MsgType Kind>
struct ContentRowOf {
    static_assert(Kind == MSG_TYPE_END, "this kind of records/MsgType.h needs exactly one row in records/MsgKinds.h");
    static constexpr bool named = true;
};
static_assert(ContentRowOf<kFirstKindWithoutItsRow>::named);

}  // namespace msgkinds

// A number outside the kinds holds text, as its body is all it has.
constexpr MsgContent MsgContentOf(int msgtype)
{
    for (const msgkinds::KindRow& row : msgkinds::kRows) {
        if (row.kind == msgtype)
            return row.content;
    }
    return MsgContent::Text;
}

// The summary a conversation list, a reminder or a bulletin row shows for a
// message in place of its body, or null where the body itself is shown.
// The store's history page calls voice 语音 (MsgPageVoiceSummary); every other
// view 声音.
constexpr const char* MsgSummaryLabel(int msgtype)
{
    switch (MsgContentOf(msgtype)) {
    case MsgContent::Picture:
        return "[图片]";
    case MsgContent::Voice:
        return "[声音]";
    case MsgContent::Card:
        return "[名片]";
    case MsgContent::File:
        return "[文件]";
    case MsgContent::Notice:
    case MsgContent::Text:
    case MsgContent::Emotion:
    case MsgContent::Job:
        return nullptr;
    }
    return nullptr;
}
constexpr const char* MsgPageVoiceSummary = "[语音]";

// Every message but a room's notices (the negative kinds) counts towards a
// conversation's total and its unread count, voices included.
constexpr bool CountsInHistory(int msgtype)
{
    return msgtype >= 0;
}

// What a conversation's history pages show: the counted messages but the
// voices, which are kept without being shown there.
constexpr bool ShownInHistory(int msgtype)
{
    return CountsInHistory(msgtype) && MsgContentOf(msgtype) != MsgContent::Voice;
}
