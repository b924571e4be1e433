/*
 * Moves chat files to and from the file server and keeps a table entry for each transfer, keyed by
 * message id. A send is queued as a job, whose worker stores the row and starts the upload; a
 * download starts straight from the caller. Both report through OnFileTransferEvent, which updates
 * the stored message and passes notices on to the windows. fileTransferLock guards the table. A
 * handler has to outlive its transfer up to the Closed notice, because the module still reports to
 * it. An upload's message waits in its entry and is taken out once, when the upload ends.
 */
#include "messaging/FileTransferJobs.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "chat/CSChatConfig.h"
#include "chat/CSFTEvent.h"
#include "chat/FileMsgInfo.h"
#include "chat/IMLogic.h"
#include "chatcore/Jid.h"
#include "foundation/CSServerClock.h"
#include "foundation/PathUtil.h"
#include "messaging/FolderSource.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaServices.h"
#include "messaging/OwnMessages.h"
#include "store/CSImDB.h"
#include "xfercore/FTModule.h"

namespace {

const char* const kFileSummary = "[文件发送]";

}  // namespace

FileTransferJobs::FileTransferJobs(OwnMessages& ownRef, MediaServices& mediaRef, FolderSource& foldersRef)
    : own(ownRef), media(mediaRef), folders(foldersRef)
{}

FileTransferJobs::~FileTransferJobs()
{
    // EndAll may have been called before: the table is then empty, the wait is over at once and
    // nothing is deleted twice.
    EndAll();
}

void FileTransferJobs::EndAll()
{
    // Transfers still running report to this object: stop them and wait for
    // their closed notices before their handlers go.
    std::unique_lock<std::mutex> lock(fileTransferLock);
    for (auto& item : fileTransfers) {
        if (!item.second.closed)
            item.second.handler->CancelTransfer();
    }
    // The wait gives up the lock, so Closed notices can take it in OnFileTransferEvent and mark
    // their entries; it lasts 60 seconds at most. The predicate is checked before the first wait,
    // so with nothing running there is no delay.
    closedSignal.wait_for(lock, std::chrono::seconds(60), [this] {
        for (auto& item : fileTransfers) {
            if (!item.second.closed)
                return false;
        }
        return true;
    });
    for (auto& item : fileTransfers)
        delete item.second.handler;
    fileTransfers.clear();
}

std::string FileTransferJobs::SafeFileName(const std::string& offered)
{
    // The path later goes to the module as a C string, which would end at an embedded null and
    // name another file.
    if (offered.find('\0') != std::string::npos)
        return std::string();
    // Both kinds of separator count on every platform, since the name may come from another
    // system: "a/b\c.txt" gives "c.txt".
    const size_t slash = offered.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? offered : offered.substr(slash + 1);
    // A name ending in a separator, such as "docs/", is empty here, and "." and ".." would name a
    // directory. The limit of 255 counts bytes, so a UTF-8 name outside ASCII reaches it with
    // fewer characters.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return std::string();
    return name;
}

bool FileTransferJobs::AddFileTransfer(const std::string& key, CSFTEvent* handler)
{
    Entry entry;
    entry.handler = handler;
    return AddEntry(key, std::move(entry));
}

bool FileTransferJobs::AddEntry(const std::string& key, Entry entry)
{
    std::lock_guard<std::mutex> guard(fileTransferLock);
    // emplace leaves an entry already under the key as it is and gives false; the handler then
    // stays the caller's to delete.
    return fileTransfers.emplace(key, std::move(entry)).second;
}

// Hands the queued message over once: a second end notice for the same upload finds none and
// changes nothing. A download's entry holds no message and gives nothing either.
std::optional<FileTransferJobs::QueuedUpload> FileTransferJobs::TakeUpload(const std::string& key)
{
    std::lock_guard<std::mutex> guard(fileTransferLock);
    auto it = fileTransfers.find(key);
    if (it == fileTransfers.end() || !it->second.upload)
        return std::nullopt;
    std::optional<QueuedUpload> upload = std::move(it->second.upload);
    // Moving from an optional leaves it engaged, so it has to be reset for the next caller to find
    // it empty.
    it->second.upload.reset();
    return upload;
}

