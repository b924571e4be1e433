#include "engine/BigPictures.h"

#include "engine/CMsgEvents.h"
#include "engine/SessionMarks.h"
#include "foundation/PathUtil.h"
#include "messaging/JobHandlers.h"
#include "records/MsgKinds.h"
#include "records/MsgType.h"
#include "store/CSImDB.h"

BigPictures::BigPictures(PictureDownloads& downloadsRef, MessageFiles& filesRef, EventBroadcaster& broadcasterRef,
                         std::function<void(const MsgInfo&)> queue, SessionMarks& marksRef, AccountSession& sessionRef,
                         const EngineStores& storesRef, std::function<std::string()> own)
    : stores(storesRef),
      downloads(downloadsRef),
      files(filesRef),
      broadcaster(broadcasterRef),
      queueSendJob(std::move(queue)),
      marks(marksRef),
      session(sessionRef),
      ownUid(std::move(own))
{}

bool BigPictures::IsOwnPicture(const MsgInfo& msg, const std::string& ownUid)
{
    // One the user sent from another client comes as any received picture.
    return MsgContentOf(msg.msgtype) == MsgContent::Picture && msg.msgstate != MSGSTATE_RECEIVED && !ownUid.empty() &&
           msg.fromuid == ownUid;
}

std::string BigPictures::OwnPictureFile(const MsgInfo& msg)
{
    // Rows of earlier versions name the preview's Base64 text instead.
    return isLocalPath(msg.voicepath) && fileExists(msg.voicepath) ? msg.voicepath : std::string();
}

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
    auto tell = [this, ticket](const std::string& path) {
        session.Run(ticket, [&] {
            auto* event = new CMsgViewBigPict;
            event->path = path;
            broadcaster.BroadcastMsg(event);
        });
    };
    // The message is looked up in the store of the session that asked.
    MsgInfo msg;
    bool found = false;
    if (!session.Run(ticket, [&] { found = stores.im && stores.im->SelectMsgById(msgid, msg); }))
        return;
    const std::string url = found ? msg.picturl : std::string();
    // The user's own picture from his own file; without it, its copy is
    // looked for and fetched as an earlier version's below.
    const bool own = found && ownUid && IsOwnPicture(msg, ownUid());
    const std::string ownFile = own ? OwnPictureFile(msg) : std::string();
    if (!ownFile.empty()) {
        tell(ownFile);
        return;
    }
    // A file of the file servers: the path its message keeps, fetched in
    // turn with the others (joining a fetch under way).
    if (!own && !url.empty() && isLocalPath(msg.voicepath) && downloads.FetchesOnArrival(url)) {
        files.Opened(msg, tell);
        return;
    }
    std::string path;
    // The address's file, or the one an earlier version kept under the message's name.
    if (!url.empty() && ticket.Live())
        path = downloads.DownloadMsgPict(url, msg.roomid, msgid);
    tell(path);
}
