#include "engine/CSLMWork.h"

#include "chatcore/Jid.h"
#include "chatcore/XmppIMClient.h"

#include "chat/CSChatConfig.h"
#include "directory/CmsText.h"
#include "engine/CMsgEvents.h"
#include "engine/EngineLog.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "foundation/Guid.h"
#include "foundation/PathUtil.h"
#include "modhub/ModuleManager.h"
#include "store/AppConfigItem.h"
#include "store/CSAppDB.h"
#include "xfercore/FTModule.h"
#include "xfercore/TransferOptions.h"

modhub::ModuleManager* moduleManager = nullptr;
xfercore::FTModule* ftModule = nullptr;

namespace {

// The production directory server and chat domain unless the deployment's
// settings name others.
const char* const kCmsUrl = "https://cms.lumo.im:10443/";
const char* const kImDomain = "lumo.im";

}  // namespace

int AcquireModuleManager()
{
    if (!moduleManager)
        moduleManager = InitModuleManager();
    return moduleManager ? 0 : -1;
}

CSLMWork* CSLMWork::GetInstance()
{
    // Created before any engine thread; never deleted.
    static CSLMWork* instance = new CSLMWork;
    return instance;
}

CSLMWork::CSLMWork(LoopClock& loopClock) : CSLMWork(EngineStores::Process(), loopClock)
{}

CSLMWork::CSLMWork(const EngineStores& accountStores, LoopClock& loopClock) : clock(loopClock), stores(accountStores)
{
    account.SetOfflineFileHandler([](const CmsAllocation& server) {
        if (ftModule)
            ftModule->SetServer(server.host.c_str(), server.port);
    });
    sessionList.Init();
    baseUserData.Init();
    avatars.SetUserData(&baseUserData);
    ptrQueue.Init();
    dispatcher.Bind(this);
    // The creator hears each chosen person enter, the first time.
    roomCreation.SetRoomMade([this](const std::string& roomid, const std::list<RoomUserInfo>& chosen) {
        roomMembership.AwaitFirstEntries(roomid, chosen);
    });
    // A name the directory brings, a friendship, or an organisation that
    // names somebody anew, reaches everywhere.
    details.OnNamed([this](const std::string& uid, const std::string&) { FollowPersonNamed(uid); });
    roster.OnNamed([this](const std::string& uid) { FollowPersonNamed(uid); });
    orgSync.OnNamed([this](const std::string& uid, bool wasListed) {
        if (wasListed || MayBeShown(uid))
            FollowPersonNamed(uid);
    });
    // Each topic takes the jobs of its own kinds. Before any thread runs:
    // the table is only read afterwards.
    outgoingText.RegisterJobs(jobHandlers);
    outgoingMedia.RegisterJobs(jobHandlers);
    bulletinSends.RegisterJobs(jobHandlers);
    fileTransferJobs.RegisterJobs(jobHandlers);
    readReceipts.RegisterJobs(jobHandlers);
    roomCreation.RegisterJobs(jobHandlers);
    roomOperations.RegisterJobs(jobHandlers);
    bigPictures.RegisterJobs(jobHandlers);
    incomingChat.RegisterJobs(jobHandlers);
    incomingRooms.RegisterJobs(jobHandlers);
    incomingBulletins.RegisterJobs(jobHandlers);
    profileUpdates.RegisterJobs(jobHandlers);
    orgNotices.RegisterJobs(jobHandlers);
    roomMembership.RegisterJobs(jobHandlers);
    RegisterThreadHandlers();

    static const char* const names[kEngineThreadCount] = {"RecvPeerRead",  "MsgTimeOut", "SyncOrg", "BatInsert",
                                                          "UidAppear",     "Ping",       "SendMsg", "RecvMsg",
                                                          "RosterCompare", "Weather",    "LocalNet"};
    for (int i = 0; i < kEngineThreadCount; ++i)
        threads[i] = std::make_unique<MessageThread>(names[i], clock);
}

CSLMWork::~CSLMWork()
{
    // Threads first: their handlers use the members destroyed below.
    Stop();
    initialised = false;
    stopped = false;
}

void CSLMWork::Stop()
{
    accountBinding.Stop();
    StopThreads();
    // Its last picture is told through the topics destroyed before it.
    publishedPictures.Stop();
    cardIcons.Stop();
    messageFiles.Stop();
    details.StopLookUps();
    for (auto& thread : threads)
        thread->join();
    taskPool.Join();
    // A quit's sign-out still writing to the account's files.
    account.Session().AwaitFilesFree();
    // A transfer's last notices may still send through the chat client; the
    // chat client's thread hands events to the topic members, which go
    // before the chat client itself.
    fileTransferJobs.EndAll();
    connection.StopReconnecting();
    imLogic.Shutdown();
}

std::string CSLMWork::GetInstallDir()
{
    if (installDir.empty()) {
        std::string folder;
        if (getExeDirectory(&folder))
            return folder;
    }
    return installDir;
}

