/*
 * Tracks which conversations have an open window and works off the read receipts that opening one
 * calls for. PostPeerRead queues an id and posts a message; DealSendPeerRead later pops one id and
 * reports its newest state to the peer. Marking a conversation read goes through the send queue
 * instead, from MarkSessionRead to DealMarkSessionRead, while pinning is done directly. The set
 * and the receipt queue share one mutex.
 */
#include "messaging/ReadReceipts.h"

#include "chat/IMLogic.h"
#include "foundation/CSTime.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "store/CSImDB.h"

ReadReceipts::ReadReceipts(MessagingHost& hostRef, MessageQueues& queuesRef, chatcore::IMLogic& logic)
    : host(hostRef), queues(queuesRef), imLogic(logic)
{}

void ReadReceipts::PostPeerRead(const std::string& id)
{
    {
        std::lock_guard<std::mutex> guard(activeRoomsLock);
        activeRooms.insert(id);
        // Queued on each call, even when the set already holds the id, so that every post has an
        // entry to pop. The lock ends before the post.
        peerReadQueue.push_back(id);
    }
    host.PostSendPeerRead();
}

void ReadReceipts::RemovePeerRead(const std::string& id)
{
    std::lock_guard<std::mutex> guard(activeRoomsLock);
    // An entry still in peerReadQueue stays, so its receipt is dealt with even if the window has
    // closed by then.
    activeRooms.erase(id);
}

bool ReadReceipts::IsRoomActive(const std::string& id)
{
    std::lock_guard<std::mutex> guard(activeRoomsLock);
    return activeRooms.count(id) > 0;
}

bool ReadReceipts::PopPeerRead(std::string& id)
{
    std::lock_guard<std::mutex> guard(activeRoomsLock);
    if (peerReadQueue.empty())
        return false;
    id = peerReadQueue.front();
    peerReadQueue.pop_front();
    return true;
}

void ReadReceipts::ClearPeerRead()
{
    std::lock_guard<std::mutex> guard(activeRoomsLock);
    activeRooms.clear();
    peerReadQueue.clear();
}

void ReadReceipts::DealSendPeerRead()
{
    std::string id;
    if (!PopPeerRead(id))
        return;
    CSImDB* db = host.ImDB();
    RoomInfo room;
    host.SessionGetRoom(id, room);
    if (room.roomtype == ROOMTYPE_GROUP) {
        // Rooms get no read receipts; opening one clears its mention flag.
        if (db)
            db->UpdateRoomNat(id, 0);
        return;
    }
    if (!db)
        return;
    std::string msgid;
    bool found = false;
    if (!db->HasUnreportedMsgs(id, msgid, &found) || !found)
        return;
    imLogic.TellPeerMsgRead(id + host.ChatDomainSuffix(), msgid);
    db->SetPeerRead(id, msgid);
}

bool ReadReceipts::MarkSessionRead(const std::string& roomid)
{
    MsgInfo job;
    job.msgtype = MSG_MARK_SESSION_READ;
    job.roomid = roomid;
    // What is stored now is what the user has seen: a text stored before the
    // job runs on the SendMsg thread stays unread.
    long long newest = 0;
    if (CSImDB* db = host.ImDB(); db && db->NewestMsgRow(&newest))
        job.readupto = newest;
    queues.QueueSendJob(job);
    return true;
}

void ReadReceipts::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealMarkSessionRead, [this](MsgInfo& job) { DealMarkSessionRead(job); });
}

void ReadReceipts::DealMarkSessionRead(const MsgInfo& job)
{
    CSImDB* db = host.ImDB();
    // A negative readupto means no limit: the whole conversation is marked read.
    if (job.readupto < 0) {
        if (db)
            db->SetRoomRead(job.roomid);
        host.SessionClearUnread(job.roomid);
        return;
    }
    int left = 0;
    // Suppose the newest row was 120 at the call and one text was stored as 121 since: left
    // becomes 1 and the list shows 1 unread. If the store fails, the shown count is left alone;
    // without a store, left stays 0 and the count is cleared.
    if (db && !db->SetRoomRead(job.roomid, job.readupto, &left))
        return;
    // The texts stored since the call stay counted, as their events told the windows.
    if (left > 0)
        host.SessionSetUnread(job.roomid, left);
    else
        host.SessionClearUnread(job.roomid);
}

bool ReadReceipts::SetSessionTop(const std::string& roomid, int top)
{
    // Local time, not the server clock: pinning order is the user's own.
    std::string now;
    double ole = 0;
    CSTime::NowIso(now, ole);
    if (CSImDB* db = host.ImDB())
        db->SetRoomTop(roomid, top, now);
    host.SessionSetTop(roomid, top, now);
    return true;
}
