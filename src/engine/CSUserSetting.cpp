/*
 * Keeps one account's settings in memory and saves changes on a writer thread. A setter updates
 * the working value, queues a snapshot tagged with the account and then posts a message; the
 * writer pops one snapshot per message and writes it to the store. Init switches accounts: it
 * clears the queues, reopens the store, loads the row and publishes the values to the getters. Two
 * locks divide the work: lock guards the queues and the current top, close and folder values,
 * while storeLock guards the store and the account it is open for.
 */
#include "engine/CSUserSetting.h"

#include "engine/EngineStores.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSAutoLock.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/Guid.h"
#include "foundation/PathUtil.h"
#include "store/CSSysSetDB.h"

namespace {

const char* const kDefaultAutoReplies[] = {"您好，我现在有事不在，一会再和您联系", "工作中，请勿打扰",
                                           "我去吃饭了，一会再联系"};
const char* const kDefaultQuickReplies[] = {"哦", "好了,好了,我知道了", "是吗?", "不会是真的吧?"};

// An empty queue is normal here: ClearQueues drops snapshots but not the messages already posted
// for them, so a later message can find nothing to save.
template <typename Value>
bool popFront(CSCriticalSection& lock, std::deque<Value>& queue, Value& out)
{
    CSAutoLock guard(&lock);
    if (queue.empty())
        return false;
    out = queue.front();
    queue.pop_front();
    return true;
}

// The first reply with the id, if any, is erased or given the text.
void eraseReply(std::list<Reply>& replies, const std::string& id)
{
    for (auto it = replies.begin(); it != replies.end(); ++it) {
        if (it->id == id) {
            replies.erase(it);
            return;
        }
    }
}

void modifyReply(std::list<Reply>& replies, const std::string& id, const std::string& text)
{
    for (Reply& reply : replies) {
        if (reply.id == id) {
            reply.data = text;
            return;
        }
    }
}

}  // namespace

CSUserSetting* CSUserSetting::GetInstance()
{
    // First called on the GUI thread before the writer exists; never deleted.
    static CSUserSetting* instance = new CSUserSetting(EngineStores::Process().sysSet);
    return instance;
}

CSUserSetting::CSUserSetting(CSSysSetDB* store) : settingsStore(store), writer("SettingsWriter")
{
    lock.Init();
}

CSUserSetting::~CSUserSetting()
{
    // The writer's handler uses this object, so the thread must end before the members are
    // destroyed.
    writer.quit();
    writer.join();
}

std::string CSUserSetting::MakeReplyId()
{
    return newGuidMd5Hex();
}

bool CSUserSetting::Init(std::string mobile)
{
    ClearQueues();
    // The writer is started once and reused by later Init calls. If it cannot start, Init returns
    // before the account changes, and a later call tries again.
    if (!threadStarted) {
        if (!writer.start([this](const ThreadMessage& message) { ThreadProc(message); }))
            return false;
        threadStarted = true;
    }
    account = mobile;

    // The account must be set by now, because the default folder path is built from it.
    BaseSetInfo defaults;
    defaults.mobile = mobile;
    defaults.mainpain = DefaultMainPainJson();
    defaults.filemanager = DefaultFileManagerJson();
    defaults.status = DefaultStatusJson();

    BaseSetInfo row;
    {
        // Held over the whole switch so the writer cannot save halfway through it. ClearQueues
        // takes lock inside storeLock; code that holds lock must therefore never go on to take
        // storeLock.
        std::lock_guard<std::mutex> guard(storeLock);
        // Snapshots queued after the clearing above, before this switch,
        // still belong to the previous account.
        ClearQueues();
        // A store that could not switch serves nobody's snapshots.
        storeAccount.clear();
        if (settingsStore && settingsStore->Init(mobile)) {
            storeAccount = mobile;
            settingsStore->EnsureSettingsRow(&defaults);
            // Read after the defaults row is ensured, so a new account can get its defaults back
            // from the store. Without a usable store, row stays as constructed and is parsed like
            // that.
            LoadRow(row);
        }
    }

    topCloseJson.json = row.mainpain;
    topCloseJson.Parse();
    folderSetting.json = row.filemanager;
    folderSetting.Parse();
    replySetting.json = row.status;
    replySetting.Parse();
    {
        // The parsed objects are working copies; the getters for top, close and folder read these
        // guarded values instead.
        CSAutoLock guard(&lock);
        currentTopClose = topCloseJson.value;
        currentFolder = folderSetting.folder;
    }
    return true;
}

