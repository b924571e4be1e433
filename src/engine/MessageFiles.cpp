#include "engine/MessageFiles.h"

#include "engine/CMsgEvents.h"
#include "foundation/PathUtil.h"
#include "records/MsgKinds.h"
#include "store/CSImDB.h"

namespace {

bool isVoice(int msgtype)
{
    return MsgContentOf(msgtype) == MsgContent::Voice;
}

}  // namespace

MessageFiles::MessageFiles(PictureDownloads& downloadsRef, EventBroadcaster& broadcasterRef, AccountSession& sessionRef,
                           const EngineStores& storesRef)
    : downloads(downloadsRef), broadcaster(broadcasterRef), session(sessionRef), stores(storesRef)
{}

MessageFiles::~MessageFiles()
{
    Stop();
}

void MessageFiles::Stop()
{
    queue.Stop();
}

size_t MessageFiles::Pending()
{
    return queue.Locked([this](bool) { return queued.size(); });
}

void MessageFiles::Fetch(const Item& item)
{
    if (item.msgid.empty() || item.path.empty() || !downloads.FetchesOnArrival(item.url) || fileExists(item.path))
        return;
    Queue(Job{item, session.Current()});
}

void MessageFiles::Queue(const Job& job)
{
    queue.Queue([&](std::list<Job>& waiting) {
        if (queued.count(job.item.msgid) != 0)
            return false;
        if (waiting.size() >= kMaxWaiting) {
            // Asked again with the connection or by the user.
            if (isVoice(job.item.msgtype))
                missed[job.item.msgid] = job;
            return false;
        }
        queued.insert(job.item.msgid);
        missed.erase(job.item.msgid);
        waiting.push_back(job);
        return true;
    });
}

void MessageFiles::FetchMissedAgain()
{
    const AccountSession::Ticket now = session.Current();
    std::map<std::string, Job> again;
    queue.Locked([&](bool) {
        // Those of an ended session are its no more.
        for (auto& entry : missed)
            if (entry.second.session == now)
                again.insert(entry);
        missed.clear();
    });
    for (const auto& entry : again)
        Queue(entry.second);
}

std::string MessageFiles::VoiceToPlay(const std::string& msgid)
{
    const AccountSession::Ticket ticket = session.Current();
    MsgInfo stored;
    bool found = false;
    session.Run(ticket, [&] { found = stores.im && stores.im->SelectMsgById(msgid, stored); });
    if (!found || !isVoice(stored.msgtype) || stored.voicepath.empty())
        return std::string();
    if (fileExists(stored.voicepath))
        return stored.voicepath;
    if (downloads.FetchesOnArrival(stored.voiceurl))
        Queue(Job{Item{stored.msgtype, stored.msgid, stored.roomid, stored.voiceurl, stored.voicepath}, ticket});
    return std::string();
}

void MessageFiles::RunJob(const Job& job)
{
    // The folders are the signed-in account's: after the end they may be the
    // next one's.
    auto ended = [this, &job] { return queue.Stopped() || !job.session.Live(); };
    if (ended())
        return;
    const Item& item = job.item;
    const bool voice = isVoice(item.msgtype);
    // A voice clip's folder may not be there yet; a picture's path comes with its folder.
    if (voice)
        session.Run(job.session, [&] { createDirectoryPath(item.path.substr(0, item.path.rfind('/'))); });
    // Redirected only to the file servers, like the first address. A voice
    // clip is no picture: any answer of the server's is kept, up to its cap.
    PictureDownloads::Rule rule{&kChatPictureBound,
                                [this](const std::string& url) { return downloads.FetchesOnArrival(url); }};
    if (voice) {
        rule.bound = nullptr;
        rule.maxBytes = kMaxVoiceBytes;
    }
    const PictureDownloads::Fetched fetched = downloads.Fetch(item.url, item.path, ended, rule);
    if (ended())
        return;
    if (fetched == PictureDownloads::Fetched::kFailed && voice)
        queue.Locked([&](bool) { missed[item.msgid] = job; });
    session.Run(job.session, [&] {
        auto* event = new CMsgMsgFile;
        event->msgtype = item.msgtype;
        event->msgid = item.msgid;
        event->roomid = item.roomid;
        event->path = item.path;
        event->state = fetched == PictureDownloads::Fetched::kThere      ? CMsgMsgFile::kThere
                       : fetched == PictureDownloads::Fetched::kTooLarge ? CMsgMsgFile::kTooLarge
                                                                         : CMsgMsgFile::kMissing;
        broadcaster.BroadcastMsg(event);
    });
}
