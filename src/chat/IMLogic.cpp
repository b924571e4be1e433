/*
 * Drives the chat client and turns each request into one heap-allocated packet for it. Init
 * creates the client, SetAccount has to come before Connect or Logout has any effect, and Shutdown
 * deletes the client, after which requests return -1. Requests build their packet, mostly with a
 * fresh id and the account's own address, and pass it to send(), which hands it over or frees it.
 * Chat messages first go through envelope(), which wraps the content according to the record's
 * chat kind. Incoming events take the opposite path, through OnEvent to the sink.
 */
#include "chat/IMLogic.h"

#include "chat/Bulletin.h"
#include "chat/CIMAddFriend.h"
#include "chat/CIMAgreePeerUnsubscribe.h"
#include "chat/CIMAgreeSubscribe.h"
#include "chat/CIMCreateRoom.h"
#include "chat/CIMDeleteFriend.h"
#include "chat/CIMDisgreeSubscribe.h"
#include "chat/CIMGetRoomInfo.h"
#include "chat/CIMGetRoomMember.h"
#include "chat/CIMInviteSomeoneToChatRoom.h"
#include "chat/CIMPubsubToOther.h"
#include "chat/CIMQuitRoom.h"
#include "chat/CIMSendFile.h"
#include "chat/CIMSendFriendCard.h"
#include "chat/CIMSendOrgCard.h"
#include "chat/CIMSendOtherEmotion.h"
#include "chat/CIMSendPict.h"
#include "chat/CIMSendText.h"
#include "chat/CIMSendVoice.h"
#include "chat/CIMSetMySignatureOrHeadappear.h"
#include "chat/CIMSetRoomName.h"
#include "chat/CIMTellPeerMsgRead.h"
#include "chat/GroupChat.h"
#include "chat/SingleChat.h"
#include "chatcore/ChatNotices.h"
#include "chatcore/Jid.h"
#include "foundation/CSLogger.h"

