#pragma once

#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "engine/FolderSetting.h"
#include "engine/Reply.h"
#include "engine/ReplySetting.h"
#include "engine/TopCloseJson.h"
#include "engine/TopCloseSetting.h"
#include "foundation/CSCriticalSection.h"
#include "platform/MessageThread.h"
#include "store/BaseSetInfo.h"

class CSSysSetDB;

// The signed-in account's run-time settings in three groups (main window,
// file manager, replies), each stored as one JSON document in the account's
// row of sysset.db. Changes apply in memory at once; a snapshot of the
// changed group is queued and the writer thread stores it, so the GUI thread
// never waits for the database. Each snapshot carries its account and is
// stored only into that account's row.
class CSUserSetting {
public:
    static CSUserSetting* GetInstance();

    // `store` holds the settings of whichever account Init names.
    explicit CSUserSetting(CSSysSetDB* store);
    // Ends the writer after the snapshots already posted.
    ~CSUserSetting();
    CSUserSetting(const CSUserSetting&) = delete;
    CSUserSetting& operator=(const CSUserSetting&) = delete;

    // Discards unwritten snapshots, starts the writer once, binds the store
    // to the account, makes sure of its row (defaults for a new account) and
    // loads the three groups. False only when the writer cannot start.
    bool Init(std::string mobile);

    void GetTopClose(TopCloseSetting& out);
    void SetTop(int top);
    void SetClose(int close);
    void GetDefaultFolder(std::string& out);
    void SetDefaultFolder(const std::string& folder);

    void GetAutoReplies(std::list<Reply>& out);
    void GetQuickReplies(std::list<Reply>& out);
    void GetSelectedAutoReply(std::string& out);
    std::string AddAutoReply(const std::string& text);
    void DeleteAutoReply(const std::string& id);
    void ModifyAutoReply(const std::string& id, const std::string& text);
    std::string AddQuickReply(const std::string& text);
    void DeleteQuickReply(const std::string& id);
    void ModifyQuickReply(const std::string& id, const std::string& text);
    void SelectAutoReply(const std::string& id);

    // A new reply's id (newGuidMd5Hex).
    static std::string MakeReplyId();

    std::string DefaultMainPainJson();
    // Also creates the default receive folder.
    std::string DefaultFileManagerJson();
    std::string DefaultStatusJson();

private:
    template <typename Value>
    struct Snapshot {
        std::string account;
        Value value;
    };

    void ClearQueues();
    void QueueTopClose(const TopCloseSetting& value);
    void QueueFolder(const std::string& folder);
    void SaveReplies();
    bool LoadRow(BaseSetInfo& row);
    void ThreadProc(const ThreadMessage& message);
    void OnSaveMainPain();
    void OnSaveFileManager();
    void OnSaveStatus();
    // Stores one document when the store still serves its account.
    template <typename Write>
    void StoreFor(const std::string& account, Write&& write);

    std::string account;
    TopCloseJson topCloseJson;
    FolderSetting folderSetting;
    ReplySetting replySetting;
    TopCloseSetting currentTopClose;
    std::string currentFolder;
    bool threadStarted = false;
    CSSysSetDB* const settingsStore;
    MessageThread writer;
    CSCriticalSection lock;  // the queues and the current pair and folder
    std::deque<Snapshot<TopCloseSetting>> topCloseQueue;
    std::deque<Snapshot<std::string>> folderQueue;
    std::deque<Snapshot<std::string>> statusQueue;
    // Held while the store is switched to another account and while one
    // snapshot is stored, so a snapshot never lands in the wrong row.
    std::mutex storeLock;
    std::string storeAccount;
};
