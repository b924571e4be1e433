#include "engine/BigPictures.h"

#include "engine/CMsgEvents.h"
#include "engine/SessionMarks.h"
#include "messaging/JobHandlers.h"
#include "records/MsgType.h"
#include "store/CSImDB.h"

BigPictures::BigPictures(PictureDownloads& downloadsRef, EventBroadcaster& broadcasterRef,
                         std::function<void(const MsgInfo&)> queue, SessionMarks& marksRef, AccountSession& sessionRef,
                         const EngineStores& storesRef)
    : stores(storesRef),
      downloads(downloadsRef),
      broadcaster(broadcasterRef),
      queueSendJob(std::move(queue)),
      marks(marksRef),
      session(sessionRef)
{}

std::string BigPictures::GetMsgPictUrl(const std::string& msgid, std::string& roomid)
{
    roomid.clear();
    MsgInfo msg;
    if (!stores.im || !stores.im->SelectMsgById(msgid, msg))
        return std::string();
    roomid = msg.roomid;
    return msg.picturl;
}

void BigPictures::ViewBigPict(const std::string& msgid)
{
    MsgInfo job;
    job.msgtype = MSG_VIEW_BIG_PICT;
    job.msgid = msgid;
    job.session = marks.Mark();
    queueSendJob(job);
}

void BigPictures::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealViewBigPict, [this](MsgInfo& job) { DealViewBigPict(job.msgid, job.session); });
}

void BigPictures::DealViewBigPict(const std::string& msgid, std::uint64_t sessionMark)
{
    const AccountSession::Ticket ticket = marks.TicketOf(sessionMark);
    // The message is looked up in the store of the session that asked.
    std::string roomid;
    std::string url;
    if (!session.Run(ticket, [&] { url = GetMsgPictUrl(msgid, roomid); }))
        return;
    std::string path;
    // The same folder and name as a received message's full picture, so a
    // picture fetched on arrival is not fetched again.
    if (!url.empty() && ticket.Live())
        path = downloads.DownloadMsgPict(url, roomid, msgid);
    session.Run(ticket, [&] {
        auto* event = new CMsgViewBigPict;
        event->path = path;
        broadcaster.BroadcastMsg(event);
    });
}
