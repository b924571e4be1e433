#pragma once

#include <functional>
#include <list>
#include <string>

#include "chat/IMLogic.h"
#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/ContactCaches.h"
#include "engine/ContactDetails.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "foundation/CSServerClock.h"
#include "records/MsgInfo.h"
#include "records/SubAskData.h"

class CSRstDB;

// Friend requests: the windows' five operations queue send jobs 19-22, the
// chat server's four subscription notices queue receive jobs 23-26 (their
// names and the notice each carries are in records/MsgType.h); the
// SendMsg and RecvMsg threads run them, keep the pending requests in rst.db
// and tell the windows.
class Friends {
public:
    // AddFriendByMobile's results.
    enum ByMobile { Queued = 0, Offline = 1, NoMobile = 2, NoName = 3, NotRegistered = 4, NoUid = 5, CheckFailed = 6 };

    Friends(ThreadPoster& poster, EventBroadcaster& broadcaster, chatcore::IMLogic& imLogic, AccountData& account,
            ContactCaches& caches, ContactDetails& details, CSCmsClient& cmsClient, CSServerClock& clock, CSRstDB* rst,
            std::function<bool()> isOffline);

    int AddFriend(std::string contact, std::string greeting);
    int AgreeFriend(std::string contact);
    int RejectFriend(std::string contact);
    int DelFriend(std::string contact);
    int AddFriendByMobile(std::string mobile, std::string name, std::string greeting, std::string* errorText);
    bool GetSubAskList(std::list<SubAskData>& out);

    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text);
    void OnRecvSubscribed(std::string from, std::string to);
    void OnRecvUnsubscribe(std::string from, std::string to);
    void OnRecvUnsubscribed(std::string from, std::string to);

    // One queued job each; false when none waited.
    bool DealSendJob();
    bool DealRecvJob();

    void DealAddFriend(const MsgInfo& job);
    void DealAgreeFriend(const MsgInfo& job);
    void DealRejectFriend(const MsgInfo& job);
    void DealDelFriend(const MsgInfo& job);
    void DealSubscribe(const MsgInfo& job);
    void DealSubscribed(const MsgInfo& job);
    void DealUnsubscribe(const MsgInfo& job);
    void DealUnsubscribed(const MsgInfo& job);

private:
    std::string FullJid(const std::string& contact);
    int QueueSend(int type, const std::string& contact, const std::string& greeting);
    void QueueRecv(MsgInfo job, bool stamp);

    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    chatcore::IMLogic& imLogic;
    AccountData& account;
    ContactCaches& caches;
    ContactDetails& details;
    CSCmsClient& cmsClient;
    CSServerClock& clock;
    CSRstDB* const rst;
    std::function<bool()> isOffline;
    JobQueue<MsgInfo> sendJobs;
    JobQueue<MsgInfo> recvJobs;
};
