/*
 * Carries friend requests both ways through two job queues. A window's call becomes a MsgInfo on
 * sendJobs and a posted WM_SEND_MSG; a chat notice becomes one on recvJobs and a posted
 * WM_RECV_MSG. DealSendJob and DealRecvJob pop one job at a time and pick its handler by msgtype.
 * The handlers call the chat client, update the stored requests and the contact caches, and
 * broadcast events. Adding by mobile number asks the directory first, on the calling thread, and
 * only then queues an ordinary add job.
 */
#include "engine/Friends.h"

#include <cstdlib>

#include "chatcore/Jid.h"
#include "engine/CMsgEvents.h"
#include "engine/ThreadMessages.h"
#include "records/MsgType.h"
#include "store/CSRstDB.h"

// rst may be null, and each use checks for it; incoming requests are then neither stored nor
// announced. The referenced objects must outlive this one.
Friends::Friends(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef, chatcore::IMLogic& imLogicRef,
                 AccountData& accountRef, ContactCaches& cachesRef, ContactDetails& detailsRef,
                 CSCmsClient& cmsClientRef, CSServerClock& clockRef, CSRstDB* rstRef, std::function<bool()> isOfflineFn)
    : poster(posterRef),
      broadcaster(broadcasterRef),
      imLogic(imLogicRef),
      account(accountRef),
      caches(cachesRef),
      details(detailsRef),
      cmsClient(cmsClientRef),
      clock(clockRef),
      rst(rstRef),
      isOffline(std::move(isOfflineFn))
{}

std::string Friends::FullJid(const std::string& contact)
{
    return chatcore::jid::completed(contact, "@" + account.GetImDomain());
}

// The result tells only whether the job was queued (0) or refused because offline (1), not what
// became of it later. These equal Queued and Offline, so AddFriendByMobile can return the value as
// it is.
int Friends::QueueSend(int type, const std::string& contact, const std::string& greeting)
{
    if (isOffline())
        return 1;
    MsgInfo job;
    job.msgtype = type;
    job.tojid = FullJid(contact);
    // DealAddFriend passes on the nick and the greeting. The display name is read now, so a change
    // made before the job runs does not reach it.
    if (type == MSG_ADD_FRIEND) {
        job.sendnick = account.GetOwnInfo().displayName;
        job.msgdata = greeting;
    } else {
        job.fromjid = account.GetOwnJid();
    }
    // Pushed before the post: a thread woken first could find the queue empty, and the job would
    // then wait for some later message.
    sendJobs.Push(job);
    poster.PostToThread(ThreadPoster::SendMsgThread, WM_SEND_MSG);
    return 0;
}

int Friends::AddFriend(std::string contact, std::string greeting)
{
    return QueueSend(MSG_ADD_FRIEND, contact, greeting);
}

int Friends::AgreeFriend(std::string contact)
{
    return QueueSend(MSG_AGREE_FRIEND, contact, std::string());
}

int Friends::RejectFriend(std::string contact)
{
    return QueueSend(MSG_REJECT_FRIEND, contact, std::string());
}

int Friends::DelFriend(std::string contact)
{
    return QueueSend(MSG_DEL_FRIEND, contact, std::string());
}

// The local checks come first, so the directory is asked only when online and with both texts
// filled. Its uid is turned into text and then completed to a jid: 123 becomes "123", which
// FullJid completes with "@" and the IM domain.
int Friends::AddFriendByMobile(std::string mobile, std::string name, std::string greeting, std::string* errorText)
{
    std::string ignored;
    // A caller that passes null still gets the result code; the text goes to a local that is
    // dropped.
    std::string& error = errorText ? *errorText : ignored;
    // This exit leaves the caller's error text untouched, unlike the checks below.
    if (isOffline())
        return Offline;
    if (mobile.empty()) {
        error = "手机号为空";
        return NoMobile;
    }
    if (name.empty()) {
        error = "姓名为空";
        return NoName;
    }
    int exists = 0;
    if (!cmsClient.CheckMobileV2(mobile, &exists, &error))
        return CheckFailed;
    if (!exists) {
        error = "手机号未注册";
        return NotRegistered;
    }
    int uid = 0;
    std::string realname;
    if (!cmsClient.GetUidRealnameByMobile(account.MakePassport(), mobile, &uid, &realname, &error))
        return NoUid;
    const std::string uidText = std::to_string(uid);
    const std::string jid = FullJid(uidText);
    const int state = details.GetFriendState(uidText);
    // Nothing is queued for someone who is already a friend, yet the result is Queued (0); the
    // error text is what tells the two apart. The windows get the same event that an accepted
    // subscription raises in DealSubscribed.
    if (state == 1 || state == 2) {
        error = "已是好友";
        auto* event = new CMsgSubscribed;
        event->peerJid = jid;
        event->ownJid = account.GetOwnJid();
        broadcaster.BroadcastMsg(event);
        return Queued;
    }
    return AddFriend(jid, greeting);
}

