#pragma once

#include <list>
#include <optional>
#include <string>
#include <utility>

#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"

#include "records/MsgInfo.h"
#include "records/OperationAnswer.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/SendAnswer.h"
#include "store/MsgFileRow.h"

class CSLMWork;

// The engine entries the chat windows call. The process uses the engine
// itself (EngineChat); a test may put a recording one in its place. Every
// entry returns at once: the engine queues the work and reports by events.
class ChatEngine {
public:
    virtual ~ChatEngine() = default;

    // One-to-one sends; the engine fills the new message id and the send
    // time (an OLE date). kSendQueued when the message was queued, else
    // why it was not.
    virtual SendAnswer SendSingleText(std::string& msgid, double& oleTime, const std::string& to,
                                      const std::string& body) = 0;
    virtual SendAnswer SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to,
                                         const std::string& name) = 0;
    virtual SendAnswer SendSinglePict(std::string& msgid, double& oleTime, const std::string& to,
                                      const std::string& path) = 0;
    virtual SendAnswer SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                          const std::string& bytes) = 0;

    // History: a page of a conversation, newest first, and its message count.
    virtual bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                                int& total) = 0;
    // Messages of the conversation not read yet.
    virtual int UnreadCount(const std::string& roomid) = 0;
    // Every stored conversation, for the message manager.
    virtual bool GetSessionList(std::list<RoomInfo>& out) = 0;
    virtual bool FillContactInfo(const std::string& uid, RoomUserInfo& out) = 0;
    // The name the user knows for the uid (his own, a friend's, a colleague's,
    // the directory's), asked without waiting; empty while nobody is known,
    // the directory then asked, its name told later (CMsgPersonNamed).
    virtual std::string KnownName(const std::string& uid) = 0;
    // The name the person of the uid is shown under everywhere: KnownName,
    // else his number; never a nick he wrote. Asked without waiting.
    virtual std::string ShownName(const std::string& uid) = 0;
    virtual bool MarkSessionRead(const std::string& roomid) = 0;
    // The state of a received picture's or voice clip's file as its bubble
    // shows it (none for a message without one, and for the user's own
    // picture without its file), read from the store; a failed picture is
    // asked for again (CMsgMsgFile tells).
    virtual std::optional<MsgFileState> ShownMsgFile(const MsgInfo& msg) = 0;
    // The user opens a received picture: its file asked for whole, before
    // everybody's waiting files (CMsgMsgFile and CMsgViewBigPict tell).
    virtual void OpenPicture(const std::string& msgid) = 0;
    // The user double-clicks a received voice clip: its file asked for
    // again while it is missing (CMsgMsgFile tells).
    virtual void FetchVoice(const std::string& msgid) = 0;
    virtual void PostPeerRead(const std::string& uid) = 0;
    virtual void RemovePeerRead(const std::string& uid) = 0;
    virtual std::string FormatOleTime(double oleTime) = 0;

    // Files. `chatKind` 2 one-to-one, 3 room, 5 bulletin.
    virtual SendAnswer SendFile(int chatKind, const std::string& to, const std::string& conversation,
                                const std::string& path, std::string& msgid, std::string& text, double& oleTime) = 0;
    virtual OperationAnswer RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                                     const std::string& serverAddress, const std::string& transferId,
                                     const std::string& fileName) = 0;
    virtual OperationAnswer RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                                       const std::string& serverAddress, const std::string& transferId,
                                       const std::string& path) = 0;
    virtual OperationAnswer CancelSendFile(const std::string& msgid) = 0;
    virtual OperationAnswer CancelRecvFile(const std::string& msgid) = 0;
    virtual OperationAnswer RemoveFileTransfer(const std::string& msgid) = 0;
    // The folder accepted files go to: the user's, else the account's own.
    virtual std::string DefaultReceiveFolder() = 0;
    // Writes a screenshot's PNG bytes to a new file of the user's screenshot
    // folder; its path, or empty when it could not be written.
    virtual std::string GetNewCutPictPath(const std::string& bytes) = 0;

    // Room sends, to the room id and the room's address (roomsrv).
    virtual SendAnswer SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid,
                                    const std::string& roomsrv, const std::string& body) = 0;
    virtual SendAnswer SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                                       const std::string& roomsrv, const std::string& name) = 0;
    virtual SendAnswer SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid,
                                    const std::string& roomsrv, const std::string& path) = 0;
    virtual SendAnswer SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                        const std::string& roomsrv, const std::string& bytes) = 0;
    // Room operations; 0 when queued, 1 while offline.
    virtual OperationAnswer InviteRosterToRoom(const std::string& roomsrv, const std::string& jid,
                                               const std::string& text) = 0;
    virtual OperationAnswer InviteGroupToRoom(const std::string& roomsrv, const std::string& uid,
                                              const std::string& text) = 0;
    virtual OperationAnswer RemoveRoomMember(const std::string& roomsrv, const std::string& jid) = 0;
    virtual OperationAnswer ExitRoom(const std::string& roomsrv, const std::string& ownJid) = 0;
    // A new room with its members; false while offline (the record is then
    // left without id and address).
    virtual bool CreateRoom(RoomInfo& room, std::list<std::string> friends, std::list<std::string> members,
                            std::list<std::pair<std::string, std::string>> outside) = 0;
    // The stored conversation of an id.
    virtual bool GetRoomInfo(const std::string& roomid, RoomInfo& out) = 0;
    // The room's stored members in full-pinyin order.
    virtual bool GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out) = 0;
    virtual bool GetOrgMembers(unsigned orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited) = 0;
    virtual bool GetOrgInfo(unsigned orgid, CmsOrgInfo& out) = 0;
    // 0 when the uid is no friend.
    virtual int GetFriendState(const std::string& uid) = 0;
    // The session list's short time of a message date.
    virtual std::string GetDisplayTime(const std::string& stamp) = 0;

    // Bulletins of an organisation (id text and name); 0 when queued, 1
    // while offline.
    virtual SendAnswer SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                        const std::string& orgName, const std::string& body) = 0;
    virtual SendAnswer SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                           const std::string& orgName, const std::string& name) = 0;
    virtual SendAnswer SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                        const std::string& orgName, const std::string& path) = 0;
    virtual SendAnswer SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                            const std::string& orgName, const std::string& bytes) = 0;
    virtual bool MakeBulletinRoomId(const std::string& orgid, std::string& roomid) = 0;
    virtual SendAnswer ClearBulletinUnread(const std::string& orgid, const std::string& orgName) = 0;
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

    SendAnswer SendSingleText(std::string& msgid, double& oleTime, const std::string& to,
                              const std::string& body) override;
    SendAnswer SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to,
                                 const std::string& name) override;
    SendAnswer SendSinglePict(std::string& msgid, double& oleTime, const std::string& to,
                              const std::string& path) override;
    SendAnswer SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                  const std::string& bytes) override;
    bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                        int& total) override;
    int UnreadCount(const std::string& roomid) override;
    bool GetSessionList(std::list<RoomInfo>& out) override;
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override;
    std::string KnownName(const std::string& uid) override;
    std::string ShownName(const std::string& uid) override;
    bool MarkSessionRead(const std::string& roomid) override;
    std::optional<MsgFileState> ShownMsgFile(const MsgInfo& msg) override;
    void OpenPicture(const std::string& msgid) override;
    void FetchVoice(const std::string& msgid) override;
    void PostPeerRead(const std::string& uid) override;
    void RemovePeerRead(const std::string& uid) override;
    std::string FormatOleTime(double oleTime) override;
    SendAnswer SendFile(int chatKind, const std::string& to, const std::string& conversation, const std::string& path,
                        std::string& msgid, std::string& text, double& oleTime) override;
    OperationAnswer RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                             const std::string& serverAddress, const std::string& transferId,
                             const std::string& fileName) override;
    OperationAnswer RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                               const std::string& serverAddress, const std::string& transferId,
                               const std::string& path) override;
    OperationAnswer CancelSendFile(const std::string& msgid) override;
    OperationAnswer CancelRecvFile(const std::string& msgid) override;
    OperationAnswer RemoveFileTransfer(const std::string& msgid) override;
    std::string DefaultReceiveFolder() override;
    std::string GetNewCutPictPath(const std::string& bytes) override;

    SendAnswer SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomsrv,
                            const std::string& body) override;
    SendAnswer SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                               const std::string& roomsrv, const std::string& name) override;
    SendAnswer SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomsrv,
                            const std::string& path) override;
    SendAnswer SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                const std::string& roomsrv, const std::string& bytes) override;
    OperationAnswer InviteRosterToRoom(const std::string& roomsrv, const std::string& jid,
                                       const std::string& text) override;
    OperationAnswer InviteGroupToRoom(const std::string& roomsrv, const std::string& uid,
                                      const std::string& text) override;
    OperationAnswer RemoveRoomMember(const std::string& roomsrv, const std::string& jid) override;
    OperationAnswer ExitRoom(const std::string& roomsrv, const std::string& ownJid) override;
    bool CreateRoom(RoomInfo& room, std::list<std::string> friends, std::list<std::string> members,
                    std::list<std::pair<std::string, std::string>> outside) override;
    bool GetRoomInfo(const std::string& roomid, RoomInfo& out) override;
    bool GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out) override;
    bool GetOrgMembers(unsigned orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited) override;
    bool GetOrgInfo(unsigned orgid, CmsOrgInfo& out) override;
    int GetFriendState(const std::string& uid) override;
    std::string GetDisplayTime(const std::string& stamp) override;

    SendAnswer SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& body) override;
    SendAnswer SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                   const std::string& orgName, const std::string& name) override;
    SendAnswer SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& path) override;
    SendAnswer SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                    const std::string& orgName, const std::string& bytes) override;
    bool MakeBulletinRoomId(const std::string& orgid, std::string& roomid) override;
    SendAnswer ClearBulletinUnread(const std::string& orgid, const std::string& orgName) override;

private:
    // The folder the user chose in the settings; empty when none.
    std::string UserReceiveFolder();

    CSLMWork* engine;
};
