/*
 * Keeps copies of own messages until a receipt removes them, and declares them failed when none
 * comes. A record leaves the list through RemovePendingSent for a receipt, FailWhere for a
 * time-out or an ended session, or OnSendFailed for a bounce. Since each takes it out under the
 * same mutex, only one of them gets a given record. For a waiting record the failing paths write
 * the store under that lock and raise the broadcast after releasing it.
 */
#include "messaging/SentMessages.h"

#include <vector>

#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "store/CSImDB.h"

SentMessages::SentMessages(MessagingHost& hostRef, CSServerClock& clock) : host(hostRef), serverClock(clock)
{}

void SentMessages::AddSentMsg(const MsgInfo* msg)
{
    if (!msg)
        return;
    std::lock_guard<std::mutex> guard(pendingSentMutex);
    // Duplicate ids are not checked: a second record with the same id stays until it is taken out
    // in turn.
    pendingSent.push_back(*msg);
}

void SentMessages::GetSentMsg(const std::string& msgid, MsgInfo* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> guard(pendingSentMutex);
    for (const MsgInfo& msg : pendingSent) {
        if (msg.msgid == msgid) {
            *out = msg;
            return;
        }
    }
}

bool SentMessages::RemovePendingSent(const std::string& msgid)
{
    std::lock_guard<std::mutex> guard(pendingSentMutex);
    for (auto it = pendingSent.begin(); it != pendingSent.end(); ++it) {
        if (it->msgid == msgid) {
            pendingSent.erase(it);
            return true;
        }
    }
    return false;
}

void SentMessages::FailSession(std::uint64_t mark)
{
    // Store writes go through host.ImDB(), so this has to run while the host still has that
    // session's store.
    FailWhere([mark](const MsgInfo& msg) { return msg.session == mark; });
}

void SentMessages::FailWhere(const std::function<bool(const MsgInfo&)>& ends)
{
    std::vector<MsgInfo> ended;
    {
        std::lock_guard<std::mutex> guard(pendingSentMutex);
        for (auto it = pendingSent.begin(); it != pendingSent.end();) {
            if (!ends(*it)) {
                ++it;
                continue;
            }
            ended.push_back(*it);
            ended.back().msgstate = MSGSTATE_TIMEOUT;
            if (CSImDB* db = host.ImDB())
                db->UpdateMsgState(it->msgid, MSGSTATE_TIMEOUT);
            it = pendingSent.erase(it);
        }
    }
    // Raised from copies with the lock released, so a listener may call back into this class
    // without deadlocking on the mutex.
    for (MsgInfo& copy : ended)
        Fail(copy);
}

bool SentMessages::Pending(const std::string& msgid)
{
    std::lock_guard<std::mutex> guard(pendingSentMutex);
    for (const MsgInfo& msg : pendingSent) {
        if (msg.msgid == msgid)
            return true;
    }
    return false;
}

size_t SentMessages::PendingCount()
{
    std::lock_guard<std::mutex> guard(pendingSentMutex);
    return pendingSent.size();
}

void SentMessages::DealMsgTimeOut()
{
    FailWhere([this](const MsgInfo& msg) {
        std::string nowText;
        double nowOle = 0;
        serverClock.Now(nowText, nowOle);
        // Both times count days, hence 86400 seconds: a gap of 0.0005 is 43.2 s and stays, 0.001
        // is 86.4 s and fails.
        return (nowOle - msg.msgtime) * 86400.0 > kTimeOutSeconds;
    });
}

void SentMessages::OnSendFailed(const std::string& toJid, const std::string& msgid)
{
    if (msgid.empty())
        return;
    MsgInfo copy;
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(pendingSentMutex);
        for (auto it = pendingSent.begin(); it != pendingSent.end(); ++it) {
            if (it->msgid == msgid) {
                copy = *it;
                pendingSent.erase(it);
                pending = true;
                break;
            }
        }
        if (pending) {
            if (CSImDB* db = host.ImDB())
                db->UpdateMsgState(msgid, MSGSTATE_TIMEOUT);
        }
    }
    if (!pending) {
        // Not waiting any more (room texts never wait): a stored row that has
        // not failed yet still learns that it bounced; one already failed is
        // told once only.
        CSImDB* db = host.ImDB();
        if (!db || !db->SelectMsgById(msgid, copy) || copy.msgid != msgid || copy.msgstate == MSGSTATE_TIMEOUT)
            return;
        db->UpdateMsgState(msgid, MSGSTATE_TIMEOUT);
        if (copy.tojid.empty())
            copy.tojid = toJid;
    }
    // The copy still holds the state it had in the list or the store, so it is set before
    // listeners see it.
    copy.msgstate = MSGSTATE_TIMEOUT;
    Fail(copy);
}

void SentMessages::Fail(MsgInfo& copy)
{
    if (logger)
        logger->Write("消息超时", copy.msgid + ":" + copy.msgdata, 3);
    host.RaiseSendTimeOut(copy);
}
