/*
 * Declares a test sink that takes both the chat callbacks and the file transfer callbacks and
 * keeps them in a single ordered list of SinkCall records. One record type serves every callback:
 * op says which one it was, and the callback decides which of the other fields carry data. A test
 * usually lets the code under test run, then reads Calls(), or sets a hook to act at the moment of
 * a call. The private add() is the one way into the list.
 */
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "chat/CSFTWork.h"
#include "chat/CSIMExt.h"

namespace lumo::testing {

// One call on the engine's sinks, with copies of everything passed.
struct SinkCall {
    // The callback's own name, spelt as in the class below, such as "OnNetError". Tests compare
    // against it, so renaming a callback means changing its literal too.
    std::string op;
    // String arguments in the order they were passed, leaving out arguments of other types.
    std::vector<std::string> texts;
    // Integer arguments in order, with a bool stored as 1 or 0. OnAuthResult(true) gives {1}.
    std::vector<long long> numbers;
    // Set by the callbacks that take a MsgInfo. A default value here can also mean that a null
    // pointer was passed.
    MsgInfo msg;
    RoomInfo room;
    RoomUserList members;
    PubsubItem pubsub;
    OrgChangeNotice notice;
    // Holds the whole roster for OnRecvRoster and exactly one entry for OnRosterPush.
    std::list<RosterInfo> roster;
    FtInfo ft;
};

// Stands in for the engine: records each sink call. A hook, when set, runs
// inside every call (after it is recorded), as engine code would.
class RecordingSink : public CSIMExt, public CSFTWork {
public:
    // A copy taken under the lock; later calls do not show up in it.
    std::vector<SinkCall> Calls() const;
    void Clear();
    // Replaces the earlier hook; there is one at a time. It runs on the thread that made the call,
    // and that callback does not return until the hook has.
    void SetHook(std::function<void(const SinkCall&)> hook);

    void OnRecvImEndStream() override;
    void OnConnectImResult(int result) override;
    void SetAppearReady() override;
    void GetFullJid(std::string& jid) override;
    bool Log(const std::string& tag, const std::string& text, int level, bool convert) override;
    void GetToken(std::string& token, std::string& expires) override;
    void SetOffline(bool offline) override;
    void OnServerTime(std::string serverTime, int tick) override;
    void OnAuthResult(bool ok) override;
    void OnTimeOut() override;
    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text) override;
    void OnRecvSubscribed(std::string from, std::string to) override;
    void OnRecvUnsubscribe(std::string from, std::string to) override;
    void OnRecvUnsubscribed(std::string from, std::string to) override;
    void OnRecvSingleChat(const MsgInfo& msg) override;
    void OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId) override;
    void OnRecvRoomChatBack(std::string roomJid, std::string ackId) override;
    void OnRecvRoomChat(const MsgInfo& msg) override;
    void OnRecvPubsub(PubsubItem& item) override;
    void OnOrgChanged(OrgChangeNotice& notice) override;
    void OnRecvBulletin(MsgInfo& msg) override;
    void OnRecvOrgInvite(MsgInfo& msg) override;
    void Reserved22(int value) override;
    void OnReservedText(std::string text) override;
    void OnRecvRoster(std::list<RosterInfo> roster) override;
    void OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields) override;
    bool OnRosterPush(RosterInfo item) override;
    void Reserved27(int value) override;
    void OnRecvRoomMembers(RoomUserList* members) override;
    void OnRoomJoined(RoomUserList* present) override;
    void OnRoomMembersAdded(RoomUserList* added) override;
    void OnRoomJid(RoomInfo* room) override;
    void Reserved30(std::string first, std::string second) override;
    void OnSomeoneEnterRoom(RoomInfo* room) override;
    void Reserved32(std::string text) override;
    void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items) override;
    void OnRecvRosterAppear(std::list<UidAppearInfo> items) override;
    void OnAppearNotify(int code, std::string key) override;
    void SetRosterVersion(int value, std::string text, std::string version) override;
    void OnSetMyInfoResult(int result, std::string packetId) override;
    void AddSentMsg(MsgInfo* msg) override;
    void GetSentMsg(std::string msgid, MsgInfo* out) override;
    void OnRoomDesc(MsgInfo* msg) override;
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid) override;
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid) override;
    void Reserved43(std::string first, std::string second, int value) override;
    void Reserved44(std::string first, std::string second) override;
    void Reserved45(std::string text) override;
    void RemoteLogin() override;
    void OnNetError(int code, std::string text) override;
    void MultiDeviceUpdatePswd() override;
    void OnRecvPeerRead(MsgInfo* receipt) override;
    void OnSendFailed(std::string toJid, std::string msgid) override;

    void OnFileTransferEvent(FtInfo& info) override;
    void OnFileTransferLog(const std::string& tag, const std::string& text, int level) override;

private:
    // Must be called without m_lock held, since it takes the lock itself.
    void add(SinkCall call);

    // Guards both m_calls and m_hook; mutable so that the const Calls() can lock it.
    mutable std::mutex m_lock;
    std::vector<SinkCall> m_calls;
    std::function<void(const SinkCall&)> m_hook;
};

}  // namespace lumo::testing
