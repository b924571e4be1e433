/*
 * Turns each callback into a SinkCall and appends it to one list, so that a test can check which
 * calls came, in what order and with what values. A callback builds its record with make() or
 * withMsg(), fills in a struct or list field where its arguments need one, and hands it to add().
 * There the record is stored under m_lock, and the hook runs on the calling thread once the lock
 * is released. Calls(), Clear() and SetHook() take the same lock, so they can be used while
 * callbacks arrive on other threads.
 */
#include "chat/RecordingSink.h"

namespace lumo::testing {

namespace {

// Sets only the name, texts and numbers. The struct and list fields keep their defaults unless the
// callback fills them afterwards.
SinkCall make(const char* op, std::vector<std::string> texts = {}, std::vector<long long> numbers = {})
{
    SinkCall c;
    c.op = op;
    c.texts = std::move(texts);
    c.numbers = std::move(numbers);
    return c;
}

SinkCall withMsg(const char* op, const MsgInfo& msg)
{
    SinkCall c = make(op);
    c.msg = msg;
    return c;
}

}  // namespace

// The list gets a copy and the hook gets this function's own record. A reference into m_calls
// would dangle if the hook cleared the list or caused another callback that made the vector grow.
void RecordingSink::add(SinkCall call)
{
    // The hook is copied under the lock but run outside it. std::mutex is not recursive, so a hook
    // that used Calls(), SetHook() or another callback would otherwise block on itself. A hook
    // being replaced at that moment may still run for this call.
    std::function<void(const SinkCall&)> hook;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
        hook = m_hook;
    }
    if (hook)
        hook(call);
}

// Returns a snapshot by value, so the caller can walk it while further calls are recorded.
std::vector<SinkCall> RecordingSink::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

// Drops the records only; the hook stays set.
void RecordingSink::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

// An empty function switches the hook off, because add() tests it before calling.
void RecordingSink::SetHook(std::function<void(const SinkCall&)> hook)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_hook = std::move(hook);
}

