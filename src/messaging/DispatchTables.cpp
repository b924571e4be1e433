#include "messaging/DispatchTables.h"

#include "records/MsgType.h"

namespace {

using S = SendWorker;
using R = RecvWorker;

// Indexed by msgtype + 1: -1..45.
constexpr S kSendTable[] = {
    S::DealExitRoom,             // -1
    S::DealSendSingleText,       // 0
    S::DealSendRoomText,         // 1
    S::DealSendSinglePictData,   // 2
    S::None,                     // 3 voice is never a send job
    S::DealModifyRoomSubject,    // 4
    S::DealSendRoomPictData,     // 5
    S::None,                     // 6
    S::DealSendSingleCard,       // 7
    S::DealSendSingleCard,       // 8
    S::DealSendRoomCard,         // 9
    S::DealSendRoomCard,         // 10
    S::DealSendSingleEmotion,    // 11
    S::DealSendRoomEmotion,      // 12
    S::DealSendBulletinText,     // 13
    S::DealSendBulletinEmotion,  // 14
    S::DealSendBulletinPict,     // 15
    S::None,                     // 16
    S::None,                     // 17
    S::None,                     // 18
    S::None,
    S::None,
    S::None,
    S::None,
    S::None,
    S::None,
    S::None,
    S::None,  // 19..26 run by the friends topic
    S::None,
    S::None,
    S::None,
    S::None,  // 27..30
    S::None,
    S::None,                     // 31, 32
    S::DealSendSingleFile,       // 33
    S::None,                     // 34
    S::DealSendRoomFile,         // 35
    S::None,                     // 36
    S::DealRoomCachedMsgs,       // 37
    S::DealInviteToRoom,         // 38
    S::DealInviteGroupToRoom,    // 39
    S::DealRemoveRoomMember,     // 40
    S::DealClearBulletinUnread,  // 41
    S::DealMarkSessionRead,      // 42
    S::None,                     // 43
    S::DealSendFile,             // 44
    S::DealViewBigPict,          // 45
};

constexpr R kRecvTable[] = {
    R::DealSingleChatMsg,  // 0
    R::DealRoomChatMsg,    // 1
    R::DealSingleChatMsg,  // 2
    R::DealSingleChatMsg,  // 3
    R::None,               // 4
    R::DealRoomChatMsg,    // 5
    R::DealRoomChatMsg,    // 6
    R::DealSingleChatMsg,  // 7
    R::DealSingleChatMsg,  // 8
    R::DealRoomChatMsg,    // 9
    R::DealRoomChatMsg,    // 10
    R::DealSingleChatMsg,  // 11
    R::DealRoomChatMsg,    // 12
    R::DealBulletinMsg,    // 13
    R::DealBulletinMsg,    // 14
    R::DealBulletinMsg,    // 15
    R::DealBulletinMsg,    // 16
    R::DealBulletinMsg,    // 17
    R::DealBulletinMsg,    // 18
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,                // 19..26 run by the friends topic
    R::DealSingleChatBack,  // 27
    R::DealRoomChatBack,    // 28
    R::DealVcard,           // 29
    R::DealOrgChanged,      // 30
    R::DealOrgInvited,      // 31
    R::DealLeaveRoom,       // 32
    R::None,                // 33
    R::DealSingleChatMsg,   // 34
    R::None,                // 35
    R::DealRoomChatMsg,     // 36
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,
    R::None,             // 37..42
    R::DealBulletinMsg,  // 43
    R::None,             // 44
    R::None,             // 45
};

// A row for every kind of records/MsgType.h, None where it is no such job.
static_assert(kLastSendJob + 1 == MSG_TYPE_END && kFirstSendJob == MSG_ROOM_LEAVE_NOTICE,
              "the send table ends with the last kind");
static_assert(kLastRecvJob + 1 == MSG_TYPE_END, "the receive table ends with the last kind");
static_assert(sizeof(kSendTable) / sizeof(kSendTable[0]) == kLastSendJob - kFirstSendJob + 1,
              "a send table row for every kind");
static_assert(sizeof(kRecvTable) / sizeof(kRecvTable[0]) == kLastRecvJob - kFirstRecvJob + 1,
              "a receive table row for every kind");

}  // namespace

SendWorker SendWorkerFor(int msgtype)
{
    if (msgtype < kFirstSendJob || msgtype > kLastSendJob)
        return S::None;
    return kSendTable[msgtype - kFirstSendJob];
}

RecvWorker RecvWorkerFor(int msgtype)
{
    if (msgtype < kFirstRecvJob || msgtype > kLastRecvJob)
        return R::None;
    return kRecvTable[msgtype - kFirstRecvJob];
}

const char* SendWorkerName(SendWorker worker)
{
    static const char* const names[] = {"None",
                                        "DealExitRoom",
                                        "DealSendSingleText",
                                        "DealSendRoomText",
                                        "DealSendSinglePictData",
                                        "DealModifyRoomSubject",
                                        "DealSendRoomPictData",
                                        "DealSendSingleCard",
                                        "DealSendRoomCard",
                                        "DealSendSingleEmotion",
                                        "DealSendRoomEmotion",
                                        "DealSendBulletinText",
                                        "DealSendBulletinEmotion",
                                        "DealSendBulletinPict",
                                        "DealSendSingleFile",
                                        "DealSendRoomFile",
                                        "DealRoomCachedMsgs",
                                        "DealInviteToRoom",
                                        "DealInviteGroupToRoom",
                                        "DealRemoveRoomMember",
                                        "DealClearBulletinUnread",
                                        "DealMarkSessionRead",
                                        "DealSendFile",
                                        "DealViewBigPict"};
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<int>(SendWorker::DealViewBigPict) + 1,
                  "a name for every send worker");
    return names[static_cast<int>(worker)];
}

const char* RecvWorkerName(RecvWorker worker)
{
    static const char* const names[] = {"None",
                                        "DealSingleChatMsg",
                                        "DealRoomChatMsg",
                                        "DealBulletinMsg",
                                        "DealSingleChatBack",
                                        "DealRoomChatBack",
                                        "DealVcard",
                                        "DealOrgChanged",
                                        "DealOrgInvited",
                                        "DealLeaveRoom"};
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<int>(RecvWorker::DealLeaveRoom) + 1,
                  "a name for every receive worker");
    return names[static_cast<int>(worker)];
}
