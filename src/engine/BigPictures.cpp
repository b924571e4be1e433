#include "engine/BigPictures.h"

#include "engine/CMsgEvents.h"
#include "messaging/JobHandlers.h"
#include "records/MsgType.h"
#include "store/CSImDB.h"

BigPictures::BigPictures(PictureDownloads& downloadsRef, EventBroadcaster& broadcasterRef,
                         std::function<void(const MsgInfo&)> queue, const EngineStores& storesRef)
    : stores(storesRef), downloads(downloadsRef), broadcaster(broadcasterRef), queueSendJob(std::move(queue))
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
    queueSendJob(job);
}

void BigPictures::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealViewBigPict, [this](MsgInfo& job) { DealViewBigPict(job.msgid); });
}

void BigPictures::DealViewBigPict(const std::string& msgid)
{
    std::string roomid;
    const std::string url = GetMsgPictUrl(msgid, roomid);
    auto* event = new CMsgViewBigPict;
    // The same folder and name as a received message's full picture, so a
    // picture fetched on arrival is not fetched again.
    if (!url.empty())
        event->path = downloads.DownloadMsgPict(url, roomid, msgid);
    broadcaster.BroadcastMsg(event);
}
