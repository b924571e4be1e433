#pragma once

// Which worker takes a job, by its MsgType: every kind of records/MsgType.h
// has one row in kRows (messaging/DispatchTables.cpp), None where it is
// no such job, and the build names a kind without its row. A number outside
// the kinds has no worker either, and its job is dropped. Friend requests and
// subscriptions (19-26) never come here: the friends topic queues and runs
// them itself (engine/Friends).

// The workers, each named once: the enum, the names in the log and the count
// that sizes the tables of engine workers are all made from these lists. A new
// worker goes anywhere in its list.
#define LUMO_SEND_WORKERS(X)   \
    X(None)                    \
    X(DealExitRoom)            \
    X(DealSendSingleText)      \
    X(DealSendRoomText)        \
    X(DealSendSinglePictData)  \
    X(DealModifyRoomSubject)   \
    X(DealSendRoomPictData)    \
    X(DealSendSingleCard)      \
    X(DealSendRoomCard)        \
    X(DealSendSingleEmotion)   \
    X(DealSendRoomEmotion)     \
    X(DealSendBulletinText)    \
    X(DealSendBulletinEmotion) \
    X(DealSendBulletinPict)    \
    X(DealSendSingleFile)      \
    X(DealSendRoomFile)        \
    X(DealRoomCachedMsgs)      \
    X(DealInviteToRoom)        \
    X(DealInviteGroupToRoom)   \
    X(DealRemoveRoomMember)    \
    X(DealClearBulletinUnread) \
    X(DealMarkSessionRead)     \
    X(DealSendFile)            \
    X(DealViewBigPict)

#define LUMO_RECV_WORKERS(X) \
    X(None)                  \
    X(DealSingleChatMsg)     \
    X(DealRoomChatMsg)       \
    X(DealBulletinMsg)       \
    X(DealSingleChatBack)    \
    X(DealRoomChatBack)      \
    X(DealVcard)             \
    X(DealOrgChanged)        \
    X(DealOrgInvited)        \
    X(DealLeaveRoom)

#define LUMO_WORKER_ENUMERATOR(name) name,
#define LUMO_WORKER_COUNT(name) +1

enum class SendWorker { LUMO_SEND_WORKERS(LUMO_WORKER_ENUMERATOR) };
enum class RecvWorker { LUMO_RECV_WORKERS(LUMO_WORKER_ENUMERATOR) };

// How many workers each list holds, None included: the size of every table
// indexed by a worker.
constexpr int kSendWorkers = 0 LUMO_SEND_WORKERS(LUMO_WORKER_COUNT);
constexpr int kRecvWorkers = 0 LUMO_RECV_WORKERS(LUMO_WORKER_COUNT);

#undef LUMO_WORKER_ENUMERATOR
#undef LUMO_WORKER_COUNT

SendWorker SendWorkerFor(int msgtype);
RecvWorker RecvWorkerFor(int msgtype);
const char* SendWorkerName(SendWorker worker);
const char* RecvWorkerName(RecvWorker worker);
