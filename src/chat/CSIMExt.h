#pragma once

#include <list>
#include <string>
#include <utility>

#include "chat/OrgChangeNotice.h"
#include "chat/PubsubItem.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserList.h"
#include "records/RosterInfo.h"
#include "records/UidAppearInfo.h"

// The engine's sink for chat events. The adapter calls it on the chat
// client's thread, once per event; records passed by pointer or reference
// live for the length of the call, texts are copies. Texts arrive in the
// local code page except where the adapter's rules keep UTF-8.
class CSIMExt {
public:
    virtual void OnRecvImEndStream() = 0;
    virtual void OnConnectImResult(int result) = 0;
    virtual void SetAppearReady() = 0;
    virtual void GetFullJid(std::string& jid) = 0;
    virtual bool Log(const std::string& tag, const std::string& text, int level, bool convert) = 0;
    virtual void GetToken(std::string& token, std::string& expires) = 0;
    virtual void SetOffline(bool offline) = 0;
    // Server time in milliseconds since 1970 (decimal text) and the tick count
    // at which it was received.
    virtual void OnServerTime(std::string serverTime, int tick) = 0;
    virtual void OnAuthResult(bool ok) = 0;
    virtual void OnTimeOut() = 0;
    virtual void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text) = 0;
    virtual void OnRecvSubscribed(std::string from, std::string to) = 0;
    virtual void OnRecvUnsubscribe(std::string from, std::string to) = 0;
    virtual void OnRecvUnsubscribed(std::string from, std::string to) = 0;
    virtual void OnRecvSingleChat(const MsgInfo& msg) = 0;
    virtual void OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId) = 0;
    virtual void OnRecvRoomChatBack(std::string roomJid, std::string ackId) = 0;
    virtual void OnRecvRoomChat(const MsgInfo& msg) = 0;
    virtual void OnRecvPubsub(PubsubItem& item) = 0;
    virtual void OnOrgChanged(OrgChangeNotice& notice) = 0;
    virtual void OnRecvBulletin(MsgInfo& msg) = 0;
    virtual void OnRecvOrgInvite(MsgInfo& msg) = 0;
    virtual void Reserved22(int value) = 0;
    virtual void OnReservedText(std::string text) = 0;
    virtual void OnRecvRoster(std::list<RosterInfo> roster) = 0;
    // Named profile fields of the own card, in the order received.
    virtual void OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields) = 0;
    virtual bool OnRosterPush(RosterInfo item) = 0;
    virtual void Reserved27(int value) = 0;
    virtual void OnRecvRoomMembers(RoomUserList* members) = 0;
    // The own join of a room is complete; the other members present then
    // (state "1"), whose entries the join did not tell.
    virtual void OnRoomJoined(RoomUserList* present) = 0;
    // The room made these people members while they are not present in it.
    virtual void OnRoomMembersAdded(RoomUserList* added) = 0;
    virtual void OnRoomJid(RoomInfo* room) = 0;
    virtual void Reserved30(std::string first, std::string second) = 0;
    virtual void OnSomeoneEnterRoom(RoomInfo* room) = 0;
    virtual void Reserved32(std::string text) = 0;
    virtual void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items) = 0;
    virtual void OnRecvRosterAppear(std::list<UidAppearInfo> items) = 0;
    virtual void OnAppearNotify(int code, std::string key) = 0;
    virtual void SetRosterVersion(int value, std::string text, std::string version) = 0;
    virtual void OnSetMyInfoResult(int result, std::string packetId) = 0;
    virtual void AddSentMsg(MsgInfo* msg) = 0;
    virtual void GetSentMsg(std::string msgid, MsgInfo* out) = 0;
    virtual void OnRoomDesc(MsgInfo* msg) = 0;
    virtual void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid) = 0;
    virtual void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                                    std::string actorJid, std::string memberJid) = 0;
    virtual void Reserved43(std::string first, std::string second, int value) = 0;
    virtual void Reserved44(std::string first, std::string second) = 0;
    virtual void Reserved45(std::string text) = 0;
    virtual void RemoteLogin() = 0;
    virtual void OnNetError(int code, std::string text) = 0;
    virtual void MultiDeviceUpdatePswd() = 0;
    virtual void OnRecvPeerRead(MsgInfo* receipt) = 0;
    // An own message came back undelivered (the server or its receiver sent
    // it back as an error): the bare JID it went to and its id. Told at once,
    // so the message need not wait for its send time-out.
    virtual void OnSendFailed(std::string toJid, std::string msgid) = 0;

protected:
    ~CSIMExt() = default;
};