// A running transfer is cancelled and its entry stays, counted by TransferCount and still holding
// its key, until the Closed notice deletes it. A closed one is deleted here. False when the key is
// unknown.
bool FileTransferJobs::EraseFileTransfer(const std::string& key)
{
    std::lock_guard<std::mutex> guard(fileTransferLock);
    auto it = fileTransfers.find(key);
    if (it == fileTransfers.end())
        return false;
    if (!it->second.closed) {
        // The module still reports to this handler: it goes with the closed notice.
        it->second.forgotten = true;
        it->second.handler->CancelTransfer();
        return true;
    }
    delete it->second.handler;
    fileTransfers.erase(it);
    return true;
}

size_t FileTransferJobs::TransferCount()
{
    std::lock_guard<std::mutex> guard(fileTransferLock);
    return fileTransfers.size();
}

void FileTransferJobs::Cancel(const std::string& key)
{
    std::lock_guard<std::mutex> guard(fileTransferLock);
    auto it = fileTransfers.find(key);
    if (it != fileTransfers.end() && !it->second.closed)
        it->second.handler->CancelTransfer();
}

// ---- Sending

SendAnswer FileTransferJobs::SendFile(int chatType, const std::string& id, std::string& msgid,
                                      const std::string& filePath, const std::string& roomJid, std::string& msgDate,
                                      double& oleDate)
{
    // The time is set before the checks, so the caller gets msgDate and oleDate on each return
    // path.
    own.serverClock.Now(msgDate, oleDate);
    if (own.host.IsOffline())
        return kSendOffline;
    if (id.empty() || filePath.empty() || (chatType != ROOMTYPE_SINGLE && chatType != ROOMTYPE_GROUP))
        return kSendQueued;
    MsgInfo job =
        own.NewJobAt(chatType == ROOMTYPE_SINGLE ? MSG_SINGLE_FILE_SENT : MSG_ROOM_FILE_SENT, msgDate, oleDate);
    if (chatType == ROOMTYPE_SINGLE)
        own.ToPeer(job, id);
    else
        OwnMessages::ToRoom(job, id, roomJid);
    return QueueFile(job, msgid, filePath);
}

SendAnswer FileTransferJobs::SendBulletinFile(std::string& roomid, std::string& msgid, const std::string& filePath,
                                              int orgid, const std::string& orgName, std::string& msgDate,
                                              double& oleDate)
{
    own.serverClock.Now(msgDate, oleDate);
    if (own.host.IsOffline())
        return kSendOffline;
    if (roomid.empty() || filePath.empty() || orgid == 0)
        return kSendQueued;
    MsgInfo job = own.NewJobAt(MSG_BULLETIN_FILE_SENT, msgDate, oleDate);
    OwnMessages::ToBulletin(job, std::to_string(orgid), orgName);
    // The offer goes to the bulletin service, as the upload's notices carry it.
    job.tojid = CSChatConfig::BulletinService();
    // roomid goes both ways: it must not be empty on entry, and it leaves as the job's own room
    // id.
    roomid = job.roomid;
    return QueueFile(job, msgid, filePath);
}

SendAnswer FileTransferJobs::QueueFile(MsgInfo& job, std::string& msgid, const std::string& filePath)
{
    msgid = job.msgid;
    // While the job waits, msgdata holds the local path and the summary stands for the file in the
    // conversation. StartUpload reads the path from there, and AsUploadedFile later moves it to
    // filestore.
    job.msgdata = filePath;
    return own.ShowAndQueue(job, kFileSummary);
}