// The result is true even without a store; the list is then empty, since it is cleared first.
bool Friends::GetSubAskList(std::list<SubAskData>& out)
{
    out.clear();
    if (rst)
        rst->SelectSubAsks(out);
    return true;
}

// The date and time are those of the notice's arrival, not of the job's run; DealSubscribe keeps
// the date with the stored request.
void Friends::QueueRecv(MsgInfo job, bool stamp)
{
    if (stamp)
        clock.Now(job.msgdate, job.msgtime);
    recvJobs.Push(job);
    poster.PostToThread(ThreadPoster::RecvMsgThread, WM_RECV_MSG);
}

void Friends::OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text)
{
    MsgInfo job;
    job.msgtype = MSG_SUBSCRIBE;
    job.fromjid = from;
    job.tojid = to;
    job.sendnick = nick;
    job.msgdata = text;
    QueueRecv(job, true);
}

void Friends::OnRecvSubscribed(std::string from, std::string to)
{
    MsgInfo job;
    job.msgtype = MSG_SUBSCRIBED;
    job.fromjid = from;
    job.tojid = to;
    QueueRecv(job, true);
}

void Friends::OnRecvUnsubscribe(std::string from, std::string to)
{
    MsgInfo job;
    // Crossed on purpose: a peer's "unsubscribe" (it removed the user) is the
    // job DealUnsubscribed handles, numbered as the chat client's sink numbers it.
    job.msgtype = MSG_UNSUBSCRIBED;
    job.fromjid = from;
    job.tojid = to;
    QueueRecv(job, true);
}

void Friends::OnRecvUnsubscribed(std::string from, std::string to)
{
    MsgInfo job;
    // Crossed on purpose: a peer's "unsubscribed" (it cancelled the
    // subscription) is the job DealUnsubscribe handles.
    job.msgtype = MSG_UNSUBSCRIBE;
    job.fromjid = from;
    job.tojid = to;
    // Left unstamped: DealUnsubscribe reads nothing but fromjid.
    QueueRecv(job, false);
}

// True means that a job was taken, not that it succeeded; one of an unknown type is dropped and
// still gives true. A caller can therefore repeat until false to empty the queue.
bool Friends::DealSendJob()
{
    MsgInfo job;
    if (!sendJobs.Pop(job))
        return false;
    switch (job.msgtype) {
    case MSG_ADD_FRIEND:
        DealAddFriend(job);
        break;
    case MSG_AGREE_FRIEND:
        DealAgreeFriend(job);
        break;
    case MSG_REJECT_FRIEND:
        DealRejectFriend(job);
        break;
    case MSG_DEL_FRIEND:
        DealDelFriend(job);
        break;
    default:
        break;
    }
    return true;
}

// Same contract as DealSendJob. The two unsubscribe types arrive here already crossed by the
// OnRecv methods, so each case calls the handler of its own name.
bool Friends::DealRecvJob()
{
    MsgInfo job;
    if (!recvJobs.Pop(job))
        return false;
    switch (job.msgtype) {
    case MSG_SUBSCRIBE:
        DealSubscribe(job);
        break;
    case MSG_SUBSCRIBED:
        DealSubscribed(job);
        break;
    case MSG_UNSUBSCRIBE:
        DealUnsubscribe(job);
        break;
    case MSG_UNSUBSCRIBED:
        DealUnsubscribed(job);
        break;
    default:
        break;
    }
    return true;
}