void RecordingSink::OnRecvImEndStream()
{
    add(make("OnRecvImEndStream"));
}
void RecordingSink::OnConnectImResult(int result)
{
    add(make("OnConnectImResult", {}, {result}));
}
void RecordingSink::SetAppearReady()
{
    add(make("SetAppearReady"));
}
// The caller gets an empty jid, whatever its string held before.
void RecordingSink::GetFullJid(std::string& jid)
{
    jid.clear();
    add(make("GetFullJid"));
}
// The flag becomes the second number, so level 2 with convert set is recorded as numbers {2, 1}.
// The result is true for every call.
bool RecordingSink::Log(const std::string& tag, const std::string& text, int level, bool convert)
{
    add(make("Log", {tag, text}, {level, convert ? 1 : 0}));
    return true;
}
// Both outputs are emptied before the call is recorded, so the caller ends up with no token and no
// expiry.
void RecordingSink::GetToken(std::string& token, std::string& expires)
{
    token.clear();
    expires.clear();
    add(make("GetToken"));
}
void RecordingSink::SetOffline(bool offline)
{
    add(make("SetOffline", {}, {offline ? 1 : 0}));
}
void RecordingSink::OnServerTime(std::string t, int tick)
{
    add(make("OnServerTime", {t}, {tick}));
}
void RecordingSink::OnAuthResult(bool ok)
{
    add(make("OnAuthResult", {}, {ok ? 1 : 0}));
}
void RecordingSink::OnTimeOut()
{
    add(make("OnTimeOut"));
}
void RecordingSink::OnRecvSubscribe(std::string f, std::string t, std::string n, std::string x)
{
    add(make("OnRecvSubscribe", {f, t, n, x}));
}
void RecordingSink::OnRecvSubscribed(std::string f, std::string t)
{
    add(make("OnRecvSubscribed", {f, t}));
}
void RecordingSink::OnRecvUnsubscribe(std::string f, std::string t)
{
    add(make("OnRecvUnsubscribe", {f, t}));
}
void RecordingSink::OnRecvUnsubscribed(std::string f, std::string t)
{
    add(make("OnRecvUnsubscribed", {f, t}));
}
void RecordingSink::OnRecvSingleChat(const MsgInfo& msg)
{
    add(withMsg("OnRecvSingleChat", msg));
}
void RecordingSink::OnRecvSingleChatBack(std::string j, std::string u, std::string a)
{
    add(make("OnRecvSingleChatBack", {j, u, a}));
}
void RecordingSink::OnRecvRoomChatBack(std::string j, std::string a)
{
    add(make("OnRecvRoomChatBack", {j, a}));
}
void RecordingSink::OnRecvRoomChat(const MsgInfo& msg)
{
    add(withMsg("OnRecvRoomChat", msg));
}
// The record holds the item as it stood on entry, and nothing is written back through the
// reference.
void RecordingSink::OnRecvPubsub(PubsubItem& item)
{
    SinkCall c = make("OnRecvPubsub");
    c.pubsub = item;
    add(c);
}
void RecordingSink::OnOrgChanged(OrgChangeNotice& notice)
{
    SinkCall c = make("OnOrgChanged");
    c.notice = notice;
    add(c);
}
void RecordingSink::OnRecvBulletin(MsgInfo& msg)
{
    add(withMsg("OnRecvBulletin", msg));
}
void RecordingSink::OnRecvOrgInvite(MsgInfo& msg)
{
    add(withMsg("OnRecvOrgInvite", msg));
}
void RecordingSink::Reserved22(int v)
{
    add(make("Reserved22", {}, {v}));
}
void RecordingSink::OnReservedText(std::string t)
{
    add(make("OnReservedText", {t}));
}
void RecordingSink::OnRecvRoster(std::list<RosterInfo> roster)
{
    SinkCall c = make("OnRecvRoster");
    c.roster = roster;
    add(c);
}
// Only the fact of the call is kept, not the fields.
void RecordingSink::OnRecvSelfVcard(std::list<std::pair<std::string, std::string>>)
{
    add(make("OnRecvSelfVcard"));
}
// Stored as a roster of one entry, so a test reads a push from the same field as a whole roster.
// The answer is true each time.
bool RecordingSink::OnRosterPush(RosterInfo item)
{
    SinkCall c = make("OnRosterPush");
    c.roster.push_back(item);
    add(c);
    return true;
}
void RecordingSink::Reserved27(int v)
{
    add(make("Reserved27", {}, {v}));
}
// A null list still gives a record, with members left at its default. Such a call therefore looks
// the same as one that passed a default list.
void RecordingSink::OnRecvRoomMembers(RoomUserList* members)
{
    SinkCall c = make("OnRecvRoomMembers");
    if (members)
        c.members = *members;
    add(c);
}
void RecordingSink::OnRoomJoined(RoomUserList* present)
{
    SinkCall c = make("OnRoomJoined");
    if (present)
        c.members = *present;
    add(c);
}
void RecordingSink::OnRoomMembersAdded(RoomUserList* added)
{
    SinkCall c = make("OnRoomMembersAdded");
    if (added)
        c.members = *added;
    add(c);
}
void RecordingSink::OnRoomJid(RoomInfo* room)
{
    SinkCall c = make("OnRoomJid");
    if (room)
        c.room = *room;
    add(c);
}
void RecordingSink::Reserved30(std::string a, std::string b)
{
    add(make("Reserved30", {a, b}));
}
void RecordingSink::OnSomeoneEnterRoom(RoomInfo* room)
{
    SinkCall c = make("OnSomeoneEnterRoom");
    if (room)
        c.room = *room;
    add(c);
}
void RecordingSink::Reserved32(std::string t)
{
    add(make("Reserved32", {t}));
}
// The key is kept as texts[0]; the list of items is not recorded.
void RecordingSink::OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo>)
{
    add(make("OnRecvUidAppearBatch", {key}));
}
void RecordingSink::OnRecvRosterAppear(std::list<UidAppearInfo>)
{
    add(make("OnRecvRosterAppear"));
}
// Texts and numbers are separate lists, so the order of the arguments is lost: the key is texts[0]
// and the code is numbers[0].
void RecordingSink::OnAppearNotify(int code, std::string key)
{
    add(make("OnAppearNotify", {key}, {code}));
}
void RecordingSink::SetRosterVersion(int v, std::string t, std::string version)
{
    add(make("SetRosterVersion", {t, version}, {v}));
}
void RecordingSink::OnSetMyInfoResult(int result, std::string id)
{
    add(make("OnSetMyInfoResult", {id}, {result}));
}
// Copies the message at once, so the record does not depend on the caller keeping it alive after
// the call.
void RecordingSink::AddSentMsg(MsgInfo* msg)
{
    SinkCall c = make("AddSentMsg");
    if (msg)
        c.msg = *msg;
    add(c);
}
// The output message is left untouched, so the caller sees whatever it held before. Only the id is
// recorded.
void RecordingSink::GetSentMsg(std::string id, MsgInfo*)
{
    add(make("GetSentMsg", {id}));
}
void RecordingSink::OnRoomDesc(MsgInfo* msg)
{
    SinkCall c = make("OnRoomDesc");
    if (msg)
        c.msg = *msg;
    add(c);
}
void RecordingSink::OnSomeoneSetRoomName(std::string r, std::string n, std::string s)
{
    add(make("OnSomeoneSetRoomName", {r, n, s}));
}
// All six texts keep the argument order; by the names in the header, texts[1] is roomJid and
// texts[5] is memberJid.
void RecordingSink::OnSomeoneLeaveRoom(std::string e, std::string rj, std::string ri, std::string o, std::string a,
                                       std::string m)
{
    add(make("OnSomeoneLeaveRoom", {e, rj, ri, o, a, m}));
}
void RecordingSink::Reserved43(std::string a, std::string b, int v)
{
    add(make("Reserved43", {a, b}, {v}));
}
void RecordingSink::Reserved44(std::string a, std::string b)
{
    add(make("Reserved44", {a, b}));
}
void RecordingSink::Reserved45(std::string t)
{
    add(make("Reserved45", {t}));
}
void RecordingSink::RemoteLogin()
{
    add(make("RemoteLogin"));
}
void RecordingSink::OnNetError(int code, std::string text)
{
    add(make("OnNetError", {text}, {code}));
}
void RecordingSink::MultiDeviceUpdatePswd()
{
    add(make("MultiDeviceUpdatePswd"));
}
void RecordingSink::OnRecvPeerRead(MsgInfo* receipt)
{
    SinkCall c = make("OnRecvPeerRead");
    if (receipt)
        c.msg = *receipt;
    add(c);
}
void RecordingSink::OnSendFailed(std::string j, std::string id)
{
    add(make("OnSendFailed", {j, id}));
}

void RecordingSink::OnFileTransferEvent(FtInfo& info)
{
    SinkCall c = make("OnFileTransferEvent");
    c.ft = info;
    add(c);
}
void RecordingSink::OnFileTransferLog(const std::string& tag, const std::string& text, int level)
{
    add(make("OnFileTransferLog", {tag, text}, {level}));
}

}  // namespace lumo::testing