xfercore::FTModule* CSLMWork::InitFTModule()
{
    if (ftModule)
        return ftModule;
    AcquireModuleManager();
    // A null module stays uncached, so the next call tries again.
    ftModule = ::InitFTModule(moduleManager);
    return ftModule;
}

bool CSLMWork::Init()
{
    connection.SetNetworkLost(false);
    if (initialised)
        return true;

    ApplyStagedUpdate();

    xfercore::FTModule* module = InitFTModule();
    if (!module)
        return false;
    const CmsAllocation offlineFileServer = account.GetOfflineFileServer();
    module->SetServer(offlineFileServer.host.c_str(), offlineFileServer.port);

    PurgeOldLogs();

    if (!logger || !logger->Open("lumo"))
        return false;

    const std::string folder = GetInstallDir();
    ApplySettings(folder);

    imLogic.Init(true);
    imLogic.SetSink(this);

    std::string providerText;
    if (folder.empty() || !CmsText::Read(folder + "/AppProvider.json", &providerText)) {
        engineLog("AppProvider", "not exist", 3);
        return false;
    }
    CmsText::Utf8ToLocal(&providerText);
    appProviderJson.fileText = providerText;
    if (!appProviderJson.Parse()) {
        engineLog("AppProvider", "empty", 3);
        return false;
    }
    account.SetAppProvider(appProviderJson.GetQd());

    if (!stores.app || !stores.app->Init()) {
        engineLog("AppDB", "AppDB创建失败", 3);
        return false;
    }
    AppConfigItem item;
    item.configname = "lumo";
    item.configdata = folder;
    if (!stores.app->SetConfig(item))
        return false;

    if (!CreateRecvPeerReadThread() || !CreateMsgTimeOutThread() || !CreateSyncOrgThread() ||
        !CreateBatInsertThread() || !CreateUidAppearThread() || !CreatePingThread() || !CreateSendMsgThread() ||
        !CreateRecvMsgThread() || !CreateRosterCompareThread() || !CreateWeatherThread() || !CreateLocalNet())
        return false;

    taskPool.SetOwner(this);
    if (!taskPool.Start(5))
        return false;

    if (!rpcTable.LoadFile(folder + "/config/cms.rpc.json") || !rpcTable.Parse())
        return false;

    cmsClient.SetOwner(this);
    if (!cmsClient.Init(&rpcTable))
        return false;
    if (!cmsClient.SetUrl(account.GetCmsUrl()))
        return false;

    initialised = true;
    return true;
}

void CSLMWork::StopThreads()
{
    if (stopped)
        return;
    static const EngineThread order[kEngineThreadCount] = {
        RecvPeerReadThread, SyncOrgThread, BatInsertThread,     MsgTimeOutThread, UidAppearThread, PingThread,
        RecvMsgThread,      SendMsgThread, RosterCompareThread, WeatherThread,    LocalNetThread};
    // No receive job is taken any more: a chat thread waiting for room goes on.
    messageQueues.SetRecvBound(false);
    // Requests under way end now rather than after their retries: the joins
    // below would wait for a server that does not answer.
    cmsClient.Stop();
    // Uploads under way end with their requests; what they held goes to the
    // send queue while the SendMsg thread still takes it.
    ownMessages.uploads.Stop();
    for (EngineThread thread : order)
        threads[thread]->quit();
    taskPool.Stop();
    connection.StopReconnecting();
    stopped = true;
}

std::optional<MsgFileState> CSLMWork::ShownMsgFile(const MsgInfo& msg)
{
    if (!BigPictures::IsOwnPicture(msg, GetUid()))
        return messageFiles.ShownState(msg);
    if (BigPictures::OwnPictureFile(msg).empty())
        return std::nullopt;  // its preview is shown
    return MsgFileState::kThere;
}

bool CSLMWork::Log(const std::string& tag, const std::string& text, int level, bool convert)
{
    // Logging through this interface is switched off.
    (void)tag;
    (void)text;
    (void)level;
    (void)convert;
    return true;
}

void CSLMWork::OnCmsEvent(std::string caption, std::string text)
{
    engineLog(caption, text, 1);
}

bool CSLMWork::StartSoundPlayer()
{
    soundPlayer.Init();
    if (!soundPlayer.StartWaitThread() || !soundPlayer.StartTimerThread())
        return false;
    soundPlayer.SetListener(this);
    return true;
}

void CSLMWork::OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1, int value2)
{
    (void)owner;
    (void)first;
    (void)second;
    (void)value1;
    (void)value2;
}

void CSLMWork::OnFileTransferLog(const std::string& tag, const std::string& text, int level)
{
    Log(tag, text, level, false);
}

