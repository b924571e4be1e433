/*
 * Requests from arrivals, windows, the sweep after a connection and the user all end in Queue,
 * which answers from the disk, joins the job registered for the path, or registers a new one and
 * saves its row. Worker threads loop in Run, take files from turns in the order it decides, and
 * fetch each in RunJob. Finish then removes the job, stores the state, and tells the waiting
 * messages and callbacks. One mutex guards jobs, turns and the flags; it is released around store
 * access, fetches, broadcasts and callbacks. Store and broadcast work runs through session.Run
 * with the ticket of the session that asked.
 */
#include "engine/MessageFiles.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/CMsgEvents.h"
#include "foundation/PathUtil.h"
#include "records/MsgKinds.h"
#include "store/CSImDB.h"
#include "store/MsgFileRow.h"

namespace {

bool isVoice(int msgtype)
{
    return MsgContentOf(msgtype) == MsgContent::Voice;
}

bool isPicture(int msgtype)
{
    return MsgContentOf(msgtype) == MsgContent::Picture;
}

// "host:port" of an address, as its fetches share a server.
std::string hostOf(const std::string& url)
{
    const std::string::size_type scheme = url.find("://");
    const std::string::size_type start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::string::size_type end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

MessageFiles::MessageFiles(PictureDownloads& downloadsRef, EventBroadcaster& broadcasterRef, AccountSession& sessionRef,
                           const EngineStores& storesRef, CircleOf circle)
    : downloads(downloadsRef),
      broadcaster(broadcasterRef),
      session(sessionRef),
      stores(storesRef),
      circleOf(std::move(circle))
{}

MessageFiles::~MessageFiles()
{
    Stop();
}

// Must not be called from a worker, and so not from a `then` callback run by Finish: the thread
// would join itself.
void MessageFiles::Stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        turns.Clear();
    }
    // Notified and joined with the mutex free, because a waiting worker needs it to wake, see
    // `stopping` and return.
    changed.notify_all();
    // Read without the mutex: Queue adds threads only after seeing `stopping` false under it, so
    // the vector no longer grows here.
    for (std::thread& worker : threads)
        if (worker.joinable())
            worker.join();
    std::lock_guard<std::mutex> guard(mutex);
    // Cleared only after the joins, as a running RunJob still looks up its entry.
    jobs.clear();
}

size_t MessageFiles::Pending()
{
    std::lock_guard<std::mutex> guard(mutex);
    // One entry a path, however many messages joined it; a fetch that gave its place back still
    // counts.
    return jobs.size();
}

void MessageFiles::SetMaxSenderBytes(unsigned long long bytes)
{
    std::lock_guard<std::mutex> guard(mutex);
    turns.SetMaxSenderBytes(bytes);
}

void MessageFiles::SetStallMs(long ms)
{
    std::lock_guard<std::mutex> guard(mutex);
    // RunJob copies this value when it starts, so a fetch under way keeps the one it began with.
    stallMs = ms;
}

MessageFiles::Item MessageFiles::ItemOf(const MsgInfo& msg)
{
    const bool voice = isVoice(msg.msgtype);
    // Clips and pictures differ in their address field only; voicepath holds the file's path for
    // both.
    return Item{msg.msgtype,   msg.msgid,   msg.roomid,       voice ? msg.voiceurl : msg.picturl,
                msg.voicepath, msg.fromuid, msg.filesizevalue};
}

void MessageFiles::Fetch(const Item& item)
{
    if (item.msgid.empty() || item.path.empty() || !downloads.FetchesOnArrival(item.url) || fileExists(item.path))
        return;
    Queue(item, session.Current(), Asked::kArrival);
}