void Friends::DealAddFriend(const MsgInfo& job)
{
    // Texts are UTF-8 throughout, as the chat client wants them.
    imLogic.AddFriend(job.tojid, job.sendnick, job.msgdata);
}

// Agreeing works in both directions: after the peer's request is accepted and its stored copy
// deleted, an add request to the peer is queued with the account's mobile as greeting. It runs as
// a separate send job, and is not queued if the connection has gone offline by then.
void Friends::DealAgreeFriend(const MsgInfo& job)
{
    imLogic.AgreeSubscribe(job.tojid);
    if (rst)
        rst->DeleteSubAsk(chatcore::jid::senderUid(job.tojid, account.GetImDomain()));
    AddFriend(job.tojid, account.GetAccountMobile());
}

void Friends::DealRejectFriend(const MsgInfo& job)
{
    // Stored requests are deleted by uid, so the jid is reduced to the uid first.
    if (rst)
        rst->DeleteSubAsk(chatcore::jid::senderUid(job.tojid, account.GetImDomain()));
    caches.RemoveRosterItem(job.tojid);
    imLogic.DisgreeSubscribe(job.tojid);
}

void Friends::DealDelFriend(const MsgInfo& job)
{
    imLogic.DeleteFriend(job.tojid);
}

// The request is saved before anything is announced, and only a new one is announced. A repeat of
// a request already stored, or a failed save, ends without an event, so the windows are not asked
// twice.
void Friends::DealSubscribe(const MsgInfo& job)
{
    SubAskData request;
    request.fromjid = job.fromjid;
    request.tojid = job.tojid;
    request.fromuid = chatcore::jid::senderUid(job.fromjid, account.GetImDomain());
    // Only a person on the chat domain asks to be a friend.
    if (request.fromuid.empty())
        return;
    request.touid = account.GetOwnUid();
    request.fromname = job.sendnick;
    request.fromecho = job.msgdata;
    request.toname = account.GetOwnInfo().displayName;
    request.fromdate = job.msgdate;
    std::list<SubAskData> all;
    // Starts as true so that a request counts as new only when the store says so.
    bool existed = true;
    if (!rst || !rst->SaveSubAsk(request, all, existed) || existed)
        return;
    caches.SetSubAskList(all);
    auto* event = new CMsgSubscribe;
    event->fromjid = job.fromjid;
    event->tojid = job.tojid;
    event->fromuid = request.fromuid;
    event->nick = job.sendnick;
    event->greeting = job.msgdata;
    UidAppearInfo appear;
    // The picture is optional: without a cached appearance the event still goes out, with headPath
    // as the event set it up.
    if (caches.LookupUidAppear(static_cast<int>(chatcore::jid::uidNumber(request.fromuid)), appear))
        event->headPath = appear.photourllocalstore;
    event->pending = all;
    broadcaster.BroadcastMsg(event);
}

void Friends::DealSubscribed(const MsgInfo& job)
{
    auto* event = new CMsgSubscribed;
    event->peerJid = job.fromjid;
    event->ownJid = job.tojid;
    broadcaster.BroadcastMsg(event);
}

void Friends::DealUnsubscribe(const MsgInfo& job)
{
    // The answer goes to the peer who unsubscribed, not to the own address.
    imLogic.AgreePeerUnsubscribe(job.fromjid);
}

// The stored row and the cached entry go before the events, so a window that reads the cache on
// hearing them no longer finds the friend. The roster change is sent only when an entry was
// removed and it was a friend's; CMsgUnsubscribed follows in either case.
void Friends::DealUnsubscribed(const MsgInfo& job)
{
    if (rst)
        rst->DeleteRosterBy(1, job.fromjid);
    RosterInfo gone;
    // The windows list friends by roster changes: the one who ended the
    // friendship leaves them too.
    if (caches.RemoveRosterItem(job.fromjid, &gone) && RosterCache::IsFriendSub(gone.sub)) {
        auto* removed = new CMsgRosterAddDelModify;
        removed->changes.push_back(RosterChange{gone, 2, 0});
        broadcaster.BroadcastMsg(removed);
    }
    auto* event = new CMsgUnsubscribed;
    event->peerJid = job.fromjid;
    event->ownJid = job.tojid;
    broadcaster.BroadcastMsg(event);
}