bool FileTransferJobs::StartUpload(const MsgInfo& job, const std::string& to)
{
    xfercore::FTModule* module = media.FtModule();
    if (!module)
        return false;
    auto* handler = new CSFTEvent;
    handler->SetRoomIdAndMsgId(job.roomid, job.msgid);
    handler->SetSink(media.FtSink());
    handler->SetDirection(FT_UPLOAD);
    if (job.msgtype == MSG_SINGLE_FILE_SENT) {
        handler->SetChatType(ROOMTYPE_SINGLE);
        handler->SetToUid(job.touid);
    } else {
        handler->SetChatType(job.msgtype == MSG_ROOM_FILE_SENT ? ROOMTYPE_GROUP : ROOMTYPE_BULLETIN);
        handler->SetMsgDate(job.msgdate);
        handler->SetExtra(job.msgtime);
    }
    if (job.msgtype == MSG_BULLETIN_FILE_SENT) {
        handler->SetOrgCode(job.boardid);
        handler->SetOrgName(job.boardname);
    }
    handler->SetMsgType(job.msgtype);
    handler->SetFilePath(job.msgdata);
    handler->SetFileName(fileNameOfPath(job.msgdata));
    handler->SetToJid(job.tojid);
    handler->SetFromJid(job.fromjid);
    handler->SetFromUid(job.fromuid);

    // The id is taken before the module hears of the transfer, so a
    // duplicate never starts.
    Entry entry;
    entry.handler = handler;
    entry.upload = QueuedUpload{job, to};
    if (!AddEntry(job.msgid, std::move(entry))) {
        delete handler;
        return false;
    }
    xfercore::FileTransfer* transfer = module->CreateUpload(job.msgdata.c_str(), handler);
    if (!transfer) {
        // The entry holds a plain pointer, so erasing it frees no handler; both steps are needed
        // to undo AddEntry.
        std::lock_guard<std::mutex> guard(fileTransferLock);
        fileTransfers.erase(job.msgid);
        delete handler;
        return false;
    }
    // The handler gets its transfer, and the transfer its server and account, before Start, as
    // notices can arrive from then on.
    handler->SetTransfer(transfer);
    std::string host, token, uid;
    int port = 0;
    media.GetOfflineFileServer(host, port);
    media.GetPassport(uid, token);
    transfer->SetServer(host.c_str(), port);
    transfer->SetAccount(static_cast<int>(chatcore::jid::uidNumber(job.fromuid)), token.c_str(),
                         static_cast<int>(token.size()));
    transfer->SetChannel("chat", 0);
    transfer->Start();
    return true;
}

void FileTransferJobs::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendSingleFile, [this](MsgInfo& job) { DealSendFile(job); });
    jobs.OnSend(SendWorker::DealSendRoomFile, [this](MsgInfo& job) { DealSendFile(job); });
    jobs.OnSend(SendWorker::DealSendFile, [this](MsgInfo& job) { DealSendFile(job); });
}

bool FileTransferJobs::DealSendFile(MsgInfo& job)
{
    // Stored with its conversation now and written again, complete, when
    // the upload ends; a room's file is uploaded once the server has
    // confirmed the room.
    // A room's or a bulletin's file keeps the date it was queued with (its
    // row is stored again with it when the upload ends); storing stamps the
    // time of sending.
    const std::string queuedDate = job.msgdate;
    const double queuedTime = job.msgtime;
    std::string to;
    if (!own.Store(job, to, kFileSummary))
        return true;
    // The queued date goes back into the job before StartUpload copies it: that copy is later
    // written over the row, and the handler takes its date from it too. A one-to-one file needs no
    // such step, as FinishUpload dates it anew.
    if (job.isroomchat == 1 || OwnMessages::IsBulletin(job)) {
        job.msgdate = queuedDate;
        job.msgtime = queuedTime;
    }
    return StartUpload(job, to);
}

// ---- Accepting

OperationAnswer FileTransferJobs::StartDownload(int chatType, const std::string& roomid, const std::string& msgid,
                                                const std::string& hostPort, const std::string& fileId,
                                                const std::string& fileName, const std::string& localPath)
{
    xfercore::FTModule* module = media.FtModule();
    // The message id is the table key and the link from a notice to its row, so a download without
    // one is refused.
    if (!module || msgid.empty())
        return kOperationNotStarted;
    std::string serverHost;
    int serverPort = 0;
    // "files:7070" gives host "files" and port 7070. Without a colon, or with nothing before it,
    // the host stays empty and the offline file server is used below.
    const size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        serverHost = hostPort.substr(0, colon);
        serverPort = std::atoi(hostPort.c_str() + colon + 1);
    }
    auto* handler = new CSFTEvent;
    handler->SetRoomIdAndMsgId(roomid, msgid);
    handler->SetSink(media.FtSink());
    handler->SetDirection(FT_DOWNLOAD);
    if (chatType == ROOMTYPE_SINGLE) {
        handler->SetChatType(ROOMTYPE_SINGLE);
        handler->SetMsgType(MSG_SINGLE_FILE_RECV);
    } else if (chatType == ROOMTYPE_GROUP) {
        handler->SetChatType(ROOMTYPE_GROUP);
        handler->SetMsgType(MSG_ROOM_FILE_RECV);
    }
    handler->SetFileName(fileName);
    handler->SetFilePath(localPath);
    // A second download of the same message is refused as long as the first has its entry, even a
    // closed one, until that entry is erased.
    if (!AddFileTransfer(msgid, handler)) {
        delete handler;
        return kOperationNotStarted;
    }
    xfercore::FileTransfer* transfer = module->CreateDownload(fileId.c_str(), localPath.c_str(), handler);
    if (!transfer) {
        std::lock_guard<std::mutex> guard(fileTransferLock);
        fileTransfers.erase(msgid);
        delete handler;
        return kOperationNotStarted;
    }
    handler->SetTransfer(transfer);
    std::string uid, token;
    media.GetPassport(uid, token);
    transfer->SetAccount(static_cast<int>(chatcore::jid::uidNumber(uid)), token.c_str(),
                         static_cast<int>(token.size()));
    if (!serverHost.empty()) {
        transfer->SetServer(serverHost.c_str(), serverPort);
    } else {
        std::string offlineHost;
        int offlinePort = 0;
        media.GetOfflineFileServer(offlineHost, offlinePort);
        transfer->SetServer(offlineHost.c_str(), offlinePort);
    }
    transfer->SetChannel("chat", 0);
    transfer->Start();
    return kOperationQueued;
}