bool CSUserSetting::LoadRow(BaseSetInfo& row)
{
    return settingsStore && settingsStore->SelectSettings(&row);
}

std::string CSUserSetting::DefaultMainPainJson()
{
    return TopCloseJson::ToJson(TopCloseSetting());
}

// Also creates the folder on disk, on each Init and not just for a new account.
std::string CSUserSetting::DefaultFileManagerJson()
{
    std::string documents;
    getMyDocumentsPath(&documents);
    const std::string folder = documents + DocumentsLayout::AccountFolder(account) + DocumentsLayout::kFileFolder;
    createDirectoryPath(folder);
    return FolderSetting::ToJson(folder);
}

std::string CSUserSetting::DefaultStatusJson()
{
    ReplySetting defaults;
    for (const char* text : kDefaultAutoReplies)
        defaults.autoReplies.push_back(Reply{MakeReplyId(), text});
    for (const char* text : kDefaultQuickReplies)
        defaults.quickReplies.push_back(Reply{MakeReplyId(), text});
    // The first default auto reply starts out selected. Its id is freshly made on each call, so it
    // has to be taken from the list.
    defaults.selectedAutoReplyId = defaults.autoReplies.front().id;
    defaults.Rebuild();
    return defaults.json;
}

void CSUserSetting::ClearQueues()
{
    CSAutoLock guard(&lock);
    topCloseQueue.clear();
    folderQueue.clear();
    statusQueue.clear();
}

void CSUserSetting::GetTopClose(TopCloseSetting& out)
{
    CSAutoLock guard(&lock);
    out = currentTopClose;
}

// The snapshot holds both top and close, so saving one never loses the other. SetTop(1) followed
// by SetClose(1) queues two snapshots, the second with both at 1, and the writer saves them in
// that order.
void CSUserSetting::SetTop(int top)
{
    topCloseJson.value.top = top;
    QueueTopClose(topCloseJson.value);
    writer.post(WM_SAVE_MAINPAIN);
}

void CSUserSetting::SetClose(int close)
{
    topCloseJson.value.close = close;
    QueueTopClose(topCloseJson.value);
    writer.post(WM_SAVE_MAINPAIN);
}

void CSUserSetting::QueueTopClose(const TopCloseSetting& value)
{
    CSAutoLock guard(&lock);
    // The current value and its snapshot change under one lock, so getters see the new value at
    // once, before it is stored.
    currentTopClose = value;
    topCloseQueue.push_back({account, value});
}

void CSUserSetting::GetDefaultFolder(std::string& out)
{
    CSAutoLock guard(&lock);
    out = currentFolder;
}

void CSUserSetting::SetDefaultFolder(const std::string& folder)
{
    folderSetting.folder = folder;
    QueueFolder(folder);
    writer.post(WM_SAVE_FILEMANAGER);
}

void CSUserSetting::QueueFolder(const std::string& folder)
{
    CSAutoLock guard(&lock);
    currentFolder = folder;
    folderQueue.push_back({account, folder});
}

// Reads replySetting without taking lock, so it belongs on the same thread as the calls that edit
// the replies.
void CSUserSetting::GetAutoReplies(std::list<Reply>& out)
{
    out = replySetting.autoReplies;
}

void CSUserSetting::GetQuickReplies(std::list<Reply>& out)
{
    out = replySetting.quickReplies;
}

