#include "engine/RosterSync.h"

#include <cstdlib>
#include <set>

#include "chatcore/Jid.h"
#include "engine/CMsgEvents.h"
#include "engine/ThreadMessages.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"

namespace {

std::string unescapeXml(std::string text)
{
    if (text.find('&') == std::string::npos)
        return text;
    // Each replacement starts again from the front, so a doubly escaped
    // ampersand or less-than comes out plain, as the server's clients expect.
    text = replaceAll(text, "&amp;", "&");
    text = replaceAll(text, "&lt;", "<");
    text = replaceAll(text, "&gt;", ">");
    text = replaceAll(text, "&apos;", "'");
    text = replaceAll(text, "&quot;", "\"");
    return text;
}

}  // namespace

RosterSync::RosterSync(ThreadPoster& posterRef, CSCmsClient& cmsClientRef, AccountData& accountRef,
                       EventBroadcaster& broadcasterRef, ContactCaches& cachesRef, PictureDownloads& downloadsRef,
                       Avatars& avatarsRef, CSSessionList& sessionsRef, const EngineStores& storesRef, AskPicture ask)
    : stores(storesRef),
      poster(posterRef),
      cmsClient(cmsClientRef),
      account(accountRef),
      broadcaster(broadcasterRef),
      caches(cachesRef),
      downloads(downloadsRef),
      avatars(avatarsRef),
      sessions(sessionsRef),
      askPicture(std::move(ask))
{}

bool RosterSync::FollowFriendPicture(RosterInfo& item)
{
    if (!RosterCache::IsFriendSub(item.sub) || item.photourl.empty() || !item.photourllocalstore.empty())
        return false;
    const std::string path = downloads.AppearPathOf(item.photourl);
    if (path.empty())
        return false;
    if (fileExists(path)) {
        item.photourllocalstore = path;
        return false;
    }
    return static_cast<bool>(askPicture);
}

void RosterSync::Unescape(RosterInfo& item)
{
    item.displayname = unescapeXml(std::move(item.displayname));
    item.remark = unescapeXml(std::move(item.remark));
}

std::list<RosterInfo> RosterSync::GetRosterCache()
{
    std::list<RosterInfo> out;
    caches.CopyRosterList(out);
    return out;
}

void RosterSync::SetPendingUidBatch(std::list<std::string> uids)
{
    const AccountSession::Ticket session = account.Session().Current();
    std::lock_guard<std::mutex> guard(mutex);
    pendingUidBatch = std::move(uids);
    batchSession = session;
}

void RosterSync::RenameEntries(const std::string& uid, const std::string& name, const std::string& full,
                               const std::string& initials)
{
    caches.RenameRosterEntries(uid, name, full, initials);
}

void RosterSync::OnRecvRoster(std::list<RosterInfo> roster)
{
    PushRosterSnapshot(roster);
    poster.PostToThread(ThreadPoster::RosterCompareThread, WM_ROSTER_COMPARE);
}

void RosterSync::PushRosterSnapshot(const std::list<RosterInfo>& roster)
{
    jobs.Push(Job{false, roster, account.Session().Current()});
}

bool RosterSync::OnRosterPush(RosterInfo item)
{
    jobs.Push(Job{true, {item}, account.Session().Current()});
    poster.PostToThread(ThreadPoster::RosterCompareThread, WM_ROSTER_COMPARE);
    return true;
}

bool RosterSync::DealRosterCompare()
{
    Job job;
    if (!jobs.Pop(job))
        return false;
    // The roster of a session that ended would go into the next one's. An
    // empty whole roster is a roster without contacts; a server with nothing
    // new to say sends no roster at all.
    if ((job.push && job.items.empty()) || !job.session.Live())
        return true;
    if (job.push)
        MergeRosterPush(job.items.front(), job.session);
    else
        CompareRoster(std::move(job.items), job.session);
    return true;
}

void RosterSync::Broadcast(std::list<RosterChange> changes)
{
    if (changes.empty())
        return;
    // A request from someone who is now a friend has been answered, on
    // either side: asking each other is agreeing.
    bool newFriend = false;
    std::list<std::string> nowNamed;
    for (const RosterChange& change : changes) {
        if (change.operation == 1 && stores.rst && !change.roster.uid.empty()) {
            stores.rst->DeleteSubAsk(change.roster.uid);
            newFriend = true;
        }
        if ((change.operation == 1 || change.operation == 3) && !change.roster.uid.empty() &&
            !change.roster.displayname.empty())
            nowNamed.push_back(change.roster.uid);
    }
    // The friend rows take the name every other place shows.
    for (RosterChange& change : changes)
        caches.NameAsShown(change.roster);
    if (newFriend) {
        std::list<SubAskData> pending;
        stores.rst->SelectSubAsks(pending);
        caches.SetSubAskList(pending);
    }
    auto* event = new CMsgRosterAddDelModify;
    event->changes = std::move(changes);
    broadcaster.BroadcastMsg(event);
    if (named) {
        for (const std::string& uid : nowNamed)
            named(uid);
    }
}