// Does not check the address itself, so each caller asks FetchesOnArrival first. The mutex is let
// go twice on the way, for circleOf and for the store, and `stopping` is read again each time it
// is retaken.
MsgFileState MessageFiles::Queue(const Item& item, const AccountSession::Ticket& ticket, Asked asked,
                                 std::function<void(const std::string&)> then)
{
    // Here `then` runs on the caller's own thread, before Queue returns.
    if (fileExists(item.path)) {
        if (then)
            then(item.path);
        return MsgFileState::kThere;
    }
    const bool byUser = asked == Asked::kUser;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping)
            return MsgFileState::kWaiting;
    }
    FileTurns::File file;
    file.path = item.path;
    file.sender = item.fromuid;
    file.host = hostOf(item.url);
    file.opened = byUser;
    // A file the user asks for ranks as close whoever sent it, so circleOf is not consulted.
    if (byUser)
        file.circle = FileTurns::Circle::kClose;
    else if (circleOf)
        file.circle = circleOf(item.fromuid, item.roomid);
    // A clip naming 20000 bytes is announced as 20000; one naming 40 MB, or 0, is announced as the
    // 32 MB of kMaxVoiceBytes.
    file.most = isVoice(item.msgtype) ? kMaxVoiceBytes : PictureDownloads::kMaxPictureBytes;
    // A length past what the fetch keeps, or none, counts as all of it.
    file.announced = item.bytes > 0 ? std::min<unsigned long long>(item.bytes, file.most) : file.most;
    bool over = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping)
            return MsgFileState::kWaiting;
        // The first request with a new ticket starts a new count in turns. This has to come before
        // turns.Session() is read, or the file would carry the previous session's number.
        if (ticket != writtenSession) {
            turns.NewSession();
            writtenSession = ticket;
        }
        file.session = turns.Session();
        auto found = jobs.find(item.path);
        if (found != jobs.end()) {
            // Joined: one fetch tells every message naming the file.
            Job& job = found->second;
            // The job's own message is told through job.item, so listing it here as well would
            // tell it twice. Past the cap a message is not listed, but its callback below is still
            // kept.
            if (item.msgid != job.item.msgid && job.told.size() < kMaxToldPerFile) {
                bool already = false;
                for (const Item& other : job.told)
                    already = already || other.msgid == item.msgid;
                if (!already)
                    job.told.push_back(item);
            }
            if (then)
                job.opened.push_back(std::move(then));
            // Opened by the user: it goes before everybody's waiting files.
            // (A job registered but not queued yet is queued where it was asked.)
            if (byUser && !job.running && turns.Open(job.file))
                changed.notify_all();
            return MsgFileState::kWaiting;
        }
        // Admitted under the same lock as the lookup above, so two requests for one path cannot
        // both be counted. A refused file gets no job, only a row.
        over = !turns.Admit(file);
        if (!over) {
            // Registered first, so that others join it; queued once its row says it waits.
            Job& job = jobs[item.path];
            job.item = item;
            job.session = ticket;
            job.file = file;
            if (then)
                job.opened.push_back(std::move(then));
        }
    }
    // Asked again past the bounds: its row says what it said.
    if (over && asked == Asked::kAgain)
        return MsgFileState::kNotFetched;
    MsgFileRow row;
    row.path = item.path;
    row.url = item.url;
    row.fromuid = item.fromuid;
    row.msgid = item.msgid;
    row.roomid = item.roomid;
    row.msgtype = item.msgtype;
    row.state = over ? MsgFileState::kNotFetched : MsgFileState::kWaiting;
    // Saved before the file is enqueued: a quick worker could otherwise store the final state
    // first, and this row would then set it back to waiting.
    session.Run(ticket, [&] {
        if (stores.im)
            stores.im->SaveMsgFile(row);
    });
    if (over) {
        // Only an arrival needs the event; a window asking through ShownState gets the state as
        // its return value.
        if (asked == Asked::kArrival)
            Tell(ticket, item, MsgFileState::kNotFetched);
        return MsgFileState::kNotFetched;
    }
    std::lock_guard<std::mutex> guard(mutex);
    // Stop may have run while the row was saved. Going on would recreate the entry it cleared and
    // start threads that it has already finished joining.
    if (stopping)
        return MsgFileState::kWaiting;
    turns.Enqueue(jobs[item.path].file);
    // The workers start with the first file queued, once, since the vector is tested under the
    // mutex. They block on it until this call returns.
    if (threads.empty())
        for (int i = 0; i < FileTurns::kWorkers; ++i)
            threads.emplace_back([this] { Run(); });
    changed.notify_all();
    return MsgFileState::kWaiting;
}

// Holds the mutex except during RunJob. Take and the wait happen under one hold of it, so a file
// enqueued between them cannot be missed.
void MessageFiles::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stopping)
            return;
        FileTurns::Taken taken;
        if (!turns.Take(taken)) {
            changed.wait(lock);
            continue;
        }
        // Once this is true, a later request by the user joins the job without trying to move it
        // forward in turns.
        jobs[taken.file.path].running = taken.withinBounds;
        lock.unlock();
        RunJob(taken);
        lock.lock();
    }
}