OperationAnswer FileTransferJobs::RecvFile(int chatType, const std::string& roomid, const std::string& msgid,
                                           const std::string& hostPort, const std::string& fileId,
                                           const std::string& fileName)
{
    if (own.host.IsOffline())
        return kOperationOffline;
    const std::string name = SafeFileName(fileName);
    if (name.empty())
        return kOperationNotStarted;
    const std::string folder = folders.GetFileDir();
    createDirectoryPath(folder);
    // No separator is added here, so the folder from GetFileDir has to end with one;
    // RecvFileToFolder adds it itself.
    return StartDownload(chatType, roomid, msgid, hostPort, fileId, name, folder + name);
}

OperationAnswer FileTransferJobs::RecvFileToFolder(int chatType, const std::string& roomid, const std::string& msgid,
                                                   const std::string& hostPort, const std::string& fileId,
                                                   const std::string& fileName, const std::string& folder)
{
    if (own.host.IsOffline())
        return kOperationOffline;
    const std::string name = SafeFileName(fileName);
    if (name.empty() || folder.empty())
        return kOperationNotStarted;
    std::string dir = folder;
    // back() needs the check for an empty folder above. "/tmp/in" and "/tmp/in/" both lead to
    // "/tmp/in/a.txt" for a file "a.txt".
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return StartDownload(chatType, roomid, msgid, hostPort, fileId, name, dir + name);
}

OperationAnswer FileTransferJobs::RecvFileAs(int chatType, const std::string& roomid, const std::string& msgid,
                                             const std::string& hostPort, const std::string& fileId,
                                             const std::string& localPath)
{
    if (own.host.IsOffline())
        return kOperationOffline;
    if (localPath.empty())
        return kOperationNotStarted;
    return StartDownload(chatType, roomid, msgid, hostPort, fileId, std::string(), localPath);
}

// ---- Notices

void FileTransferJobs::AsUploadedFile(MsgInfo& job)
{
    // An uploaded file's row keeps the record's unset state until its
    // receipt or its time-out sets one, as stored files always had it.
    job.msgstate = MsgInfo().msgstate;
    // The path has to be read out of msgdata before the summary replaces it, so this must run just
    // once for a job.
    job.filestore = job.msgdata;
    job.filename = fileNameOfPath(job.msgdata);
    job.msgdata = kFileSummary;
}