void RosterSync::CompareRoster(std::list<RosterInfo> received)
{
    CompareRoster(std::move(received), account.Session().Current());
}

void RosterSync::CompareRoster(std::list<RosterInfo> received, const AccountSession::Ticket& session)
{
    std::list<RosterInfo> old;
    caches.CopyRosterList(old);
    // One fetch per address in a comparison, also when it failed.
    std::set<std::string> tried;
    Merge merge = CompareLists(std::move(old), received, [&](RosterInfo& item) {
        const std::string path = downloads.AppearPathOf(item.photourl);
        // Nothing more is fetched for a session that ended meanwhile.
        if (!path.empty() && tried.insert(item.photourl).second && !fileExists(path) && session.Live()) {
            ++fetches;
            downloads.DownloadAppearPict(item.photourl);
        }
        item.photourllocalstore = path;
    });
    // A friend whose picture a push did not fetch has it asked for now.
    std::list<RosterInfo> ask;
    for (RosterInfo& item : merge.merged) {
        if (FollowFriendPicture(item))
            ask.push_back(item);
    }
    // The comparison fetched pictures meanwhile: what it found is kept and
    // told only while its session lasts.
    account.Session().Run(session, [&] {
        if (stores.rst)
            stores.rst->ReplaceRoster(merge.merged);
        caches.SetRosterList(merge.merged);
        Broadcast(std::move(merge.changes));
        for (const RosterInfo& item : ask)
            askPicture(item);

        const std::string ownJid = account.GetOwnJid();
        for (const RosterInfo& item : merge.merged) {
            if (item.jid == ownJid) {
                avatars.ApplyOwnRosterItem(item);
                break;
            }
        }
        avatars.SyncUidAppearsFromRoster(merge.merged);
        caches.ApplyRosterNamesToMembers(merge.merged);

        std::list<RoomInfo> rooms;
        sessions.GetSorted(rooms);
        std::map<std::string, RoomInfo> byId;
        for (const RoomInfo& room : rooms)
            byId.emplace(room.roomid, room);
        for (const RosterInfo& item : merge.merged) {
            const auto found = byId.find(item.uid);
            // A new contact's item can come without a name: the conversation
            // keeps the one it has.
            if (found == byId.end() || item.uid.empty() || item.displayname.empty())
                continue;
            const std::string name = caches.ShownNameOf(item);
            sessions.SetRoomName(item.uid, name);
            RoomInfo room = found->second;
            room.roomname = name;
            if (stores.im)
                stores.im->UpdateRoom(item.uid, room);
        }
        QueueRosterMobileLookup(session);
    });
}

void RosterSync::MergeRosterPush(RosterInfo item)
{
    MergeRosterPush(std::move(item), account.Session().Current());
}

void RosterSync::MergeRosterPush(RosterInfo item, const AccountSession::Ticket& session)
{
    Unescape(item);
    // Within its session only: the cache it reads may have been emptied by a
    // sign-out, and the stores be the next account's.
    account.Session().Run(session, [&] {
        std::list<RosterInfo> copy;
        caches.CopyRosterList(copy);
        RosterInfo* known = nullptr;
        for (RosterInfo& entry : copy) {
            if (entry.jid == item.jid) {
                known = &entry;
                break;
            }
        }
        std::list<RosterChange> changes;
        // The server took the item out of the roster.
        if (item.sub == "remove") {
            if (!known) {
                // The notice worker took it out of the cache on its own
                // thread, maybe while an earlier push stored it again.
                if (stores.rst)
                    stores.rst->DeleteRosterBy(1, item.jid);
                return;
            }
            RosterInfo gone = *known;
            copy.remove_if([&](const RosterInfo& entry) { return entry.jid == item.jid; });
            if (stores.rst)
                stores.rst->ReplaceRoster(copy);
            caches.SetRosterList(copy);
            if (RosterCache::IsFriendSub(gone.sub))
                changes.push_back(RosterChange{gone, 2, 0});
            Broadcast(std::move(changes));
            return;
        }
        if (!known) {
            // A new friend comes with his published picture.
            const bool ask = FollowFriendPicture(item);
            copy.push_back(item);
            if (stores.rst)
                stores.rst->ReplaceRoster(copy);
            caches.SetRosterList(copy);
            if (RosterCache::IsFriendSub(item.sub))
                changes.push_back(RosterChange{item, 1, 0});
            Broadcast(std::move(changes));
            if (ask)
                askPicture(item);
            return;
        }
        const std::string stored = known->sub;
        const std::string storedName = known->displayname;
        rostercompare::copyServerFields(item, *known);
        // Someone who becomes a friend comes with the picture he has now.
        bool ask = false;
        if (!RosterCache::IsFriendSub(stored) && RosterCache::IsFriendSub(item.sub)) {
            if (!item.photourl.empty() && item.photourl != known->photourl) {
                known->photourl = item.photourl;
                known->photourllocalstore.clear();
            }
            ask = FollowFriendPicture(*known);
            item.photourl = known->photourl;
            item.photourllocalstore = known->photourllocalstore;
        }
        // The windows get the name the roster keeps, not an empty one.
        item.displayname = known->displayname;
        const RosterInfo merged = *known;
        if (stores.rst)
            stores.rst->ReplaceRoster(copy);
        caches.SetRosterList(copy);
        const bool was = RosterCache::IsFriendSub(stored);
        const bool now = RosterCache::IsFriendSub(item.sub);
        const bool renamed = item.displayname != storedName;
        int operation = 0;
        if (was && !now)
            operation = 2;
        else if (!was && now)
            operation = 1;
        // A renamed friend goes as the roster keeps him, his picture and marks too.
        if (operation != 0)
            changes.push_back(RosterChange{item, operation, 0});
        else if (was && renamed)
            changes.push_back(RosterChange{merged, 3, 0});
        // A friend renamed in the directory: his conversation and his member
        // records take the name at once, not at the next sign-in.
        if (renamed)
            FollowRenamedContact(item);
        Broadcast(std::move(changes));
        if (ask)
            askPicture(merged);
    });
}

