#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "chat/FtInfo.h"
#include "records/MsgInfo.h"
#include "records/OperationAnswer.h"
#include "records/SendAnswer.h"

class CSFTEvent;
class FolderSource;
class JobHandlers;
class MediaServices;
class OwnMessages;

// Files sent and accepted through the file-transfer module, and the
// module's notices about them. Every transfer has one CSFTEvent handler,
// kept in a map under the message id until the window forgets it; an
// upload's entry also carries the send job it was queued as, from the
// moment its row is stored until the upload's finished notice completes
// that job (stored complete, its packet sent) or its failed notice fails
// it. The module's notices arrive on its own thread; a notice whose id has
// no job (a download's, one already completed) completes nothing.
//
// A message id is used for one transfer at a time: a second one under a
// running id is refused. A handler is freed only after its transfer's
// closed notice, so forgetting a running transfer cancels it and frees the
// handler when the module is done with it.
class FileTransferJobs {
public:
    FileTransferJobs(OwnMessages& own, MediaServices& media, FolderSource& folders);
    ~FileTransferJobs();
    FileTransferJobs(const FileTransferJobs&) = delete;
    FileTransferJobs& operator=(const FileTransferJobs&) = delete;

    // GUI thread. Chat type ROOMTYPE_SINGLE (id: the peer's uid) or
    // ROOMTYPE_GROUP (id: the room id).
    // The out dates are filled first; offline, else queued unless the id
    // or the path is empty (nothing done, yet answered queued).
    SendAnswer SendFile(int chatType, const std::string& id, std::string& msgid, const std::string& filePath,
                        const std::string& roomJid, std::string& msgDate, double& oleDate);
    // roomid comes back as the organisation's bulletin conversation.
    SendAnswer SendBulletinFile(std::string& roomid, std::string& msgid, const std::string& filePath, int orgid,
                                const std::string& orgName, std::string& msgDate, double& oleDate);
    // Accepting an offered file: 0 started, 1 offline, 7 when no transfer
    // could be made (including an unusable offered name or a running
    // transfer under the same id).
    OperationAnswer RecvFile(int chatType, const std::string& roomid, const std::string& msgid,
                             const std::string& hostPort, const std::string& fileId, const std::string& fileName);
    OperationAnswer RecvFileToFolder(int chatType, const std::string& roomid, const std::string& msgid,
                                     const std::string& hostPort, const std::string& fileId,
                                     const std::string& fileName, const std::string& folder);
    OperationAnswer RecvFileAs(int chatType, const std::string& roomid, const std::string& msgid,
                               const std::string& hostPort, const std::string& fileId, const std::string& localPath);
    void CancelSendFile(const std::string& key) { Cancel(key); }
    void CancelRecvFile(const std::string& key) { Cancel(key); }
    // The windows forget a transfer (on its closed notice); false for an
    // unknown key.
    bool RemoveFileTransfer(const std::string& key) { return EraseFileTransfer(key); }

    // SendMsg thread: jobs 33, 35 and 44, a room's kept-back file included.
    bool DealSendFile(MsgInfo& job);

    // The module's thread.
    void OnFileTransferEvent(FtInfo& info);

    // False, nothing recorded, when the key is taken.
    bool AddFileTransfer(const std::string& key, CSFTEvent* handler);
    bool EraseFileTransfer(const std::string& key);
    size_t TransferCount();
    // Cancels every running transfer and waits (at most a minute) for their
    // closed notices; the handlers go with them.
    void EndAll();

    // The base name of an offered file: the text after the last "/" or
    // "\"; "" (refused) for nothing left, ".", "..", a NUL or more than 255
    // bytes.
    static std::string SafeFileName(const std::string& offered);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    // An upload's send job as stored while its file goes up (its msgdata
    // the file's path), and where its packet goes.
    struct QueuedUpload {
        MsgInfo job;
        std::string to;
    };
    struct Entry {
        CSFTEvent* handler = nullptr;
        std::optional<QueuedUpload> upload;  // until its finished or failed notice
        bool closed = false;                 // the module sent its closed notice
        bool forgotten = false;              // the window let go before that
    };

    // The file's path in the job; shown and queued.
    SendAnswer QueueFile(MsgInfo& job, std::string& msgid, const std::string& filePath);
    bool StartUpload(const MsgInfo& job, const std::string& to);
    // False, nothing recorded, when the key is taken.
    bool AddEntry(const std::string& key, Entry entry);
    // The upload's job, taken from its entry so it is completed once.
    std::optional<QueuedUpload> TakeUpload(const std::string& key);
    OperationAnswer StartDownload(int chatType, const std::string& roomid, const std::string& msgid,
                                  const std::string& hostPort, const std::string& fileId, const std::string& fileName,
                                  const std::string& localPath);
    void Cancel(const std::string& key);
    // The queued job's row once its upload ended: the summary for text,
    // the file named by the path it carried.
    static void AsUploadedFile(MsgInfo& job);
    void FinishUpload(FtInfo& info);
    void FailUpload(const FtInfo& info);

    OwnMessages& own;
    MediaServices& media;
    FolderSource& folders;

    std::mutex fileTransferLock;
    std::condition_variable closedSignal;  // a closed notice came
    std::map<std::string, Entry> fileTransfers;
};
