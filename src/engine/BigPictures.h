#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/AccountSession.h"
#include "engine/EngineStores.h"
#include "engine/EventBroadcaster.h"
#include "engine/MessageFiles.h"
#include "engine/PictureDownloads.h"
#include "records/MsgInfo.h"

class JobHandlers;
class SessionMarks;

// The full version of a stored picture message, fetched on request through
// send job 45 and reported as CMsgViewBigPict (an empty path when there is
// none). A picture of the file servers goes through MessageFiles, before
// everybody's waiting files and whatever its sender's bounds, and its
// bubble is told too; one from elsewhere is fetched here. A request belongs
// to the session that made it: once that has ended, nothing is fetched or
// told. The user's own picture opens from his own file (IsOwnPicture).
class BigPictures {
public:
    // `queueSendJob` pushes a copy of the job and wakes the SendMsg thread;
    // `ownUid` gives the signed-in user's uid.
    BigPictures(PictureDownloads& downloads, MessageFiles& files, EventBroadcaster& broadcaster,
                std::function<void(const MsgInfo&)> queueSendJob, SessionMarks& marks, AccountSession& session,
                const EngineStores& stores, std::function<std::string()> ownUid);

    // A picture the user sent: kept and shown from his own file at the path
    // its message names, there as long as that file is, never fetched as a
    // received one.
    static bool IsOwnPicture(const MsgInfo& msg, const std::string& ownUid);
    // The user's own picture's file, when it is there; else "".
    static std::string OwnPictureFile(const MsgInfo& msg);

    // The stored message's picture address; its conversation goes to roomid.
    // A message that is not stored gives two empty texts.
    std::string GetMsgPictUrl(const std::string& msgid, std::string& roomid);
    // Queues job 45 for the message.
    void ViewBigPict(const std::string& msgid);
    // The worker of job 45, on the SendMsg thread, for the marked session.
    void DealViewBigPict(const std::string& msgid, std::uint64_t sessionMark);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    const EngineStores stores;
    PictureDownloads& downloads;
    MessageFiles& files;
    EventBroadcaster& broadcaster;
    std::function<void(const MsgInfo&)> queueSendJob;
    SessionMarks& marks;
    AccountSession& session;
    std::function<std::string()> ownUid;
};
