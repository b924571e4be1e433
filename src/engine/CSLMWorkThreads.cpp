/*
 * Connects the engine's background loops to their work. RegisterThreadHandlers fills one handler
 * table per thread, keyed by message code, and CreateLoop starts a loop on its table's runner,
 * with a repeating tick where the Create call gives a period. Loops without a period wake only for
 * messages such as those sent by PostToThread. A message carries just its code, so jobs with data
 * leave it in a queue that the handler pops.
 */
#include "engine/CSLMWork.h"

#include <chrono>

#include "engine/EngineLog.h"
#include "engine/ThreadMessages.h"

namespace {

constexpr int kScanPeriodMs = 10000;  // send time-out scan, avatar fetch, ping
// Five minutes; WM_WEATHER_REFRESH runs the same refresh between ticks.
constexpr int kWeatherPeriodMs = 300000;
constexpr int kNetworkPeriodMs = 5000;

}  // namespace

// Starts one loop and, for a positive periodMs, its tick. When the loop cannot start, the failure
// is logged and no timer is set.
bool CSLMWork::CreateLoop(EngineThread thread, const char* caption, int periodMs)
{
    MessageThread& loop = *threads[thread];
    if (!loop.start(threadHandlers[thread].Runner())) {
        engineLog(caption, "beiju", 3);
        return false;
    }
    // The first tick comes one period after the start.
    if (periodMs > 0)
        loop.setTimer(std::chrono::milliseconds(periodMs));
    return true;
}

bool CSLMWork::CreateRecvPeerReadThread()
{
    return CreateLoop(RecvPeerReadThread, "CreateRecvPeerReadThread", 0);
}

bool CSLMWork::CreateMsgTimeOutThread()
{
    return CreateLoop(MsgTimeOutThread, "CreateMsgTimeOutThread", kScanPeriodMs);
}

bool CSLMWork::CreateSyncOrgThread()
{
    return CreateLoop(SyncOrgThread, "CreateSyncOrgThread", 0);
}

bool CSLMWork::CreateBatInsertThread()
{
    return CreateLoop(BatInsertThread, "CreateBatInsertThread", 0);
}

bool CSLMWork::CreateUidAppearThread()
{
    return CreateLoop(UidAppearThread, "CreateUidAppearThread", kScanPeriodMs);
}

bool CSLMWork::CreatePingThread()
{
    return CreateLoop(PingThread, "CreatePingThread", kScanPeriodMs);
}

bool CSLMWork::CreateSendMsgThread()
{
    return CreateLoop(SendMsgThread, "CreateSendMsgThread", 0);
}

// The bound is switched on only after the loop has started, so a failed start never leaves senders
// waiting for a reader that does not exist.
bool CSLMWork::CreateRecvMsgThread()
{
    if (!CreateLoop(RecvMsgThread, "CreateRecvMsgThread", 0))
        return false;
    // The chat thread's received messages wait for room from now on.
    messageQueues.SetRecvBound(true);
    return true;
}

bool CSLMWork::CreateRosterCompareThread()
{
    return CreateLoop(RosterCompareThread, "CreateRosterCompareThread", 0);
}

bool CSLMWork::CreateWeatherThread()
{
    return CreateLoop(WeatherThread, "CreateWeatherThread", kWeatherPeriodMs);
}

bool CSLMWork::CreateLocalNet()
{
    return CreateLoop(LocalNetThread, "CreateLocalNet", kNetworkPeriodMs);
}

// The range check guards the array index; kEngineThreadCount itself is already out of range.
bool CSLMWork::PostToThread(EngineThread thread, unsigned code)
{
    if (thread < 0 || thread >= kEngineThreadCount)
        return false;
    return threads[thread]->post(code);
}

// The handlers capture this, so the engine object has to outlive the loops that run them.
void CSLMWork::RegisterThreadHandlers()
{
    const unsigned tick = MessageThread::kTimerMessage;
    ThreadHandlers* on = threadHandlers;
    on[RecvPeerReadThread].On(WM_RECV_PEER_READ, [this] { ProcessPeerRead(); });
    on[RecvPeerReadThread].On(WM_SEND_PEER_READ, [this] { DealSendPeerRead(); });
    on[MsgTimeOutThread].On(tick, [this] { DealMsgTimeOut(); });
    on[MsgTimeOutThread].On(WM_CHECK_MSG_TIMEOUT, [this] { DealMsgTimeOut(); });
    // The versions come from orgSync's queue, not from the message; if the queue is empty the
    // message does nothing.
    on[SyncOrgThread].On(WM_SYNC_ORG, [this] {
        CmsGroupVersions versions;
        if (orgSync.PopSyncOrg(versions))
            DealSyncOrg(versions, versions.mobile);
    });
    on[BatInsertThread].On(WM_BAT_INSERT, [this] {
        std::string key;
        if (receivePath.PopBatInsert(key))
            DealBatInsert(key);
    });
    on[BatInsertThread].On(WM_BAT_INSERT_DONE, [this] { DealBatUserInfo(); });
    on[UidAppearThread].On(tick, [this] { DealUidAppear(); });
    on[PingThread].On(tick, [this] { OnPingTimer(); });
    // Friend jobs share the queue threads with the messages and come first;
    // room notices wait on a queue of their own, ahead of the messages.
    on[SendMsgThread].OnShared(WM_SEND_MSG, [this] { return friends.DealSendJob(); });
    // Handed on at once: it only says whose thread this is.
    on[RecvMsgThread].OnShared(WM_RECV_MSG, [this] {
        details.MarkReceiveThread();
        // False passes the same message to the next shared handler. Registration order therefore
        // matters here: mark the thread, then friend jobs, room notices and last the chat
        // messages.
        return false;
    });
    on[RecvMsgThread].OnShared(WM_RECV_MSG, [this] { return friends.DealRecvJob(); });
    roomMembership.RegisterThreads(on[RecvMsgThread], WM_RECV_MSG);
    messageQueues.RegisterThreads(on[SendMsgThread], WM_SEND_MSG, on[RecvMsgThread], WM_RECV_MSG);
    on[RosterCompareThread].On(WM_ROSTER_COMPARE, [this] { DealRosterCompare(); });
    on[WeatherThread].On(tick, [this] { RefreshWeather(); });
    on[WeatherThread].On(WM_WEATHER_REFRESH, [this] { RefreshWeather(); });
    on[WeatherThread].On(WM_WEATHER_WEEK, [this] { SendWeatherWeek(); });
    on[WeatherThread].On(WM_WEATHER_SK, [this] { SendWeatherSk(); });
    on[WeatherThread].On(WM_WEATHER_GS, [this] { SendWeatherGs(); });
    on[LocalNetThread].On(tick, [this] { OnNetworkTimer(); });
}

// Runs the handlers registered for WM_SEND_MSG directly, without posting to the loop.
void CSLMWork::DealSendMsg()
{
    threadHandlers[SendMsgThread].Run(WM_SEND_MSG);
}

void CSLMWork::DealRecvMsg()
{
    threadHandlers[RecvMsgThread].Run(WM_RECV_MSG);
}
