#include "engine/CSLMWork.h"

#include <chrono>

#include "engine/EngineLog.h"
#include "engine/ThreadMessages.h"

namespace {

constexpr int kScanPeriodMs = 10000;  // send time-out scan, avatar fetch, ping
constexpr int kWeatherPeriodMs = 300000;
constexpr int kNetworkPeriodMs = 5000;

}  // namespace

bool CSLMWork::CreateLoop(EngineThread thread, const char* caption, int periodMs)
{
    MessageThread& loop = *threads[thread];
    if (!loop.start([this, thread](const ThreadMessage& message) { Dispatch(thread, message); })) {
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

bool CSLMWork::PostToThread(EngineThread thread, unsigned code)
{
    if (thread < 0 || thread >= kEngineThreadCount)
        return false;
    return threads[thread]->post(code);
}

void CSLMWork::Dispatch(EngineThread thread, const ThreadMessage& message)
{
    const bool tick = message.code == MessageThread::kTimerMessage;
    switch (thread) {
    case RecvPeerReadThread:
        if (message.code == WM_RECV_PEER_READ)
            ProcessPeerRead();
        else if (message.code == WM_SEND_PEER_READ)
            DealSendPeerRead();
        break;
    case MsgTimeOutThread:
        if (tick || message.code == WM_CHECK_MSG_TIMEOUT)
            DealMsgTimeOut();
        break;
    case SyncOrgThread:
        if (message.code == WM_SYNC_ORG) {
            CmsGroupVersions versions;
            if (orgSync.PopSyncOrg(versions))
                DealSyncOrg(versions, versions.mobile);
        }
        break;
    case BatInsertThread:
        if (message.code == WM_BAT_INSERT) {
            std::string key;
            if (receivePath.PopBatInsert(key))
                DealBatInsert(key);
        } else if (message.code == WM_BAT_INSERT_DONE) {
            DealBatUserInfo();
        }
        break;
    case UidAppearThread:
        if (tick)
            DealUidAppear();
        break;
    case PingThread:
        if (tick)
            OnPingTimer();
        break;
    case SendMsgThread:
        if (message.code == WM_SEND_MSG)
            DealSendMsg();
        break;
    case RecvMsgThread:
        if (message.code == WM_RECV_MSG)
            DealRecvMsg();
        break;
    case RosterCompareThread:
        if (message.code == WM_ROSTER_COMPARE)
            DealRosterCompare();
        break;
    case WeatherThread:
        if (tick || message.code == WM_WEATHER_REFRESH)
            RefreshWeather();
        else if (message.code == WM_WEATHER_WEEK)
            SendWeatherWeek();
        else if (message.code == WM_WEATHER_SK)
            SendWeatherSk();
        else if (message.code == WM_WEATHER_GS)
            SendWeatherGs();
        break;
    case LocalNetThread:
        if (tick)
            OnNetworkTimer();
        break;
    default:
        break;
    }
}
