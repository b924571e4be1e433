#include "engine/CSLMWork.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/ThreadMessages.h"
#include "foundation/CSAutoLock.h"
#include "foundation/CSLogger.h"
#include "foundation/CSMutexLock.h"
#include "foundation/NetworkAdapters.h"
#include "store/CSRstDB.h"

namespace {

constexpr int kScanPeriodMs = 10000;     // send time-out scan, avatar fetch, ping
constexpr int kWeatherPeriodMs = 300000;
constexpr int kNetworkPeriodMs = 5000;

void debugOutput(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

}  // namespace

bool CSLMWork::CreateLoop(EngineThread thread, const char* caption, int periodMs)
{
    MessageThread& loop = *threads[thread];
    if (!loop.start([this, thread](const ThreadMessage& message) { Dispatch(thread, message); })) {
        if (logger)
            logger->Write(caption, "beiju", 3);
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
    return CreateLoop(RecvMsgThread, "CreateRecvMsgThread", 0);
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

bool CSLMWork::PostToThread(EngineThread thread, unsigned code, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (thread < 0 || thread >= kEngineThreadCount)
        return false;
    return threads[thread]->post(code, wParam, lParam);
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
            CmsGroupVersions* posted = reinterpret_cast<CmsGroupVersions*>(message.lParam);
            if (!posted)
                break;
            CmsGroupVersions versions = *posted;
            delete posted;
            DealSyncOrg(versions, versions.mobile);
        }
        break;
    case BatInsertThread:
        if (message.code == WM_BAT_INSERT) {
            std::string* posted = reinterpret_cast<std::string*>(message.wParam);
            if (!posted)
                break;
            std::string key = *posted;
            delete posted;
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

void CSLMWork::OnPingTimer()
{
    IsSignedIn();
}

void CSLMWork::SetNetworkLost(bool lost)
{
    CSAutoLock guard(&networkLock);
    networkLost = lost;
}

bool CSLMWork::IsNetworkLost()
{
    CSAutoLock guard(&networkLock);
    return networkLost;
}

bool CSLMWork::IsNetworkUp()
{
    if (networkProbe)
        return networkProbe();
    return IsNetworkAlive(nullptr);
}

void CSLMWork::OnNetworkTimer()
{
    if (GetExitFlag())
        return;
    if (!IsNetworkUp()) {
        if (IsNetworkLost())
            return;
        // -1: no chat client or no account given to it yet.
        if (imLogic.Logout() == -1)
            return;
        const std::string caption = "enter-stop-enter-stop\r\n";
        if (logger)
            logger->Write(caption, "beiju", 3);
        debugOutput(caption);
        OnNetError(-1, "本地网络断开!");
        SetNetworkLost(true);
        return;
    }
    if (IsNetworkLost()) {
        const std::string caption = "enter-start-enter-start\r\n";
        if (logger)
            logger->Write(caption, "beiju", 3);
        debugOutput(caption);
        imLogic.Connect(chatServer.host.c_str(), chatServer.port);
        SetNetworkLost(false);
    }
}

void CSLMWork::SetSignedIn(bool value)
{
    CSMutexLock guard(&signedInMutex);
    signedIn = value;
    keepAliveCounter = 0;
}

bool CSLMWork::IsSignedIn()
{
    CSMutexLock guard(&signedInMutex);
    if (keepAliveCounter <= 1000)
        ++keepAliveCounter;
    else
        keepAliveCounter = 3;
    return signedIn;
}

void CSLMWork::SetExitFlag(bool value)
{
    CSAutoLock guard(&exitLock);
    exitFlag = value;
}

bool CSLMWork::GetExitFlag()
{
    CSAutoLock guard(&exitLock);
    return exitFlag;
}

CmsPassport CSLMWork::MakePassport()
{
    CmsPassport passport;
    passport.uid = std::atoi(loginPassport.uid.c_str());
    passport.expires = std::atoi(loginPassport.expires.c_str());
    passport.token = loginPassport.token;
    passport.mobile = loginPassport.mobile;
    return passport;
}

void CSLMWork::DealBatUserInfo()
{
    const CmsPassport passport = MakePassport();
    std::list<std::string> uids;
    {
        CSMutexLock guard(&rosterMutex);
        uids = pendingUidBatch;
    }
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    if (!cmsClient.GetUserInfoBat(passport, uids, &answer, &errorText))
        return;
    ApplyBatchMobiles(answer);
    StoreBatchMobiles(answer);
}

void CSLMWork::ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    CSMutexLock guard(&rosterMutex);
    for (RosterInfo& entry : rosterCache) {
        const unsigned uid = static_cast<unsigned>(std::strtoul(entry.uid.c_str(), nullptr, 10));
        for (const CmsMemberInfo& member : answer) {
            if (member.uid == uid)
                entry.mobile = member.mobile;
        }
    }
}

void CSLMWork::StoreBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    if (rstDB)
        rstDB->UpdateRosterMobiles(answer);
}

bool CSLMWork::QueryUserInfo(std::string uid, CmsMemberInfo& out)
{
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    const bool ok = cmsClient.GetUserInfoBat(MakePassport(), {uid}, &answer, &errorText);
    if (ok && !answer.empty())
        out = answer.front();
    return ok;
}