void CSUserSetting::GetSelectedAutoReply(std::string& out)
{
    out = replySetting.selectedAutoReplyId;
}

std::string CSUserSetting::AddAutoReply(const std::string& text)
{
    const std::string id = MakeReplyId();
    replySetting.autoReplies.push_back(Reply{id, text});
    SaveReplies();
    return id;
}

void CSUserSetting::DeleteAutoReply(const std::string& id)
{
    // Clears the selection first so that it does not name a reply that is gone.
    if (replySetting.selectedAutoReplyId == id)
        replySetting.selectedAutoReplyId.clear();
    eraseReply(replySetting.autoReplies, id);
    SaveReplies();
}

// An unknown id changes no reply, yet the settings are still queued for saving.
void CSUserSetting::ModifyAutoReply(const std::string& id, const std::string& text)
{
    modifyReply(replySetting.autoReplies, id, text);
    SaveReplies();
}

std::string CSUserSetting::AddQuickReply(const std::string& text)
{
    const std::string id = MakeReplyId();
    replySetting.quickReplies.push_back(Reply{id, text});
    SaveReplies();
    return id;
}

void CSUserSetting::DeleteQuickReply(const std::string& id)
{
    eraseReply(replySetting.quickReplies, id);
    SaveReplies();
}

void CSUserSetting::ModifyQuickReply(const std::string& id, const std::string& text)
{
    modifyReply(replySetting.quickReplies, id, text);
    SaveReplies();
}

// The id is stored as given, without checking that such a reply exists.
void CSUserSetting::SelectAutoReply(const std::string& id)
{
    replySetting.selectedAutoReplyId = id;
    SaveReplies();
}

// Builds the JSON on the caller's thread, so the writer receives finished text and never touches
// replySetting. All replies and the selection are saved together, whichever of them changed.
void CSUserSetting::SaveReplies()
{
    replySetting.Rebuild();
    {
        CSAutoLock guard(&lock);
        statusQueue.push_back({account, replySetting.json});
    }
    writer.post(WM_SAVE_STATUS);
}

void CSUserSetting::ThreadProc(const ThreadMessage& message)
{
    switch (message.code) {
    case WM_SAVE_MAINPAIN:
        OnSaveMainPain();
        break;
    case WM_SAVE_FILEMANAGER:
        OnSaveFileManager();
        break;
    case WM_SAVE_STATUS:
        OnSaveStatus();
        break;
    default:
        break;
    }
}

// Comparing and writing under one storeLock keeps Init from switching the store in between. If a
// snapshot for account A is popped just before Init switches to B, it no longer matches
// storeAccount and is dropped instead of landing in B's settings.
template <typename Write>
void CSUserSetting::StoreFor(const std::string& snapshotAccount, Write&& write)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (settingsStore && snapshotAccount == storeAccount)
        write();
}

// The snapshot is popped and lock released before StoreFor takes storeLock, so setters do not wait
// for the store write.
void CSUserSetting::OnSaveMainPain()
{
    Snapshot<TopCloseSetting> snapshot;
    if (!popFront(lock, topCloseQueue, snapshot))
        return;
    const std::string text = TopCloseJson::ToJson(snapshot.value);
    StoreFor(snapshot.account, [&] { settingsStore->UpdateMainPain(text); });
}

void CSUserSetting::OnSaveFileManager()
{
    Snapshot<std::string> snapshot;
    if (!popFront(lock, folderQueue, snapshot))
        return;
    const std::string text = FolderSetting::ToJson(snapshot.value);
    StoreFor(snapshot.account, [&] { settingsStore->UpdateFileManager(text); });
}

void CSUserSetting::OnSaveStatus()
{
    Snapshot<std::string> snapshot;
    if (!popFront(lock, statusQueue, snapshot))
        return;
    // The value is already JSON from SaveReplies, so it needs no conversion.
    StoreFor(snapshot.account, [&] { settingsStore->UpdateStatus(snapshot.value); });
}