void MessageFiles::RunJob(const FileTurns::Taken& taken)
{
    const std::string& path = taken.file.path;
    Item item;
    AccountSession::Ticket ticket;
    long stall = 0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Copied out because joiners change the job while the fetch runs without the mutex.
        const Job& job = jobs[path];
        item = job.item;
        ticket = job.session;
        stall = stallMs;
    }
    if (!taken.withinBounds) {
        // Its sender's files took his bound while it waited.
        Finish(path, ticket, item, MsgFileState::kNotFetched, true);
        return;
    }
    // The folders are the signed-in account's: after the end they may be the
    // next one's.
    auto ended = [this, &ticket] {
        std::lock_guard<std::mutex> guard(mutex);
        return stopping || !ticket.Live();
    };
    const bool voice = isVoice(item.msgtype);
    PictureDownloads::Fetched fetched = PictureDownloads::Fetched::kFailed;
    bool gaveBack = false;
    if (!ended()) {
        // A voice clip's folder may not be there yet; a picture's path comes with its folder.
        if (voice)
            session.Run(ticket, [&] { createDirectoryPath(item.path.substr(0, item.path.rfind('/'))); });
        // Redirected only to the file servers, like the first address. A
        // body that is not what the message names (a page for a clip, say) is
        // a failed fetch, kept nowhere.
        PictureDownloads::Rule rule{&kChatPictureBound,
                                    [this](const std::string& url) { return downloads.FetchesOnArrival(url); }};
        rule.accepts = PictureDownloads::IsWholePicture;
        // A clip swaps the picture bound for its own byte cap and its own test of the body.
        if (voice) {
            rule.bound = nullptr;
            rule.maxBytes = kMaxVoiceBytes;
            rule.accepts = PictureDownloads::IsVoiceClip;
        }
        size_t lastReceived = 0;
        auto lastMoved = std::chrono::steady_clock::now();
        // Any change in the byte count restarts the clock. With a stall of 5000 ms and no new
        // byte, 4999 ms returns false, and 5000 ms asks turns whether another file is held back
        // behind this one. The clock starts before the fetch, so waiting for the first byte counts
        // as well.
        rule.stalls = [&](size_t received) {
            const auto now = std::chrono::steady_clock::now();
            if (received != lastReceived) {
                lastReceived = received;
                lastMoved = now;
                return false;
            }
            if (now - lastMoved < std::chrono::milliseconds(stall))
                return false;
            std::lock_guard<std::mutex> guard(mutex);
            // Remembered outside the lambda, since the fetch result alone does not tell a place
            // given back from a failure.
            gaveBack = turns.HeldBackBehind(taken.file);
            return gaveBack;
        };
        fetched = downloads.Fetch(item.url, path, ended, rule);
    }
    const bool cut = ended();
    // A file that came whole after all is kept, and a session that ended does not queue again.
    // Otherwise the job stays registered with its joined messages and callbacks; nobody is told,
    // and its row still says waiting.
    if (gaveBack && !cut && fetched != PictureDownloads::Fetched::kThere) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            jobs[path].running = false;
            turns.GiveBack(taken.file);
        }
        changed.notify_all();
        return;
    }
    // A fetch that kept nothing is reported to turns as 0 bytes, and a negative size counts as 0
    // below, where the cast would make it huge.
    const long long size = fetched == PictureDownloads::Fetched::kThere ? getFileSize(path) : 0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!stopping)
            turns.Done(taken.file, static_cast<unsigned long long>(std::max(0LL, size)));
    }
    const MsgFileState state = fetched == PictureDownloads::Fetched::kThere      ? MsgFileState::kThere
                               : fetched == PictureDownloads::Fetched::kTooLarge ? MsgFileState::kTooLarge
                                                                                 : MsgFileState::kFailed;
    // Cut by the end of the session: its row still says waiting, and the
    // next sign-in asks again.
    Finish(path, ticket, item, state, !cut || fetched == PictureDownloads::Fetched::kThere);
}

// Takes the joined messages and callbacks in the same step that erases the job, so a request
// either joined in time to be told or finds no job and starts its own.
void MessageFiles::Finish(const std::string& path, const AccountSession::Ticket& ticket, const Item& item,
                          MsgFileState state, bool store)
{
    std::vector<Item> told;
    std::vector<std::function<void(const std::string&)>> opened;
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto found = jobs.find(path);
        if (found != jobs.end()) {
            told = std::move(found->second.told);
            opened = std::move(found->second.opened);
            jobs.erase(found);
        }
    }
    // Wakes the workers, since a finished file may free the place a waiting one needs.
    changed.notify_all();
    if (store) {
        session.Run(ticket, [&] {
            if (stores.im)
                stores.im->SetMsgFileState(path, state);
        });
        Tell(ticket, item, state);
        for (const Item& other : told)
            Tell(ticket, other, state);
    }
    // Run even when `store` is false, so a cut fetch still answers with "". The mutex is free
    // here, so a callback may ask for another file.
    for (const auto& then : opened)
        then(state == MsgFileState::kThere ? path : std::string());
}

