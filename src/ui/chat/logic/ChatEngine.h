#pragma once

#include <list>
#include <string>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"

class CSLMWork;

// The engine entries the chat windows call. The process uses the engine
// itself (EngineChat); a test may put a recording one in its place. Every
// entry returns at once: the engine queues the work and reports by events.
class ChatEngine {
public:
    virtual ~ChatEngine() = default;

    // One-to-one sends; the engine fills the new message id and the send
    // time (an OLE date). 0 when the message was queued.
    virtual int SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body) = 0;
    virtual int SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to,
                                  const std::string& name) = 0;
    virtual int SendSinglePict(std::string& msgid, double& oleTime, const std::string& to, const std::string& path) = 0;
    virtual int SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                   const std::string& bytes) = 0;

    // History: a page of a conversation, newest first, and its message count.
    virtual bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                                int& total) = 0;
    // Messages of the conversation not read yet.
    virtual int UnreadCount(const std::string& roomid) = 0;
    // Every stored conversation, for the message manager.
    virtual bool GetSessionList(std::list<RoomInfo>& out) = 0;
    virtual bool FillContactInfo(const std::string& uid, RoomUserInfo& out) = 0;
    virtual bool MarkSessionRead(const std::string& roomid) = 0;
    virtual void PostPeerRead(const std::string& uid) = 0;
    virtual void RemovePeerRead(const std::string& uid) = 0;
    virtual std::string FormatOleTime(double oleTime) = 0;

    // Files. `chatKind` 2 one-to-one, 3 room, 5 bulletin.
    virtual int SendFile(int chatKind, const std::string& to, const std::string& conversation, const std::string& path,
                         std::string& msgid, std::string& text, double& oleTime) = 0;
    virtual int RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                         const std::string& serverAddress, const std::string& transferId,
                         const std::string& fileName) = 0;
    virtual int RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                           const std::string& serverAddress, const std::string& transferId,
                           const std::string& path) = 0;
    virtual int CancelSendFile(const std::string& msgid) = 0;
    virtual int CancelRecvFile(const std::string& msgid) = 0;
    virtual int RemoveFileTransfer(const std::string& msgid) = 0;
    // The folder accepted files go to: the user's, else the account's own.
    virtual std::string DefaultReceiveFolder() = 0;
    // Writes a screenshot's PNG bytes to a new file of the user's screenshot
    // folder; its path, or empty when it could not be written.
    virtual std::string GetNewCutPictPath(const std::string& bytes) = 0;
};

// The engine behind the chat windows: the one set by setChatEngine, else the
// process's engine.
ChatEngine* chatEngine();
// Not owned; null returns to the process's engine.
void setChatEngine(ChatEngine* engine);

// The chat entries over the work engine.
class EngineChat : public ChatEngine {
public:
    explicit EngineChat(CSLMWork* engine);

    int SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body) override;
    int SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to, const std::string& name) override;
    int SendSinglePict(std::string& msgid, double& oleTime, const std::string& to, const std::string& path) override;
    int SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                           const std::string& bytes) override;
    bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                        int& total) override;
    int UnreadCount(const std::string& roomid) override;
    bool GetSessionList(std::list<RoomInfo>& out) override;
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override;
    bool MarkSessionRead(const std::string& roomid) override;
    void PostPeerRead(const std::string& uid) override;
    void RemovePeerRead(const std::string& uid) override;
    std::string FormatOleTime(double oleTime) override;
    int SendFile(int chatKind, const std::string& to, const std::string& conversation, const std::string& path,
                 std::string& msgid, std::string& text, double& oleTime) override;
    int RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                 const std::string& serverAddress, const std::string& transferId, const std::string& fileName) override;
    int RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                   const std::string& serverAddress, const std::string& transferId, const std::string& path) override;
    int CancelSendFile(const std::string& msgid) override;
    int CancelRecvFile(const std::string& msgid) override;
    int RemoveFileTransfer(const std::string& msgid) override;
    std::string DefaultReceiveFolder() override;
    std::string GetNewCutPictPath(const std::string& bytes) override;

private:
    // The folder the user chose in the settings; empty when none.
    std::string UserReceiveFolder();

    CSLMWork* engine;
};