namespace chatcore {

namespace {

// The packet of a message record in the envelope its chat kind names.
template <class Payload>
IMPack* envelope(const typename Payload::Record& record)
{
    // SendText with chatKind 1, for instance, builds a GroupChat<CIMSendText>, written as a
    // "groupchat" message to the record's toJid. Any kind outside 0 to 2 gives null, which send()
    // passes to the client unchanged.
    switch (record.chatKind) {
    case 0:
        return new SingleChat<Payload>(&record);
    case 1:
        return new GroupChat<Payload>(&record);
    case 2:
        return new Bulletin<Payload>(&record);
    default:
        return nullptr;
    }
}

// The chat library's notices go to the program's log with the rest.
void logChatNotice(const std::string& line)
{
    // Notices that come while there is no logger are dropped.
    if (logger)
        logger->Write("IM", line, 2);
}

}  // namespace

// Creates no client: until Init runs, requests fail with -1.
IMLogic::IMLogic() = default;

// The client is freed without calling any of its operations.
IMLogic::~IMLogic()
{
    // Deleting a null client does nothing, so an owner's earlier Shutdown and this one free it
    // once.
    Shutdown();
}

void IMLogic::Shutdown()
{
    delete client;
    // Nulling the pointer sends later requests down the -1 path instead of into a freed client.
    client = nullptr;
}

int IMLogic::Init(bool m)
{
    // Only stored here; the client gets it at the next Connect.
    mode = m;
    // Set before the client is created, so that notices raised during creation already reach the
    // log.
    SetNoticeSink(&logChatNotice);
    client = createIMClient();
    // Init forgets any earlier sink, so SetSink has to be called after it.
    sink = nullptr;
    return client ? client->Init() : -1;
}

void IMLogic::SetSink(CSIMExt* s)
{
    // The sink is borrowed and not deleted here. While it is null, events are still released but
    // reported to nobody.
    sink = s;
}

int IMLogic::SetAccount(const char* bareJid, const char* token, const char* resource)
{
    // Opens the way for Connect and Logout, whatever the client answers to the account itself.
    accountSet = true;
    return client ? client->SetAccount(bareJid, token, resource) : -1;
}

void IMLogic::Connect(const char* host, int port)
{
    if (!client || !accountSet)
        return;
    // Mode, server and handler go in before Connect, because events may arrive on the client's
    // thread as soon as it starts.
    client->SetMode(mode);
    client->SetServer(host, port);
    client->SetHandler(this);
    client->Connect();
}

void IMLogic::EnterRooms(const std::vector<std::string>& roomJids)
{
    if (client && !roomJids.empty())
        client->EnterRooms(roomJids);
}

int IMLogic::Logout()
{
    if (!client || !accountSet)
        return -1;
    // Undoes the mark that the ServerTime event sets at sign-in, before the connection goes down.
    client->SetLoggedIn(false);
    client->Disconnect();
    return 0;
}

void IMLogic::Reconnect()
{
    // Sets nothing again: the client is expected to hold the mode, server and handler of an
    // earlier Connect.
    if (client)
        client->Connect();
}

void IMLogic::SetServerTime(const char* serverTime, int tick)
{
    clock.SetServerTime(serverTime ? serverTime : "", tick);
}

void IMLogic::SetIdentity(const char* first, const char* second)
{
    // Both texts change under one lock, so a getter on another thread cannot copy a half-written
    // string.
    std::lock_guard<std::mutex> hold(identityLock);
    identity = first ? first : "";
    pubsubNode = second ? second : "";
}

std::string IMLogic::GetIdentity()
{
    // The copy is made while the lock is held; a reference would let the caller read outside it.
    std::lock_guard<std::mutex> hold(identityLock);
    return identity;
}

std::string IMLogic::GetPubsubNode()
{
    std::lock_guard<std::mutex> hold(identityLock);
    return pubsubNode;
}

int IMLogic::send(IMPack* pack)
{
    if (!client) {
        // Nobody to hand it to: it is still ours to free.
        if (pack)
            pack->Release();
        return -1;
    }
    // From here the packet is the client's; callers must not touch or release it.
    return client->Send(pack);
}

std::string IMLogic::newId()
{
    // Without a client the id is empty, but the packet built with it goes no further than send(),
    // which frees it.
    return client ? client->NewPacketId() : std::string();
}

std::string IMLogic::ownJid()
{
    return client ? client->GetJid() : std::string();
}

std::string IMLogic::personUid(const std::string& address)
{
    return jid::personUid(address, jid::domain(ownJid()));
}

std::string IMLogic::senderUid(const std::string& address)
{
    return jid::senderUid(address, jid::domain(ownJid()));
}

int IMLogic::SetMySignature(const std::string& id, const std::string& signature)
{
    // One packet class serves both changes: 0 marks the signature, 1 the picture. The id is the
    // caller's, not a new one.
    return send(new CIMSetMySignatureOrHeadappear(0, id.c_str(), signature.c_str()));
}

int IMLogic::SetMyHeadappear(const std::string& id, const std::string& pictureUrl)
{
    return send(new CIMSetMySignatureOrHeadappear(1, id.c_str(), pictureUrl.c_str()));
}

int IMLogic::PubsubMyStatus(const std::string& value)
{
    // Again 0 is the status and 1 the picture. The node is empty until SetIdentity has been
    // called.
    return send(new CIMPubsubToOther(0, newId().c_str(), GetPubsubNode().c_str(), value.c_str()));
}

int IMLogic::PubsubMyHeadappear(const std::string& value)
{
    return send(new CIMPubsubToOther(1, newId().c_str(), GetPubsubNode().c_str(), value.c_str()));
}

int IMLogic::AddFriend(const std::string& peerJid, const std::string& nick, const std::string& echo)
{
    // The temporary strings behind these c_str() pointers live until the whole statement ends, so
    // they outlast the constructor and send(), but no longer.
    return send(new CIMAddFriend(newId().c_str(), peerJid.c_str(), ownJid().c_str(), nick.c_str(), echo.c_str()));
}

int IMLogic::DeleteFriend(const std::string& peerJid)
{
    return send(new CIMDeleteFriend(newId().c_str(), peerJid.c_str(), ownJid().c_str()));
}

int IMLogic::AgreeSubscribe(const std::string& peerJid)
{
    return send(new CIMAgreeSubscribe(newId().c_str(), peerJid.c_str(), ownJid().c_str()));
}

int IMLogic::DisgreeSubscribe(const std::string& peerJid)
{
    return send(new CIMDisgreeSubscribe(newId().c_str(), peerJid.c_str(), ownJid().c_str()));
}

int IMLogic::AgreePeerUnsubscribe(const std::string& peerJid)
{
    return send(new CIMAgreePeerUnsubscribe(newId().c_str(), peerJid.c_str(), ownJid().c_str()));
}

int IMLogic::CreateRoom(CreateRoomInfo* info)
{
    auto* pack = new CIMCreateRoom();
    // A null info still sends a packet, with the values its constructor gave it.
    if (info)
        pack->SetInfo(*info);
    return send(pack);
}

int IMLogic::GetRoomInfo(const std::string& roomJid)
{
    return send(new CIMGetRoomInfo(newId().c_str(), roomJid.c_str()));
}

int IMLogic::GetRoomMember(const std::string& roomJid)
{
    return send(new CIMGetRoomMember(newId().c_str(), roomJid.c_str()));
}

int IMLogic::InviteSomeoneToChatRoom(int kind, const std::string& roomJid, const std::string& from,
                                     const std::string& inviteeJid, const std::string& source)
{
    return send(new CIMInviteSomeoneToChatRoom(kind, newId().c_str(), roomJid.c_str(), from.c_str(), inviteeJid.c_str(),
                                               source.c_str()));
}

int IMLogic::SetRoomName(const std::string& roomJid, const std::string& name)
{
    return send(new CIMSetRoomName(newId().c_str(), roomJid.c_str(), name.c_str()));
}

int IMLogic::QuitRoom(const std::string& roomJid, const std::string& memberJid)
{
    return send(new CIMQuitRoom(newId().c_str(), roomJid.c_str(), memberJid.c_str(), ownJid().c_str()));
}

int IMLogic::QuitRoom2(const std::string& roomJid, const std::string& memberJid)
{
    return QuitRoom(roomJid, memberJid);
}

int IMLogic::TellPeerMsgRead(const std::string& peerJid, const std::string& msgId)
{
    // Carries the id of the message that was read, not a new packet id.
    return send(new CIMTellPeerMsgRead(msgId.c_str(), ownJid().c_str(), peerJid.c_str()));
}

int IMLogic::SendText(TextMsgInfo& info)
{
    // No newId() here or in the requests below: the envelope writes the record's own msgId, so the
    // caller fills it in, along with chatKind.
    return send(envelope<CIMSendText>(info));
}
int IMLogic::SendPict(PictMsgInfo& info)
{
    return send(envelope<CIMSendPict>(info));
}
int IMLogic::SendVoice(VoiceMsgInfo& info)
{
    return send(envelope<CIMSendVoice>(info));
}
int IMLogic::SendOtherEmotion(EmotionMsgInfo& info)
{
    return send(envelope<CIMSendOtherEmotion>(info));
}
int IMLogic::SendFriendCard(FriendCardInfo& info)
{
    return send(envelope<CIMSendFriendCard>(info));
}
int IMLogic::SendOrgCard(OrgCardInfo& info)
{
    return send(envelope<CIMSendOrgCard>(info));
}
int IMLogic::SendFile(FileMsgInfo& info)
{
    return send(envelope<CIMSendFile>(info));
}

}  // namespace chatcore
