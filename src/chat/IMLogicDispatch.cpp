// The event dispatcher of IMLogic: one sink call per client event, the event
// released exactly once whatever it holds.
#include <array>
#include <cstdlib>
#include <list>

#include "chat/IMLogic.h"
#include "chatcore/Jid.h"
#include "chatcore/ServiceAddresses.h"
#include "foundation/CSTime.h"
#include "foundation/OneRowEach.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"
#include "platform/IsoTime.h"
#include "records/RoomInfo.h"
#include "records/RoomNotice.h"

namespace chatcore {

namespace {

// Releases an event once, on every path out of the scope unless released
// earlier by hand.
class EventRelease {
public:
    // Takes over the duty to release the event; whoever creates this must not also call Release on
    // it directly.
    explicit EventRelease(IMEvent* e) : m_event(e) {}
    ~EventRelease() { now(); }
    void now()
    {
        if (m_event)
            m_event->Release();
        // Cleared so that the destructor, running after an earlier now(), does not release the
        // event a second time.
        m_event = nullptr;
    }

private:
    IMEvent* m_event;
};

// The extension of a URL's file name: the text after the last "." of its last
// path segment. False when that segment has no "." (a dot in the host name
// or a folder is no extension).
bool urlExtension(const std::string& url, std::string& ext)
{
    // Emptied first, so every false return leaves ext empty and no old text survives in it.
    ext.clear();
    size_t dot = url.rfind('.');
    if (dot == std::string::npos)
        return false;
    size_t slash = url.rfind('/');
    // In "files/v1.2/photo" the last dot is at 8 and the last slash at 10, so the dot belongs to a
    // folder. In "a/b.png" the dot at 3 follows the slash at 1 and gives "png".
    if (slash != std::string::npos && slash > dot)
        return false;
    // A name ending in a dot returns true with an empty extension, which is why the picture case
    // tests the text and not the result.
    ext = url.substr(dot + 1);
    return true;
}

// Now in China time, the zone of every message time, whatever the machine's.
void nowChina(std::string& iso, double& ole)
{
    std::string utc;
    double utcOle = 0.0;
    // Both forms come from one reading of the clock, so the text and the number name the same
    // moment.
    CSTime::NowIsoUtc(&utc, &utcOle);
    iso = CSTime::AddHoursIso(utc, kChinaUtcOffsetHours);
    // An OLE date counts days, so hours are divided by 24; 8 hours add a third of a day. The 24.0
    // keeps the division in floating point.
    ole = utcOle + kChinaUtcOffsetHours / 24.0;
}

// Null for a missing payload as well as for one of another type, so callers need a single test.
// The pointer leads into the event and must not be used after Release.
template <class T>
const T* payloadAs(IMEvent* e)
{
    return dynamic_cast<const T*>(e->payload);
}

// Envelope and content together are the key, msgtype the value looked up by it.
struct ChatMessageRow {
    evt::Envelope envelope;
    evt::Content content;
    MsgType msgtype;
};

// The stored message type of each chat-message kind of chatcore/IMEvent.h.
constexpr ChatMessageRow kChatMessageRows[] = {
    {evt::OneToOne, evt::Text, MSG_SINGLE_TEXT},
    {evt::OneToOne, evt::Emoticon, MSG_SINGLE_EMOTION},
    {evt::OneToOne, evt::File, MSG_SINGLE_FILE_RECV},
    {evt::OneToOne, evt::Picture, MSG_SINGLE_PICTURE},
    {evt::OneToOne, evt::Voice, MSG_SINGLE_VOICE},
    {evt::OneToOne, evt::FriendCard, MSG_SINGLE_FRIEND_CARD},
    {evt::OneToOne, evt::OrgCard, MSG_SINGLE_MEMBER_CARD},
    {evt::Room, evt::Text, MSG_ROOM_TEXT},
    {evt::Room, evt::Emoticon, MSG_ROOM_EMOTION},
    {evt::Room, evt::File, MSG_ROOM_FILE_RECV},
    {evt::Room, evt::Picture, MSG_ROOM_PICTURE},
    {evt::Room, evt::Voice, MSG_ROOM_VOICE},
    {evt::Room, evt::FriendCard, MSG_ROOM_FRIEND_CARD},
    {evt::Room, evt::OrgCard, MSG_ROOM_MEMBER_CARD},
    {evt::Bulletin, evt::Text, MSG_BULLETIN_TEXT},
    {evt::Bulletin, evt::Emoticon, MSG_BULLETIN_EMOTION},
    {evt::Bulletin, evt::File, MSG_BULLETIN_FILE_RECV},
    {evt::Bulletin, evt::Picture, MSG_BULLETIN_PICTURE},
    {evt::Bulletin, evt::Voice, MSG_BULLETIN_VOICE},
    {evt::Bulletin, evt::FriendCard, MSG_BULLETIN_FRIEND_CARD},
    {evt::Bulletin, evt::OrgCard, MSG_BULLETIN_MEMBER_CARD},
};

// Both ends of the range are chat messages, hence the + 1.
constexpr int kChatMessageKinds = evt::LastChatMessage - evt::FirstChatMessage + 1;

// The index of the first chat-message kind without its one row, or
// kChatMessageKinds when each has one.
constexpr int kFirstKindWithoutItsRow =
    FirstKeyWithoutOneRow(kChatMessageRows, evt::FirstChatMessage, evt::LastChatMessage + 1,
                          [](const ChatMessageRow& row) { return evt::MessageKindOf(row.envelope, row.content); }) -
    evt::FirstChatMessage;

// The build stops here naming the kind, as in "MsgTypeOf<Room, Sticker>".
template <evt::Envelope Envelope, evt::Content Content>
struct MsgTypeOf {
    // With a row for each kind, the index is kChatMessageKinds, and dividing it by ContentCount
    // gives EnvelopeCount, so the check passes. A smaller index yields a real envelope and stops
    // the build.
    static_assert(Envelope == evt::EnvelopeCount,
                  "this envelope and content of chatcore/IMEvent.h needs exactly one row in kChatMessageRows");
    // Exists only to be read below: naming a member makes the compiler instantiate the template
    // and so run its check.
    static constexpr bool named = true;
};
// Quotient and remainder turn the flat index back into envelope and content, so the compiler's
// message shows the pair by name.
static_assert(MsgTypeOf<static_cast<evt::Envelope>(kFirstKindWithoutItsRow / evt::ContentCount),
                        static_cast<evt::Content>(kFirstKindWithoutItsRow % evt::ContentCount)>::named);

// Places each type at its kind's distance from FirstChatMessage, so the order of the rows above
// does not matter.
constexpr std::array<MsgType, kChatMessageKinds> msgTypesByKind()
{
    std::array<MsgType, kChatMessageKinds> table{};
    for (const ChatMessageRow& row : kChatMessageRows)
        table[evt::MessageKindOf(row.envelope, row.content) - evt::FirstChatMessage] = row.msgtype;
    return table;
}

// Filled at compile time. Lookups are not bounds-checked; they rely on the range test in
// dispatchMessage.
constexpr std::array<MsgType, kChatMessageKinds> kMsgTypes = msgTypesByKind();

}  // namespace

void IMLogic::convert(std::string& text) const
{
    // Rewrites the text in place. Payloads are const, so the handlers copy a text first and
    // convert the copy.
    convertCodePage(0, utf8Page, text);
}

void IMLogic::OnEvent(IMEvent* event)
{
    // There is nothing to release either.
    if (!event)
        return;
    int page = 0;
    charsetToCodePage("UTF8", &page);
    // Stored before the switch, because convert() reads it in the handlers called from there.
    utf8Page = page;
    // Each branch ends with the event released: the three dispatch functions take over that duty,
    // the other branches do it here.
    switch (event->category) {
    case evt::Connection:
        dispatchConnection(event);
        return;
    case evt::Presence:
        dispatchPresence(event);
        return;
    case evt::Message:
        dispatchMessage(event);
        return;
    case evt::Identity: {
        EventRelease release(event);  // called first, released after
        if (event->kind == evt::IdentityTexts) {
            // Another identity kind or payload changes nothing and is just released.
            if (const auto* p = payloadAs<IdentityPayload>(event))
                SetIdentity(p->first.c_str(), p->second.c_str());
        }
        return;
    }
    case evt::Traffic: {
        EventRelease release(event);
        const auto* p = payloadAs<TrafficPayload>(event);
        // Returning early is fine here, since the guard above releases the event on the way out.
        if (!p || !sink)
            return;
        if (event->kind == evt::Sent)
            sink->Log("SEND", p->text, 0, true);
        else if (event->kind == evt::Received)
            sink->Log("RECV", p->text, 0, true);
        return;
    }
    default:
        // Unknown categories are dropped, but still have to be released.
        event->Release();
        return;
    }
}

void IMLogic::dispatchConnection(IMEvent* event)
{
    // Kind and time are copied out because the event is gone before the switch that uses them.
    const int kind = event->kind;
    std::string serverTime;
    int tick = 0;
    bool haveTime = false;
    if (kind == evt::ServerTime) {
        if (const auto* p = payloadAs<ServerTimePayload>(event)) {
            serverTime = p->serverTime;
            tick = p->tick;
            haveTime = true;
        }
    }
    // Released before any sink call, so the event is not held while the engine works.
    event->Release();
    // Read once, so the null test and the call after it use the same pointer.
    CSIMExt* s = sink;
    switch (kind) {
    case evt::Connected:
        if (s)
            s->OnConnectImResult(0);
        break;
    case evt::Disconnected:
        // The code tells the sink which end it was: -1 for a lost connection, -4 below for a
        // server shutting down.
        if (s)
            s->OnNetError(-1, "已同IM服务器连接断开，请检查本地网络!");
        break;
    case evt::ServerTime:
        // Without a readable time the sign-in is not reported and the client is not marked as
        // logged in.
        if (!haveTime)
            break;
        // The server's time doubles as the sign-in's success: no other event here reports
        // OnAuthResult(true). The clock is set first, so a sink that asks GetClock() during these
        // calls already finds the server's time.
        SetServerTime(serverTime.c_str(), tick);
        if (s) {
            s->OnServerTime(serverTime, tick);
            s->OnAuthResult(true);
        }
        // Done even without a sink, after the sink has heard of the sign-in. Logout clears the
        // mark again.
        if (client)
            client->SetLoggedIn(true);
        break;
    case evt::AuthFailed:
        if (s)
            s->OnAuthResult(false);
        break;
    case evt::RemoteLogin:
        if (s)
            s->RemoteLogin();
        break;
    case evt::PasswordChanged:
        if (s)
            s->MultiDeviceUpdatePswd();
        break;
    case evt::ServerShutdown:
        if (s)
            s->OnNetError(-4, "srv_shutup");
        break;
    case evt::TimeOut:
        if (s)
            s->OnTimeOut();
        break;
    default:
        break;
    }
}

void IMLogic::dispatchPresence(IMEvent* event)
{
    const int kind = event->kind;
    CSIMExt* s = sink;
    // Depends on the order of the enum: the kinds from Subscribe to SetMyInfoResult must stay
    // together. The last else below treats whatever remains in the range as Unsubscribed, so a
    // kind added between them needs its own branch.
    if (kind >= evt::Subscribe && kind <= evt::SetMyInfoResult) {
        EventRelease release(event);  // the call comes first, the release after
        if (kind == evt::SetMyInfoResult) {
            // This kind alone in the range carries a ResultPayload; the others share
            // PresencePayload.
            const auto* p = payloadAs<ResultPayload>(event);
            if (p && s)
                s->OnSetMyInfoResult(p->result, p->id);
            return;
        }
        const auto* p = payloadAs<PresencePayload>(event);
        if (!p || !s)
            return;
        if (kind == evt::Subscribe) {
            // Only the texts people read are converted; the addresses go on as they came.
            std::string nick = p->nick, text = p->text;
            convert(nick);
            convert(text);
            s->OnRecvSubscribe(p->from, p->to, nick, text);
        } else if (kind == evt::Subscribed) {
            s->OnRecvSubscribed(p->from, p->to);
        } else if (kind == evt::Unsubscribe) {
            s->OnRecvUnsubscribe(p->from, p->to);
        } else {
            s->OnRecvUnsubscribed(p->from, p->to);
        }
        return;
    }
    // Presence kinds outside both groups are released unreported.
    if (kind != evt::Roster && kind != evt::RosterPush) {
        event->Release();
        return;
    }
    std::list<RosterInfo> roster;
    if (const auto* p = payloadAs<RosterPayload>(event)) {
        for (const auto& item : p->items) {
            RosterInfo r;
            r.jid = item.jid;
            r.uid = personUid(item.jid);
            // A contact off the chat domain is nobody's entry.
            if (r.uid.empty()) {
                // A push stands or falls with its first item: if that is off the domain, the list
                // stays empty and the sink is not called, whatever follows. A full roster just
                // skips the entry.
                if (kind == evt::RosterPush)
                    break;
                continue;
            }
            // The names are passed on as they came, without convert(), unlike the nick of a
            // subscription request.
            r.displayname = item.name;
            r.remark = item.remark;
            r.beizhu = item.remark2;
            r.sub = item.subscription;
            r.photourl = item.photoUrl;
            r.zmpyq = item.sortKey1;
            r.zmpyf = item.sortKey2;
            r.sex = item.sex;
            roster.push_back(r);
            if (kind == evt::RosterPush)
                break;  // a push reports its first item only
        }
    } else {
        // A wrong payload must not look like an empty roster, which would reach the sink as a
        // contact list with nobody in it.
        event->Release();
        return;
    }
    event->Release();
    if (!s)
        return;
    // A full roster is reported even when empty; a push only when it produced an entry, since
    // front() needs one.
    if (kind == evt::Roster)
        s->OnRecvRoster(roster);
    else if (!roster.empty())
        s->OnRosterPush(roster.front());
}

void IMLogic::dispatchMessage(IMEvent* event)
{
    const int kind = event->kind;
    // Tested first because chat messages share one handler, which works out their type from the
    // kind's place in this range.
    if (kind >= evt::FirstChatMessage && kind <= evt::LastChatMessage) {
        if (const auto* p = payloadAs<MessagePayload>(event))
            dispatchChatMessage(event, *p);
        else
            event->Release();
        return;
    }
    using Handler = bool (IMLogic::*)(IMEvent*);
    // No default: the compiler names a notice kind of chatcore/IMEvent.h
    // without its handler here.
    const Handler handle = [kind]() -> Handler {
        // The cast does not check the number. A value that no enumerator names matches no case and
        // reaches the null return below the switch.
        switch (static_cast<evt::MessageKind>(kind)) {
        case evt::OrgChanged:
            return &IMLogic::onOrgChanged;
        case evt::RoomEntry:
            return &IMLogic::onRoomEntry;
        case evt::MemberEntered:
            return &IMLogic::onMemberEntered;
        case evt::MemberLeft:
            return &IMLogic::onMemberLeft;
        case evt::OrgInvite:
            return &IMLogic::onOrgInvite;
        case evt::Published:
            return &IMLogic::onPublished;
        case evt::AuthRevoked:
            return &IMLogic::onAuthRevoked;
        case evt::RoomAddress:
            return &IMLogic::onRoomAddress;
        case evt::RoomMembers:
            return &IMLogic::onRoomMembers;
        case evt::RoomJoined:
            return &IMLogic::onRoomJoined;
        case evt::MemberAdded:
            return &IMLogic::onMemberAdded;
        case evt::RoomRenamed:
            return &IMLogic::onRoomRenamed;
        case evt::Receipt:
            return &IMLogic::onReceipt;
        case evt::SendFailed:
            return &IMLogic::onSendFailed;
        case evt::PeerRead:
            return &IMLogic::onPeerRead;
        case evt::FirstChatMessage:  // the chat messages, above
        case evt::LastChatMessage:
            return nullptr;
        }
        return nullptr;
    }();
    // True means the handler has released the event, false that it left it untouched for the
    // release below. A handler must therefore test its payload before releasing, and return true
    // on every path after that.
    if (handle && (this->*handle)(event))
        return;
    // Unknown kind, or a payload that is not what the kind carries.
    event->Release();
}

bool IMLogic::onOrgChanged(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<OrgChangePayload>(event);
    if (!p)
        return false;
    OrgChangeNotice notice;
    // The values are told apart by position alone: organisation first, group second.
    notice.orgid = p->values[0];
    notice.grpid = p->values[1];
    notice.value3 = p->values[2];
    notice.value4 = p->values[3];
    // The order the handlers here follow: copy what is needed, release the event, then call the
    // sink with the copies.
    event->Release();
    if (s)
        s->OnOrgChanged(notice);
    return true;
}

bool IMLogic::onRoomEntry(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    // Copied because GetRoomInfo needs it after the event has been released.
    const std::string from = p->from;
    const std::string entered = senderUid(p->memberJid);
    // Compared by uid, not by whole address. If member and creator both give 2002, the details are
    // requested and the sink hears nothing; two addresses that name nobody are both empty and must
    // not count as a match.
    if (!entered.empty() && entered == senderUid(p->creatorJid)) {
        // Our own room coming back: ask for its details instead.
        event->Release();
        GetRoomInfo(from);
        return true;
    }
    RoomInfo room;
    room.roomsrv = from;
    room.roomid = jid::uid(from);
    room.roomtype = ROOMTYPE_GROUP;
    // This and onMemberEntered both end in OnSomeoneEnterRoom; entryReport is what tells the sink
    // which of the two happened.
    room.entryReport = RoomEntryReport::BroughtIn;
    room.iscreator = 0;
    room.flag1 = 1;
    room.flag2 = 0;
    room.creator = p->creatorJid;
    room.uid = senderUid(p->creatorJid);
    room.name = p->name;
    convert(room.name);
    room.member.roomid = room.roomid;
    room.member.uid = senderUid(p->memberJid);
    room.lastmsg.msgtype = MSG_ROOM_ENTER_NOTICE;
    room.lastmsg.msgid = p->id;
    room.lastmsg.roomid = room.roomid;
    // Takes the room name after its conversion above, so the two lines must keep their order.
    room.lastmsg.sendnick = room.name;
    // The notice is dated by its arrival here; no time is taken from the payload.
    nowChina(room.lastmsg.msgdate, room.lastmsg.msgtime);
    room.roomdate = room.lastmsg.msgdate;
    event->Release();
    if (s)
        s->OnSomeoneEnterRoom(&room);
    return true;
}

bool IMLogic::onMemberEntered(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    RoomUserInfo member;
    member.uid = senderUid(p->memberJid);
    if (member.uid.empty()) {
        // Nobody on the chat domain: no entry in a person's name.
        event->Release();
        // The event counts as handled although nothing is reported: returning false would have it
        // released twice.
        return true;
    }
    // Converted once, ahead of its three uses: the member's name, the notice text and pictext.
    std::string name = p->name;
    convert(name);
    member.roomid = jid::uidOrWhole(p->from);
    member.jid = p->memberJid;
    member.name = name;
    MsgInfo msg;
    msg.msgid = p->id;
    msg.msgtype = MSG_ROOM_ENTER_NOTICE;
    nowChina(msg.msgdate, msg.msgtime);
    msg.roomid = member.roomid;
    msg.msgdata = RoomNoticeText(RoomNotice::Entered, name);
    msg.pictext = name;
    RoomInfo room;
    room.roomsrv = p->from;
    room.roomid = member.roomid;
    room.entryReport = RoomEntryReport::MemberEntered;
    room.iscreator = 0;
    room.flag1 = 1;
    room.flag2 = 0;
    room.roomdate = msg.msgdate;
    // Member and message are copied in whole, so they have to be complete by this point.
    room.member = member;
    room.lastmsg = msg;
    event->Release();
    if (s)
        s->OnSomeoneEnterRoom(&room);
    return true;
}

bool IMLogic::onMemberLeft(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    // Copies, because all of these are still needed after the release.
    std::string id = p->id, from = p->from, to = p->to, actor = p->actorJid, member = p->memberJid;
    event->Release();
    if (s)
        s->OnSomeoneLeaveRoom(id, from, jid::uid(from), to, actor, member);
    return true;
}

bool IMLogic::onOrgInvite(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<MessagePayload>(event);
    if (!p)
        return false;
    MsgInfo msg;
    msg.msgid = p->id;
    msg.msgdata = p->body;  // kept in UTF-8: the engine parses it as JSON
    msg.delay = p->delayed;
    // Only a delayed invite gets a date here; otherwise msgdate keeps MsgInfo's initial value.
    if (p->delayed == 1)
        msg.msgdate = CSTime::ChinaTimeOfUtc(p->delayStamp);
    event->Release();
    if (s)
        s->OnRecvOrgInvite(msg);
    return true;
}

bool IMLogic::onPublished(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<PubsubPayload>(event);
    if (!p)
        return false;
    PubsubItem item;
    item.pubsubJid = p->publisherJid;
    item.pubsubUid = senderUid(p->publisherJid);
    if (item.pubsubUid.empty()) {
        // Published by nobody on the chat domain: nobody's picture or signature.
        event->Release();
        return true;
    }
    // A status is text to be read and gets converted; an avatar's value is passed on untouched.
    // Any other type still reaches the sink, with type and value as PubsubItem initialises them.
    if (p->itemType == "status") {
        item.pubsubType = 1;
        item.pubsubValue = p->value;
        convert(item.pubsubValue);
    } else if (p->itemType == "avatar") {
        item.pubsubType = 2;
        item.pubsubValue = p->value;
    }
    event->Release();
    if (s)
        s->OnRecvPubsub(item);
    return true;
}

bool IMLogic::onAuthRevoked(IMEvent* event)
{
    CSIMExt* s = sink;
    // No payload is read, so this handler cannot fail; the sink hears the same as for a failed
    // sign-in.
    event->Release();
    if (s)
        s->OnAuthResult(false);
    return true;
}

bool IMLogic::onRoomAddress(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    RoomInfo room;
    room.roomsrv = p->from;
    room.roomname = p->name;
    convert(room.roomname);
    room.roomid = jid::uidOrWhole(p->from);
    event->Release();
    if (s)
        s->OnRoomJid(&room);
    return true;
}

bool IMLogic::onRoomMembers(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomMembersPayload>(event);
    if (!p)
        return false;
    RoomUserList list;
    // Set before the loop, since each member row copies the room id from the list.
    list.roomid = jid::uidOrWhole(p->from);
    list.roomsrv = p->from;
    for (const auto& item : p->items) {
        RoomUserInfo m;
        m.uid = senderUid(item.jid);
        if (m.uid.empty())
            continue;  // nobody on the chat domain: no member row
        m.fulljid = p->from;
        m.roomid = list.roomid;
        m.jid = item.jid;
        toPinyin(item.nick, &m.pyqname, &m.pyfname);  // from the UTF-8 nick
        m.name = item.nick;
        convert(m.name);
        // "0" is away and "1" is present; any other presence text leaves the state as RoomUserInfo
        // starts it.
        if (item.presence == "unavailable")
            m.state = "0";
        else if (item.presence == "available")
            m.state = "1";
        list.members.push_back(m);
    }
    event->Release();
    // Called even if no member was left after the filter, so the sink has to cope with an empty
    // list.
    if (s)
        s->OnRecvRoomMembers(&list);
    return true;
}

bool IMLogic::onRoomJoined(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomMembersPayload>(event);
    if (!p)
        return false;
    RoomUserList present;
    present.roomid = jid::uidOrWhole(p->from);
    present.roomsrv = p->from;
    for (const auto& item : p->items) {
        RoomUserInfo m;
        m.uid = senderUid(item.jid);
        if (m.uid.empty())
            continue;
        m.roomid = present.roomid;
        m.jid = item.jid;
        // Being listed in this event already means present, so the item's presence text is not
        // consulted. Names are not filled in either.
        m.state = "1";
        present.members.push_back(m);
    }
    event->Release();
    if (s)
        s->OnRoomJoined(&present);
    return true;
}

bool IMLogic::onMemberAdded(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    RoomUserInfo member;
    // Uses personUid, as the roster and cards do, where the other room handlers use senderUid.
    member.uid = personUid(p->memberJid);
    if (member.uid.empty()) {
        // An address off the chat domain adds nobody.
        event->Release();
        return true;
    }
    RoomUserList added;
    added.roomid = jid::uidOrWhole(p->from);
    added.roomsrv = p->from;
    member.roomid = added.roomid;
    member.jid = p->memberJid;
    member.state = "0";
    // A list of one, because the sink takes added members as a RoomUserList.
    added.members.push_back(member);
    event->Release();
    if (s)
        s->OnRoomMembersAdded(&added);
    return true;
}

bool IMLogic::onRoomRenamed(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<RoomPayload>(event);
    if (!p)
        return false;
    std::string from = p->from, name = p->name, member = p->memberJid;
    // Only the name is text to be read; the two addresses stay as they are.
    convert(name);
    event->Release();
    if (s)
        s->OnSomeoneSetRoomName(from, name, member);
    return true;
}

bool IMLogic::onReceipt(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<ReceiptPayload>(event);
    if (!p)
        return false;
    std::string peer = p->peer, from = p->from, ack = p->ackId;
    // Worked out before the release, like the copies above it.
    const bool single = p->singleChat == 1;
    event->Release();
    if (!s)
        return true;
    // A one-to-one receipt is reported with the peer and his uid, a room receipt with the room
    // alone: bare() cuts the occupant, so "room@rooms/nick" becomes "room@rooms".
    if (single)
        s->OnRecvSingleChatBack(peer, senderUid(peer), ack);
    else
        s->OnRecvRoomChatBack(jid::bare(from), ack);
    return true;
}

bool IMLogic::onSendFailed(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<BouncePayload>(event);
    if (!p)
        return false;
    // Address and id are all the sink gets to find the failed message by.
    std::string to = p->sentTo, id = p->id;
    event->Release();
    if (s)
        s->OnSendFailed(to, id);
    return true;
}

bool IMLogic::onPeerRead(IMEvent* event)
{
    CSIMExt* s = sink;
    const auto* p = payloadAs<PeerReadPayload>(event);
    if (!p)
        return false;
    // Only a person on the user's chat domain reads: another domain's
    // 2002, a room occupant or a service address names nobody, and marks
    // nothing in 2002's conversation.
    const std::string reader = senderUid(p->fromJid);
    if (reader.empty()) {
        event->Release();
        return true;
    }
    MsgInfo msg;
    msg.msgid = p->msgId;
    msg.tojid = p->toJid;
    msg.fromjid = p->fromJid;
    msg.touid = senderUid(p->toJid);
    msg.fromuid = reader;
    // A one-to-one conversation goes by the other person's uid, the same rule dispatchChatMessage
    // uses for an incoming message.
    msg.roomid = reader;
    event->Release();
    if (s)
        s->OnRecvPeerRead(&msg);
    return true;
}

bool IMLogic::fromRoomService(const std::string& from)
{
    // The room service's domain is derived from the user's own; an empty address is ruled out
    // before anything is compared.
    return !from.empty() && jid::domain(from) == ServiceAddresses::RoomsOf(jid::domain(ownJid()));
}

// Fills one MsgInfo in three steps: fields common to all messages, then who speaks in which
// conversation by envelope, then the fields of the content. It releases the event on every path,
// and p refers into that event.
void IMLogic::dispatchChatMessage(IMEvent* event, const MessagePayload& p)
{
    // Kinds run content by content within each envelope. With seven contents, index 9 is envelope
    // 1 (9 / 7) and content 2 (9 % 7).
    const int index = event->kind - evt::FirstChatMessage;
    const int envelope = index / evt::ContentCount;
    const auto content = static_cast<evt::Content>(index % evt::ContentCount);
    // A private message through a room (room@rooms/nick) is no one-to-one
    // text: its address names the room, never a person, so read as one it
    // would speak in the conversation of whoever's uid names the room. The
    // client offers no private messages in rooms, and drops them.
    if (envelope == evt::OneToOne && fromRoomService(p.from)) {
        event->Release();
        return;
    }
    MsgInfo msg;
    msg.msgtype = kMsgTypes[index];
    msg.msgstate = MSGSTATE_RECEIVED;
    msg.isread = 0;
    // Bulletins count as room chat too; only one-to-one messages are 0.
    msg.isroomchat = envelope == evt::OneToOne ? 0 : 1;
    msg.msgid = p.id;
    // Taken for every content; the picture case later replaces it with the thumbnail.
    msg.msgdata = p.body;
    convert(msg.msgdata);

    msg.tojid = p.to;
    msg.touid = senderUid(p.to);
    msg.isecho = p.echo == 1;
    if (envelope == evt::OneToOne) {
        msg.fromjid = p.from;
        msg.fromuid = senderUid(p.from);
        // A sender is always needed here, but a recipient only for an echo, because only then does
        // the recipient name the conversation.
        if (msg.fromuid.empty() || (msg.isecho && msg.touid.empty())) {
            // Nobody on the chat domain has a conversation to speak in.
            event->Release();
            return;
        }
        // The conversation is the other side's uid. A message from 1001 to 2002 belongs to 1001;
        // marked as an echo, it belongs to 2002.
        msg.roomid = msg.isecho ? msg.touid : msg.fromuid;
    } else if (envelope == evt::Room) {
        // A room message comes from the room's address, so the person is taken from senderJid
        // instead. The room id below is read from this bare address, so it has to be set first.
        msg.roomsrv = jid::bare(p.from);
        msg.fromjid = p.senderJid;
        msg.fromuid = senderUid(p.senderJid);
        msg.roomid = jid::uid(msg.roomsrv);
    } else {
        // A bulletin belongs to an organisation: its conversation id is made from the
        // organisation's code, not from any address.
        msg.roomid = BulletinRoomId(p.orgCode);
        msg.boardid = p.orgCode;
        msg.boardname = p.orgName;
        convert(msg.boardname);
        msg.fromjid = p.senderJid;
        msg.fromuid = senderUid(p.senderJid);
    }
    msg.sendnick = p.nick;
    convert(msg.sendnick);
    // Without a delay stamp msgdate is left unset here, and delay 0 tells the sink so.
    if (p.delayed == 1) {
        msg.msgdate = CSTime::ChinaTimeOfUtc(p.delayStamp);
        msg.delay = 1;
    } else {
        msg.delay = 0;
    }
    // A mention counts in rooms only; on other envelopes the flag and its list are ignored.
    if (envelope == evt::Room && p.mention == 1) {
        msg.nat = 1;
        msg.szatlst = p.mentionList;
    }

    switch (content) {
    case evt::File:
        msg.filename = p.fileName;
        convert(msg.filename);
        msg.filesize = p.fileSize;
        // The number beside the text: "2048" gives 2048, and a missing or non-numeric size gives 0
        // without an error.
        msg.filesizevalue = std::strtoull(p.fileSize.c_str(), nullptr, 10);
        msg.filetransid = p.fileId;
        // The transfer id also serves as the hash; this event brings no separate one.
        msg.filehash = p.fileId;
        msg.fileexpires = p.fileExpires;
        msg.filehostport = p.fileHostPort;
        break;
    case evt::Picture:
        msg.picturl = p.pictureUrl;
        // Overwrites the converted body set above; the thumbnail itself is not converted.
        msg.msgdata = p.thumbnail;
        urlExtension(p.pictureUrl, msg.pictext);
        // Covers both an address without an extension and one that ends in a dot.
        if (msg.pictext.empty())
            msg.pictext = "jpeg";
        // Counted against the sender before the file is fetched; not stored.
        msg.filesizevalue = std::strtoull(p.fileSize.c_str(), nullptr, 10);
        break;
    case evt::Voice:
        msg.voiceurl = p.voiceUrl;
        // Reads the leading whole number: "12" gives 12, and empty text gives 0.
        msg.voicelen = static_cast<int>(std::strtol(p.voiceDuration.c_str(), nullptr, 10));
        if (!urlExtension(p.voiceUrl, msg.pictext))
            msg.pictext = "amr";
        msg.filesizevalue = std::strtoull(p.fileSize.c_str(), nullptr, 10);
        break;
    case evt::FriendCard:
    case evt::OrgCard: {
        CardInfo& card = msg.card;
        // 0 is a person's card and 1 an organisation member's; both fill the same record.
        card.type = content == evt::FriendCard ? 0 : 1;
        card.jid = p.card.jid;
        // A card names a person only by his bare address on the chat domain.
        card.uid = personUid(p.card.jid);
        card.name = p.card.name;
        card.department = p.card.department;
        card.position = p.card.position;
        // Name, department and position are converted as text to be read; the other fields are
        // passed on raw.
        convert(card.name);
        convert(card.department);
        convert(card.position);
        card.icon = p.card.icon;
        card.mobile = p.card.mobile;
        card.phone = p.card.phone;
        card.email = p.card.email;
        card.show_mobile = p.card.showMobile;
        card.mid = p.card.mid;
        card.groupid = p.card.groupid;
        card.orgid = p.card.orgid;
        card.parentid = p.card.parentid;
        break;
    }
    // The body, read above for every content, is all these carry. Every
    // content is named here: a new one does not build until its own fields
    // are read.
    case evt::Text:
    case evt::Emoticon:
    case evt::ContentCount:
        break;
    }

    // Nothing may read p after this line; msg holds its own copies of everything the sink needs.
    event->Release();
    CSIMExt* s = sink;
    if (!s)
        return;
    // The envelope picks the sink call; the content shows only in msgtype and the fields filled
    // above.
    if (envelope == evt::OneToOne)
        s->OnRecvSingleChat(msg);
    else if (envelope == evt::Room)
        s->OnRecvRoomChat(msg);
    else
        s->OnRecvBulletin(msg);
}

}  // namespace chatcore
