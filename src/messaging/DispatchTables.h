#pragma once

// Which worker takes a job, by its MsgType. The send table covers -1..45, the
// receive table 0..45, every kind of records/MsgType.h from there on (the
// build checks it); a number without a worker is None and the job is dropped.
// Friend requests and subscriptions (19-26) never come here: the friends
// topic queues and runs them itself (engine/Friends).
enum class SendWorker {
    None,
    DealExitRoom,
    DealSendSingleText,
    DealSendRoomText,
    DealSendSinglePictData,
    DealModifyRoomSubject,
    DealSendRoomPictData,
    DealSendSingleCard,
    DealSendRoomCard,
    DealSendSingleEmotion,
    DealSendRoomEmotion,
    DealSendBulletinText,
    DealSendBulletinEmotion,
    DealSendBulletinPict,
    DealSendSingleFile,
    DealSendRoomFile,
    DealRoomCachedMsgs,
    DealInviteToRoom,
    DealInviteGroupToRoom,
    DealRemoveRoomMember,
    DealClearBulletinUnread,
    DealMarkSessionRead,
    DealSendFile,
    DealViewBigPict,
};

enum class RecvWorker {
    None,
    DealSingleChatMsg,
    DealRoomChatMsg,
    DealBulletinMsg,
    DealSingleChatBack,
    DealRoomChatBack,
    DealVcard,
    DealOrgChanged,
    DealOrgInvited,
    DealLeaveRoom,
};

constexpr int kFirstSendJob = -1;
constexpr int kLastSendJob = 45;
constexpr int kFirstRecvJob = 0;
constexpr int kLastRecvJob = 45;

SendWorker SendWorkerFor(int msgtype);
RecvWorker RecvWorkerFor(int msgtype);
const char* SendWorkerName(SendWorker worker);
const char* RecvWorkerName(RecvWorker worker);
