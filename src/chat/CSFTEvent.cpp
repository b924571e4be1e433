/*
 * Turns each event of a file transfer into one FtInfo record and hands it to the sink. The context
 * set beforehand is copied into the record, then the event's kind decides which further fields are
 * filled. Cancelling has its own lock, which guards the transfer pointer and the cancel flag, so a
 * cancel takes effect whichever of CancelTransfer and SetTransfer comes first.
 */
#include "chat/CSFTEvent.h"

#include <cstdio>

#include "foundation/CSLogger.h"

void CSFTEvent::SetTransfer(xfercore::FileTransfer* t)
{
    std::lock_guard<std::mutex> hold(transferLock);
    transfer = t;
    // The flag is never cleared, so any transfer set later on this handler is cancelled too.
    if (transfer && cancelAsked)
        transfer->Cancel();
}

void CSFTEvent::CancelTransfer()
{
    // Cancel runs with the lock held, so SetTransfer cannot swap or clear the pointer during the
    // call.
    std::lock_guard<std::mutex> hold(transferLock);
    cancelAsked = true;
    if (transfer)
        transfer->Cancel();
}

std::string CSFTEvent::NormalizeExpires(const std::string& expires)
{
    // An empty text has no blank and comes back empty.
    size_t blank = expires.find(' ');
    if (blank == std::string::npos)
        return expires;
    return expires.substr(0, blank) + "T" + expires.substr(blank + 1) + ":00.000Z";
}

void CSFTEvent::OnEvent(xfercore::FileTransferEvent* e)
{
    if (!e)
        return;
    FtInfo info;
    info.roomId = roomId;
    info.msgId = msgId;
    info.direction = direction;
    info.chatType = chatType;
    info.fromJid = fromJid;
    info.toJid = toJid;
    info.fileName = fileName;
    info.filePath = filePath;
    info.orgCode = orgCode;
    info.orgName = orgName;
    info.msgType = msgType;
    info.fromUid = fromUid;
    info.toUid = toUid;
    info.msgDate = msgDate;
    info.msgTime = msgTime;

    // A transfer's start, end and failures go to the log; its progress ticks
    // would only bury them. snprintf cuts a longer line at the buffer's end.
    if (logger && !e->IsProgress()) {
        char line[1024];
        std::snprintf(line, sizeof line, "FT ==================>>%d, %s, errcode=%d,errmsg=%s", e->GetCode(),
                      e->GetText(), e->GetErrorCode(), e->GetErrorText());
        // An event with a non-zero error code is written at level 3, the others at level 1.
        logger->Write("FT", line, e->GetErrorCode() != 0 ? 3 : 1);
    }

    // Shared by the progress and done cases, so a finished record carries the counts too.
    auto progress = [&] {
        info.percent = e->GetPercent();
        info.progressReal3 = e->GetProgressReal3();
        info.progressReal1 = e->GetProgressReal1();
        info.progressReal2 = e->GetProgressReal2();
        info.fileSize = static_cast<std::int64_t>(e->GetFileSize());
        info.progressCount = static_cast<std::int64_t>(e->GetProgressCount());
        info.progressInt = e->GetProgressInt();
    };
    // The first matching test wins. An event that matches none leaves the kind as FtInfo set it
    // and still reaches the sink.
    if (e->IsStart()) {
        info.kind = FtNotice::Started;
        info.fileSize = static_cast<std::int64_t>(e->GetFileSize());
        info.fileHash = e->GetFileHash();
        info.fileTransId = e->GetTransId();
    } else if (e->IsProgress()) {
        info.kind = FtNotice::Progress;
        progress();
    } else if (e->IsKind11()) {
        info.kind = FtNotice::Failed;
        info.kindFlag = e->GetKind11Flag();
    } else if (e->IsDone()) {
        info.kind = FtNotice::Finished;
        progress();
        info.fileHash = e->GetFileHash();
        info.fileTransId = e->GetTransId();
        info.fileExpires = NormalizeExpires(e->GetExpires());
        // Host "h" and port 80 give "h:80".
        info.fileHostPort = std::string(e->GetServerHost()) + ":" + std::to_string(e->GetServerPort());
    } else if (e->IsKind13()) {
        info.kind = FtNotice::Closed;
    }
    if (sink)
        sink->OnFileTransferEvent(info);
}
