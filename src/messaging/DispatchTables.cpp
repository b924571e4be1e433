/*
 * Turns a message kind into the worker that runs its send or receive job, and a worker into its
 * name. The rows of kRows may stand in any order: they are checked at compile time for one row a
 * kind, then laid out by kind number in kByKind, so a lookup is a range test and one array read.
 * The names are expanded from the same worker lists as the enums, which keeps index and name in
 * step.
 */
#include "messaging/DispatchTables.h"

#include <array>

#include "foundation/OneRowEach.h"
#include "records/MsgType.h"

namespace {

using S = SendWorker;
using R = RecvWorker;

struct KindRow {
    MsgType kind;
    SendWorker send;
    RecvWorker recv;
};

// One row a kind of records/MsgType.h: its send job's worker and its receive
// job's worker.
constexpr KindRow kRows[] = {
    {MSG_ROOM_ENTER_NOTICE, S::None, R::None},
    {MSG_ROOM_LEAVE_NOTICE, S::DealExitRoom, R::None},
    {MSG_SINGLE_TEXT, S::DealSendSingleText, R::DealSingleChatMsg},
    {MSG_ROOM_TEXT, S::DealSendRoomText, R::DealRoomChatMsg},
    {MSG_SINGLE_PICTURE, S::DealSendSinglePictData, R::DealSingleChatMsg},
    {MSG_SINGLE_VOICE, S::None, R::DealSingleChatMsg},  // voice is never a send job
    {MSG_ROOM_RENAME, S::DealModifyRoomSubject, R::None},
    {MSG_ROOM_PICTURE, S::DealSendRoomPictData, R::DealRoomChatMsg},
    {MSG_ROOM_VOICE, S::None, R::DealRoomChatMsg},
    {MSG_SINGLE_FRIEND_CARD, S::DealSendSingleCard, R::DealSingleChatMsg},
    {MSG_SINGLE_MEMBER_CARD, S::DealSendSingleCard, R::DealSingleChatMsg},
    {MSG_ROOM_FRIEND_CARD, S::DealSendRoomCard, R::DealRoomChatMsg},
    {MSG_ROOM_MEMBER_CARD, S::DealSendRoomCard, R::DealRoomChatMsg},
    {MSG_SINGLE_EMOTION, S::DealSendSingleEmotion, R::DealSingleChatMsg},
    {MSG_ROOM_EMOTION, S::DealSendRoomEmotion, R::DealRoomChatMsg},
    {MSG_BULLETIN_TEXT, S::DealSendBulletinText, R::DealBulletinMsg},
    {MSG_BULLETIN_EMOTION, S::DealSendBulletinEmotion, R::DealBulletinMsg},
    {MSG_BULLETIN_PICTURE, S::DealSendBulletinPict, R::DealBulletinMsg},
    {MSG_BULLETIN_VOICE, S::None, R::DealBulletinMsg},
    {MSG_BULLETIN_FRIEND_CARD, S::None, R::DealBulletinMsg},
    {MSG_BULLETIN_MEMBER_CARD, S::None, R::DealBulletinMsg},
    // The friend requests and subscriptions run on the friends topic's queue.
    {MSG_ADD_FRIEND, S::None, R::None},
    {MSG_AGREE_FRIEND, S::None, R::None},
    {MSG_REJECT_FRIEND, S::None, R::None},
    {MSG_DEL_FRIEND, S::None, R::None},
    {MSG_SUBSCRIBE, S::None, R::None},
    {MSG_SUBSCRIBED, S::None, R::None},
    {MSG_UNSUBSCRIBE, S::None, R::None},
    {MSG_UNSUBSCRIBED, S::None, R::None},
    {MSG_SINGLE_CHAT_BACK, S::None, R::DealSingleChatBack},
    {MSG_ROOM_CHAT_BACK, S::None, R::DealRoomChatBack},
    {MSG_VCARD, S::None, R::DealVcard},
    {MSG_ORG_CHANGED, S::None, R::DealOrgChanged},
    {MSG_ORG_INVITED, S::None, R::DealOrgInvited},
    {MSG_LEAVE_ROOM, S::None, R::DealLeaveRoom},
    {MSG_SINGLE_FILE_SENT, S::DealSendSingleFile, R::None},
    {MSG_SINGLE_FILE_RECV, S::None, R::DealSingleChatMsg},
    {MSG_ROOM_FILE_SENT, S::DealSendRoomFile, R::None},
    {MSG_ROOM_FILE_RECV, S::None, R::DealRoomChatMsg},
    {MSG_ROOM_CACHED_RESEND, S::DealRoomCachedMsgs, R::None},
    {MSG_INVITE_TO_ROOM, S::DealInviteToRoom, R::None},
    {MSG_INVITE_GROUP_TO_ROOM, S::DealInviteGroupToRoom, R::None},
    {MSG_REMOVE_ROOM_MEMBER, S::DealRemoveRoomMember, R::None},
    {MSG_CLEAR_BULLETIN_UNREAD, S::DealClearBulletinUnread, R::None},
    {MSG_MARK_SESSION_READ, S::DealMarkSessionRead, R::None},
    {MSG_BULLETIN_FILE_RECV, S::None, R::DealBulletinMsg},
    {MSG_BULLETIN_FILE_SENT, S::DealSendFile, R::None},
    {MSG_VIEW_BIG_PICT, S::DealViewBigPict, R::None},
};

constexpr int kFirstKind = MSG_ROOM_ENTER_NOTICE;
// MSG_TYPE_END is one past the last kind, so this is the size of a table indexed from the first
// kind. Were the first kind 1 and the end 4, it would be 3, with indices 0 to 2.
constexpr int kKinds = MSG_TYPE_END - kFirstKind;

// The first kind without its one row, or MSG_TYPE_END when each has one.
constexpr MsgType kFirstKindWithoutItsRow = static_cast<MsgType>(
    FirstKeyWithoutOneRow(kRows, kFirstKind, MSG_TYPE_END, [](const KindRow& row) { return row.kind; }));

// The build stops here naming the kind, as in "KindRowOf<MSG_NEW_KIND>".
template <MsgType Kind>
struct KindRowOf {
    static_assert(Kind == MSG_TYPE_END,
                  "this kind of records/MsgType.h needs exactly one row in messaging/DispatchTables.cpp's kRows");
    static constexpr bool named = true;
};
// Reading `named` makes the compiler instantiate the struct; naming the type alone would not, and
// the assert inside would not be checked.
static_assert(KindRowOf<kFirstKindWithoutItsRow>::named);

constexpr std::array<KindRow, kKinds> byKind()
{
    // The braces are needed: before C++20 a constexpr function may not leave a variable
    // uninitialised.
    std::array<KindRow, kKinds> table{};
    // A row lands at its kind's distance from the first kind, whatever its place in kRows. A kind
    // outside the range would index past the array, which constant evaluation rejects, so the
    // build stops.
    for (const KindRow& row : kRows)
        table[row.kind - kFirstKind] = row;
    return table;
}

constexpr std::array<KindRow, kKinds> kByKind = byKind();

// `#name` turns each listed worker into its text. The enum is expanded from the same list, so a
// worker's value is its index here.
const char* const kSendWorkerNames[] = {
#define LUMO_WORKER_NAME(name) #name,
    LUMO_SEND_WORKERS(LUMO_WORKER_NAME)};
const char* const kRecvWorkerNames[] = {LUMO_RECV_WORKERS(LUMO_WORKER_NAME)};
#undef LUMO_WORKER_NAME

}  // namespace

SendWorker SendWorkerFor(int msgtype)
{
    // The test has to come before the index: a number below the first kind would give a negative
    // index, and MSG_TYPE_END itself is already one past the table.
    if (msgtype < kFirstKind || msgtype >= MSG_TYPE_END)
        return S::None;
    return kByKind[msgtype - kFirstKind].send;
}

RecvWorker RecvWorkerFor(int msgtype)
{
    if (msgtype < kFirstKind || msgtype >= MSG_TYPE_END)
        return R::None;
    return kByKind[msgtype - kFirstKind].recv;
}

const char* SendWorkerName(SendWorker worker)
{
    const int index = static_cast<int>(worker);
    // An enum class can hold a value cast from a number that no worker has; it gets "?" instead of
    // a read past the names.
    return index >= 0 && index < kSendWorkers ? kSendWorkerNames[index] : "?";
}

const char* RecvWorkerName(RecvWorker worker)
{
    const int index = static_cast<int>(worker);
    return index >= 0 && index < kRecvWorkers ? kRecvWorkerNames[index] : "?";
}