void FileTransferJobs::FinishUpload(FtInfo& info)
{
    std::optional<QueuedUpload> upload = TakeUpload(info.msgId);
    if (!upload)
        return;
    MsgInfo& msg = upload->job;
    AsUploadedFile(msg);
    std::string nowDate;
    double nowOle = 0;
    own.serverClock.Now(nowDate, nowOle);
    // A one-to-one file is dated when it went up; a room's or a bulletin's
    // keeps the date it was queued with.
    if (msg.isroomchat != 1 && !OwnMessages::IsBulletin(msg)) {
        msg.msgdate = nowDate;
        msg.msgtime = nowOle;
    }
    msg.filesize = std::to_string(info.fileSize);
    msg.filesizevalue = static_cast<std::uint64_t>(info.fileSize);
    msg.filehash = info.fileHash;
    msg.fileexpires = info.fileExpires;
    msg.filehostport = info.fileHostPort;
    msg.filetransid = info.fileTransId;
    msg.fileup = 1;
    // The row stored while the file went up (or waited for its room) is
    // written over.
    own.StoreCompleted(msg, kFileSummary);

    // The windows are told after the completed row is stored, so one that reads the row on this
    // notice finds it finished. The notice carries the row's date.
    info.sentTime = msg.msgtime;
    info.sentDate = msg.msgdate;
    media.RaiseFtInfo(info);

    // The packet carries the time it is sent.
    msg.msgdate = nowDate;
    // A room file queued at 10:00 and uploaded by 10:05 keeps 10:00 in its row and notice, while
    // its packet says 10:05. Setting this before the store would put the packet's time in the row.
    msg.msgtime = nowOle;
    FileMsgInfo payload;
    payload.fileName = msg.filename;
    // The peer fetches the file by its key on the file server; the
    // transfer id names only this upload.
    payload.fileId = msg.filehash.empty() ? msg.filetransid : msg.filehash;
    payload.size = msg.filesize;
    payload.expires = msg.fileexpires;
    payload.url = msg.filehostport;
    own.Send(msg, payload, &chatcore::IMLogic::SendFile, upload->to);
}

void FileTransferJobs::FailUpload(const FtInfo& info)
{
    std::optional<QueuedUpload> upload = TakeUpload(info.msgId);
    if (!upload)
        return;
    // Never shown as sent: the file message is kept as failed, over the row
    // stored while it went up, dated when it failed.
    MsgInfo& msg = upload->job;
    AsUploadedFile(msg);
    own.serverClock.Now(msg.msgdate, msg.msgtime);
    // A failure's notice carries no size: the file the user chose has it, and
    // the windows show the failed file with it.
    std::error_code error;
    // This overload reports a missing or unreadable file through `error` instead of throwing; its
    // return value is then no real size, so it is used after the check.
    const std::uintmax_t size = std::filesystem::file_size(msg.filestore, error);
    if (!error) {
        msg.filesize = std::to_string(size);
        msg.filesizevalue = static_cast<std::uint64_t>(size);
    }
    own.StoreFailedOver(msg);
}

void FileTransferJobs::OnFileTransferEvent(FtInfo& info)
{
    switch (info.kind) {
    case FtNotice::Started:
    case FtNotice::Progress:
        media.RaiseFtInfo(info);
        break;
    case FtNotice::Finished:
        // An upload's notice is raised inside FinishUpload, once its row is complete; a download's
        // is raised here, after its row is marked, with no sent time.
        if (info.direction == FT_UPLOAD) {
            FinishUpload(info);
        } else {
            if (CSImDB* db = own.host.ImDB())
                db->UpdateFileState(info.roomId, info.msgId, info.filePath, CSImDB::kSetFileDown,
                                    CSImDB::kFileDownDone);
            info.sentTime = 0;
            info.sentDate.clear();
            media.RaiseFtInfo(info);
        }
        break;
    case FtNotice::Failed:
        // This case raises no notice itself; the Closed case does. A download's row is marked
        // failed only when kindFlag is set.
        if (info.direction == FT_DOWNLOAD && info.kindFlag) {
            if (CSImDB* db = own.host.ImDB())
                db->UpdateFileState(info.roomId, info.msgId, info.filePath, CSImDB::kSetFileDown,
                                    CSImDB::kFileDownFailed);
        } else if (info.direction == FT_UPLOAD) {
            FailUpload(info);
        }
        break;
    case FtNotice::Closed: {
        // Raised before the lock is taken, so a sink that calls back into this object, say
        // EraseFileTransfer, does not deadlock on it.
        media.RaiseFtInfo(info);
        // The module is done with the handler once this notice returns; one
        // the window already forgot goes now.
        std::lock_guard<std::mutex> guard(fileTransferLock);
        auto it = fileTransfers.find(info.msgId);
        if (it != fileTransfers.end()) {
            // An entry that was not forgotten stays, marked closed, until EraseFileTransfer or
            // EndAll deletes it.
            it->second.closed = true;
            if (it->second.forgotten) {
                delete it->second.handler;
                fileTransfers.erase(it);
            }
        }
        // Wakes EndAll, which looks again for entries still open; a forgotten one no longer counts
        // once erased.
        closedSignal.notify_all();
        break;
    }
    case FtNotice::Other:
        break;
    }
}
