#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "chat/CSIMExt.h"
#include "chat/CreateRoomInfo.h"
#include "chat/EmotionMsgInfo.h"
#include "chat/FileMsgInfo.h"
#include "chat/FriendCardInfo.h"
#include "chat/OrgCardInfo.h"
#include "chat/PictMsgInfo.h"
#include "chat/TextMsgInfo.h"
#include "chat/VoiceMsgInfo.h"
#include "chatcore/IMClient.h"
#include "foundation/CSServerClock.h"

namespace chatcore {

// The engine's one way to the chat client: creates and drives it, turns each
// request into one packet for it, and turns each of its events into one call
// on the engine's sink. Requests may come from any thread; events arrive on
// the client's thread.
class IMLogic : public IMEventHandler {
public:
    IMLogic();
    ~IMLogic() override;

    // Ends the chat client and its thread; afterwards no event reaches the
    // sink and every request fails. The owner calls it before the members
    // the sink hands events to are destroyed.
    void Shutdown();
    IMLogic(const IMLogic&) = delete;
    IMLogic& operator=(const IMLogic&) = delete;

    // Connection
    int Init(bool mode);
    void SetSink(CSIMExt* sink);
    int SetAccount(const char* bareJid, const char* token, const char* resource);
    void Connect(const char* host, int port);
    int Logout();
    void Reconnect();
    void SetServerTime(const char* serverTime, int tick);
    void SetIdentity(const char* identity, const char* pubsubNode);

    // Requests: each sends one packet and returns the client's Send result.
    int SetMySignature(const std::string& id, const std::string& signature);
    int SetMyHeadappear(const std::string& id, const std::string& pictureUrl);
    int PubsubMyStatus(const std::string& value);
    int PubsubMyHeadappear(const std::string& value);
    int AddFriend(const std::string& peerJid, const std::string& nick, const std::string& echo);
    int DeleteFriend(const std::string& peerJid);
    int AgreeSubscribe(const std::string& peerJid);
    int DisgreeSubscribe(const std::string& peerJid);
    int AgreePeerUnsubscribe(const std::string& peerJid);
    int CreateRoom(CreateRoomInfo* info);
    int GetRoomInfo(const std::string& roomJid);
    int GetRoomMember(const std::string& roomJid);
    int InviteSomeoneToChatRoom(int kind, const std::string& roomJid, const std::string& from,
                                const std::string& inviteeJid, const std::string& source);
    int SetRoomName(const std::string& roomJid, const std::string& name);
    int QuitRoom(const std::string& roomJid, const std::string& memberJid);
    int QuitRoom2(const std::string& roomJid, const std::string& memberJid);
    // The account's rooms (bare JIDs), joined once signed in.
    void EnterRooms(const std::vector<std::string>& roomJids);
    int TellPeerMsgRead(const std::string& peerJid, const std::string& msgId);

    // Messages: the record's chat kind picks the envelope (0 one-to-one,
    // 1 room, 2 bulletin); any other kind sends a null packet.
    int SendText(TextMsgInfo& info);
    int SendPict(PictMsgInfo& info);
    int SendVoice(VoiceMsgInfo& info);
    int SendOtherEmotion(EmotionMsgInfo& info);
    int SendFriendCard(FriendCardInfo& info);
    int SendOrgCard(OrgCardInfo& info);
    int SendFile(FileMsgInfo& info);

    // Events of the client (its thread).
    void OnEvent(IMEvent* event) override;

    // The clock set from the server's time at sign-in.
    CSServerClock& GetClock() { return clock; }
    std::string GetIdentity();
    std::string GetPubsubNode();

private:
    int send(IMPack* pack);
    std::string newId();
    std::string ownJid();
    // The person an address names on the user's chat domain (jid::personUid,
    // jid::senderUid): empty for nobody.
    std::string personUid(const std::string& address);
    std::string senderUid(const std::string& address);
    void dispatchConnection(IMEvent* event);
    void dispatchPresence(IMEvent* event);
    void dispatchMessage(IMEvent* event);
    // The message kinds other than chat messages, one each: false, the
    // event kept, when the payload is not what the kind carries.
    bool onOrgChanged(IMEvent* event);
    bool onRoomEntry(IMEvent* event);
    bool onMemberEntered(IMEvent* event);
    bool onMemberLeft(IMEvent* event);
    bool onOrgInvite(IMEvent* event);
    bool onPublished(IMEvent* event);
    bool onAuthRevoked(IMEvent* event);
    bool onRoomAddress(IMEvent* event);
    bool onRoomMembers(IMEvent* event);
    bool onRoomJoined(IMEvent* event);
    bool onMemberAdded(IMEvent* event);
    bool onRoomRenamed(IMEvent* event);
    bool onReceipt(IMEvent* event);
    bool onSendFailed(IMEvent* event);
    bool onPeerRead(IMEvent* event);
    void dispatchChatMessage(IMEvent* event, const MessagePayload& payload);
    // An address of the room service, a room's or an occupant's.
    bool fromRoomService(const std::string& from);
    void convert(std::string& text) const;

    bool mode = false;
    CSIMExt* sink = nullptr;
    IMClient* client = nullptr;
    CSServerClock clock;
    std::mutex identityLock;  // identity texts are set on the client's thread, read on others
    std::string identity;
    std::string pubsubNode;
    std::atomic<bool> accountSet{false};
    int utf8Page = 65001;  // code page of "UTF8", looked up at each event
};

}  // namespace chatcore
