#pragma once

#include <mutex>
#include <string>

#include "chat/CSFTWork.h"
#include "xfercore/FileTransfer.h"
#include "xfercore/FileTransferEvent.h"
#include "xfercore/FileTransferEventHandler.h"

// The handler of one file transfer: holds who, where and which message the
// transfer is for, and turns each notice of the module into an FtInfo for
// the engine. Its context is set before the transfer starts and not changed
// afterwards, so the module's thread reads it without a lock.
class CSFTEvent : public xfercore::FileTransferEventHandler {
public:
    CSFTEvent() = default;
    ~CSFTEvent() override = default;

    void OnEvent(xfercore::FileTransferEvent* event) override;

    void SetFileName(const std::string& name) { fileName = name; }
    void SetFilePath(const std::string& path) { filePath = path; }
    void SetFromUid(const std::string& uid) { fromUid = uid; }
    void SetToUid(const std::string& uid) { toUid = uid; }
    void SetFromJid(const std::string& jid) { fromJid = jid; }
    void SetToJid(const std::string& jid) { toJid = jid; }
    void SetChatType(int type) { chatType = type; }
    void SetRoomIdAndMsgId(std::string room, std::string msg)
    {
        roomId = std::move(room);
        msgId = std::move(msg);
    }
    void GetRoomIdAndMsgId(std::string& room, std::string& msg) const
    {
        room = roomId;
        msg = msgId;
    }
    void SetSink(CSFTWork* work) { sink = work; }
    void SetDirection(int value) { direction = value; }
    void SetMsgType(int type) { msgType = type; }
    void SetOrgCode(const std::string& code) { orgCode = code; }
    void SetOrgName(const std::string& name) { orgName = name; }
    void SetMsgDate(const std::string& date) { msgDate = date; }
    void SetExtra(double oleDate) { msgTime = oleDate; }
    // A cancel asked for before the transfer was set reaches it here.
    void SetTransfer(xfercore::FileTransfer* t);

    // Stops the transfer; when none is set yet, the one set later.
    void CancelTransfer();

    // "date HH:MM" becomes "dateTHH:MM:00.000Z"; a text without a blank stays.
    static std::string NormalizeExpires(const std::string& expires);

private:
    std::string fileName;
    std::string filePath;
    std::string fromUid;
    std::string toUid;
    std::string fromJid;
    std::string toJid;
    int chatType = 2;
    std::string roomId;
    std::string msgId;
    CSFTWork* sink = nullptr;
    int direction = 0;
    int msgType = 33;
    std::string orgCode;
    std::string orgName;
    std::string msgDate;
    double msgTime = 0.0;
    std::mutex transferLock;
    xfercore::FileTransfer* transfer = nullptr;
    bool cancelAsked = false;
};