void MessageFiles::Tell(const AccountSession::Ticket& ticket, const Item& item, MsgFileState state)
{
    // Each event carries its own message's msgid and roomid, so messages sharing one file are told
    // separately.
    session.Run(ticket, [&] {
        auto* event = new CMsgMsgFile;
        event->msgtype = item.msgtype;
        event->msgid = item.msgid;
        event->roomid = item.roomid;
        event->path = item.path;
        event->state = state;
        broadcaster.BroadcastMsg(event);
    });
}

void MessageFiles::FetchMissedAgain()
{
    const AccountSession::Ticket now = session.Current();
    bool sweep = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Those past their sender's bounds once a sign-in: they would only be
        // marked again at every connection.
        sweep = sweptSession != now;
        sweptSession = now;
    }
    std::list<MsgFileRow> rows;
    session.Run(now, [&] {
        if (stores.im)
            stores.im->SelectUnfetchedMsgFiles(rows);
    });
    // A connection with the same ticket as the last skips the rows marked not fetched; the first
    // with a new ticket includes them.
    for (const MsgFileRow& row : rows) {
        if (row.state == MsgFileState::kNotFetched && !sweep)
            continue;
        if (row.msgid.empty() || !downloads.FetchesOnArrival(row.url))
            continue;
        // The row keeps no length, so bytes stays 0 and Queue counts the file at its full cap, 32
        // MB for a clip.
        Queue(Item{row.msgtype, row.msgid, row.roomid, row.url, row.path, row.fromuid}, now, Asked::kAgain);
    }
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
    // The caller gets "" both when the fetch was queued and when there is nothing to fetch; only
    // CMsgMsgFile tells that a file came.
    if (downloads.FetchesOnArrival(stored.voiceurl))
        Queue(ItemOf(stored), ticket, Asked::kUser);
    return std::string();
}

// Looks at the disk, then at jobs, then at the stored row, so the store is read only for a file
// neither there nor under way.
std::optional<MsgFileState> MessageFiles::ShownState(const MsgInfo& msg)
{
    const bool voice = isVoice(msg.msgtype);
    if ((!voice && !isPicture(msg.msgtype)) || msg.voicepath.empty())
        return std::nullopt;
    if (fileExists(msg.voicepath))
        return MsgFileState::kThere;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (jobs.count(msg.voicepath) != 0)
            return MsgFileState::kWaiting;
    }
    const AccountSession::Ticket ticket = session.Current();
    MsgFileRow row;
    bool stored = false;
    session.Run(ticket, [&] { stored = stores.im && stores.im->SelectMsgFile(msg.voicepath, row); });
    // A file missing without a row: stored before its state was kept.
    MsgFileState state = stored ? row.state : MsgFileState::kFailed;
    if (state == MsgFileState::kThere)
        state = MsgFileState::kFailed;  // its file gone since
    const Item item = ItemOf(msg);
    // A file nothing asked for yet (shown before its arrival's fetch was
    // queued, or stored by an earlier version), or left waiting by the last
    // run, is asked for now; a failed picture again, a failed clip when played.
    const bool again = !stored || state == MsgFileState::kWaiting || (!voice && state == MsgFileState::kFailed);
    // Too large, not fetched and a failed clip are reported without asking again. Otherwise
    // Queue's answer replaces the state, so a failed picture shows as waiting once queued.
    if (again && downloads.FetchesOnArrival(item.url))
        return Queue(item, ticket, Asked::kShown);
    return state;
}

// `then` must hold a function: a refused address calls it at once, unchecked, on the caller's
// thread.
void MessageFiles::Opened(const MsgInfo& msg, std::function<void(const std::string& path)> then)
{
    const Item item = ItemOf(msg);
    if (item.path.empty() || !downloads.FetchesOnArrival(item.url)) {
        then(std::string());
        return;
    }
    Queue(item, session.Current(), Asked::kUser, std::move(then));
}