void RosterSync::FollowRenamedContact(const RosterInfo& item)
{
    caches.ApplyRosterNamesToMembers({item});
    RoomInfo room;
    if (item.uid.empty() || !sessions.GetRoom(item.uid, room) || room.roomtype != ROOMTYPE_SINGLE)
        return;
    room.roomname = caches.ShownNameOf(item);
    sessions.SetRoomName(item.uid, room.roomname);
    if (stores.im)
        stores.im->UpdateRoom(item.uid, room);
}

void RosterSync::QueueRosterMobileLookup()
{
    QueueRosterMobileLookup(account.Session().Current());
}

void RosterSync::QueueRosterMobileLookup(const AccountSession::Ticket& session)
{
    std::list<std::string> missing = caches.FillRosterMobilesFromMembers();
    if (missing.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // What an ended session left pending is not asked in this one.
        if (batchSession != session) {
            pendingUidBatch.clear();
            batchSession = session;
        }
        pendingUidBatch.splice(pendingUidBatch.end(), missing);
    }
    poster.PostToThread(ThreadPoster::BatInsertThread, WM_BAT_INSERT_DONE);
}

void RosterSync::DealBatUserInfo()
{
    std::list<std::string> uids;
    AccountSession::Ticket session;
    {
        std::lock_guard<std::mutex> guard(mutex);
        uids = pendingUidBatch;
        session = batchSession;
    }
    if (uids.empty())
        return;
    if (!session.Live()) {
        // The batch of a session that ended goes with it.
        std::lock_guard<std::mutex> guard(mutex);
        if (batchSession == session)
            pendingUidBatch.clear();
        return;
    }
    const CmsPassport passport = account.MakePassport();
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    // A failed look-up keeps the batch for the next one.
    if (!cmsClient.GetUserInfoBat(passport, uids, &answer, &errorText))
        return;
    account.Session().Run(session, [&] {
        {
            // Uids the comparison added meanwhile stay pending.
            const std::set<std::string> asked(uids.begin(), uids.end());
            std::lock_guard<std::mutex> guard(mutex);
            pendingUidBatch.remove_if([&](const std::string& uid) { return asked.count(uid) > 0; });
        }
        ApplyBatchMobiles(answer);
        StoreBatchMobiles(answer);
    });
}

void RosterSync::StoreBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    if (stores.rst)
        stores.rst->UpdateRosterMobiles(answer);
}

bool RosterSync::QueryUserInfo(std::string uid, CmsMemberInfo& out)
{
    // Only a uid as its number is written is asked about, and only the
    // answer for that number is taken.
    const unsigned key = chatcore::jid::uidNumber(uid);
    if (key == 0)
        return false;
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    const bool ok = cmsClient.GetUserInfoBat(account.MakePassport(), {uid}, &answer, &errorText);
    for (const CmsMemberInfo& member : answer) {
        if (ok && member.uid == key) {
            out = member;
            break;
        }
    }
    return ok;
}

void RosterSync::SetRosterVersion(int value, std::string text, std::string version)
{
    // Kept only: every sign-in still asks for the whole roster.
    (void)value;
    (void)text;
    std::lock_guard<std::mutex> guard(mutex);
    rosterVersion = std::move(version);
}

std::string RosterSync::GetRosterVersion()
{
    std::lock_guard<std::mutex> guard(mutex);
    return rosterVersion;
}