void CSLMWork::ApplySettings(const std::string& folder)
{
    settings.Load(folder);
    account.SetCmsUrl(settings.Get(Setting::cms_url, kCmsUrl));
    account.SetImDomain(settings.Get(Setting::im_domain, kImDomain));
    account.SetOrgSiteUrl(settings.Get(Setting::org_site_url));
    // One scheme for every file transfer: picture uploads and offline files.
    std::string fileScheme = settings.Get(Setting::file_scheme, "https");
    if (!xfercore::SetTransferScheme(fileScheme)) {
        engineLog("file_scheme", "unsupported scheme \"" + fileScheme + "\"; https is used", 3);
        fileScheme = "https";
        xfercore::SetTransferScheme(fileScheme);
    }
    account.SetFileScheme(fileScheme);
    const std::string pubsub = settings.Get(Setting::pubsub_service);
    if (!pubsub.empty())
        CSChatConfig::SetPubsubService(pubsub);
    const std::string bulletin = settings.Get(Setting::bulletin_service);
    if (!bulletin.empty())
        CSChatConfig::SetBulletinService(bulletin);
    const std::string roomNs = settings.Get(Setting::room_service_ns);
    if (!roomNs.empty())
        CSChatConfig::SetRoomServiceNs(roomNs);
    CSChatConfig::SetRoomService(settings.Get(Setting::room_service));
    const std::string caFile = settings.Get(Setting::ca_file);
    if (!caFile.empty()) {
        CSHttpClient::SetCaFile(caFile);
        xfercore::SetTransferCaFile(caFile);
        chatcore::XmppIMClient::SetDefaultCaFile(caFile);
    }
    weather.SetHosts(settings.Get(Setting::weather_location_host), settings.Get(Setting::weather_forecast_host),
                     settings.Get(Setting::weather_data_host));
}

std::string CSLMWork::MakeUniqueId()
{
    return newGuidMd5Hex();
}

void CSLMWork::Logout(LogoutKind kind, bool stopAutoLogin)
{
    if (kind != LogoutKind::GoOffline)
        ownMessages.EndSession();
    connection.Logout(kind, stopAutoLogin);
}

void CSLMWork::OnConnectImResult(int result)
{
    connection.OnConnectImResult(result);
    if (result != 0 || connection.ClosedBySignOut())
        return;
    ownMessages.FailLeftSending();
    roomMembership.EnterStoredRooms();
    // Received files not there yet: failed, cut, or left by the last run.
    messageFiles.FetchMissedAgain();
    // Published pictures whose fetch a sign-out or the end of the program
    // cut are asked for again.
    for (const PublishedPictures::Item& item : publishedPictures.Remembered())
        AskPublishedPicture(item.jid, item.uid, item.url);
}

void CSLMWork::FollowPersonNamed(const std::string& uid)
{
    const std::string name = details.ShownName(uid);
    if (name.empty() || name == uid)
        return;
    roomMembership.OnPersonNamed(uid, name);
    RoomInfo listed;
    if (sessionList.GetRoom(uid, listed) && listed.roomtype == ROOMTYPE_SINGLE && listed.roomname != name) {
        sessionList.SetRoomName(uid, name);
        if (CSImDB* db = messagingHost.ImDB())
            db->RenameRoom(uid, name);
    }
    auto* event = new CMsgPersonNamed;
    event->uid = uid;
    event->name = name;
    broadcaster.BroadcastMsg(event);
}

bool CSLMWork::MayBeShown(const std::string& uid)
{
    RosterInfo item;
    RoomInfo conversation;
    return caches.FindRosterItem(uid, item) || sessionList.GetRoom(uid, conversation) ||
           details.Answers().Asked(chatcore::jid::uidNumber(uid));
}

void CSLMWork::AskPublishedPicture(const std::string& jid, const std::string& uid, const std::string& url)
{
    PubsubItem again;
    again.pubsubJid = jid;
    again.pubsubUid = uid;
    again.pubsubType = 2;
    again.pubsubValue = url;
    profileUpdates.OnRecvPubsub(again);
}

void CSLMWork::SetPhoneAside(std::string mobile, std::function<void(bool)> done)
{
    accountBinding.Queue([&](std::list<std::function<void()>>& waiting) {
        waiting.push_back([this, mobile = std::move(mobile), done = std::move(done)] {
            const bool opened = account.SetPhone(mobile);
            if (done)
                done(opened);
        });
        return true;
    });
}

void CSLMWork::ClearCaches()
{
    weather.ResetLogCounter();
    caches.ClearCaches();
    details.ForgetDirectoryAnswers();
    caches.ClearRecorders();
    voiceRecorders.ClearRecorders();
    ownProfile.ClearProfileChanges();
    readState.ClearPeerReadQueue();
}

bool CSLMWork::UseConfiguredCmsUrl()
{
    const std::string url = appCfgJson.GetCmsAddr();
    if (url.empty())
        return false;
    account.SetCmsUrl(url);
    return true;
}
