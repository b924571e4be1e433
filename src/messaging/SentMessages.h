#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;

// Own messages waiting for the server's receipt, in sending order, and the
// scan that gives up on them after a minute. The list's lock covers the
// list and the state written for a record taken out of it, never a
// broadcast: a receipt that races the scan either takes the record first
// (state 1) or finds it gone and writes state 1 after the scan's 5.
class SentMessages {
public:
    SentMessages(MessagingHost& host, CSServerClock& serverClock);

    void AddSentMsg(const MsgInfo* msg);
    // The first record with that id; out unchanged when none.
    void GetSentMsg(const std::string& msgid, MsgInfo* out);
    // Takes out the first record with that id; false when none.
    bool RemovePendingSent(const std::string& msgid);
    // MsgTimeOut thread, every 10 seconds.
    void DealMsgTimeOut();
    // The chat client says the message bounced: it fails now, as a time-out
    // would have failed it later.
    void OnSendFailed(const std::string& toJid, const std::string& msgid);

    // Their session ends (a sign-out, a quit): the marked session's
    // messages waiting for a receipt, which can come no more, fail now, in
    // the session's own store.
    void FailSession(std::uint64_t mark);
    // Whether the message waits for its receipt.
    bool Pending(const std::string& msgid);

    size_t PendingCount();

    static constexpr double kTimeOutSeconds = 60.0;

private:
    // Takes out the records `ends` picks, written failed in the store, and
    // fails them.
    void FailWhere(const std::function<bool(const MsgInfo&)>& ends);
    void Fail(MsgInfo& copy);

    MessagingHost& host;
    CSServerClock& serverClock;
    std::mutex pendingSentMutex;
    std::list<MsgInfo> pendingSent;
};
