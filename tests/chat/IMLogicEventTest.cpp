/*
 * Feeds hand-built events into IMLogic and checks what reaches the engine's sink and the chat
 * client. The table from rows() pairs a category and kind with a payload maker, the expected sink
 * operation and a check of its arguments. One test walks the table with a sink attached, another
 * walks it without one and only counts releases. The other tests cover what a row cannot express:
 * two calls from one event, state used by later calls, a null event, the library's own notices,
 * and whether the release comes before or after the sink call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "chat/AdapterHarness.h"
#include "chat/RecordingIMClient.h"
#include "chat/RecordingSink.h"
#include "chatcore/ChatNotices.h"
#include "foundation/CSLogger.h"
#include "support/TempDir.h"

using namespace chatcore;
using lumo::testing::CountingEvent;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;
using lumo::testing::RecordingSink;
using lumo::testing::SinkCall;

namespace {

// The harness base supplies the logic, sink, client and inject() that the tests use. GoogleTest
// builds a new fixture for each TEST_F, so state such as the identity or the clock carries over
// between the rows of one test but not between tests.
class IMLogicEventTest : public ::testing::Test, protected lumo::testing::AdapterHarness {};

// Works for payload types that have id, from and to; the others are built by hand in their rows.
// The result is a bare owning pointer, which the rows pass on to the event that carries it.
template <class P>
P* stanza(const char* id, const char* from, const char* to)
{
    auto* p = new P();
    p->id = id;
    p->from = from;
    p->to = to;
    return p;
}

// Used where the payload carries no date to compare with, so only the shape can be checked: three
// millisecond digits and a closing Z.
const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// The payload is a maker, not a pointer, so it is created only when its row runs. A test that
// stops early therefore leaves no unused payloads behind.
struct Row {
    const char* label;
    int category;
    int kind;
    std::function<IMPayload*()> payload;
    const char* op;  // null: no sink call at all
    // Also runs for rows without a sink call. It then gets a default SinkCall, so such a check can
    // only look at the client.
    std::function<void(const SinkCall&, RecordingIMClient&)> check;
};

const int kOneToOneText = evt::MessageKindOf(evt::OneToOne, evt::Text);

// The numbers between the named kinds of the Message category, which name
// nothing.
std::vector<int> unnamedMessageKinds()
{
    // Has to follow the enum: a kind that gains a meaning but is not listed here would still be
    // expected to do nothing but be released.
    const int named[] = {evt::OrgChanged, evt::RoomEntry,   evt::MemberEntered, evt::MemberLeft,  evt::OrgInvite,
                         evt::Published,  evt::AuthRevoked, evt::RoomAddress,   evt::RoomMembers, evt::RoomRenamed,
                         evt::Receipt,    evt::PeerRead,    evt::SendFailed,    evt::RoomJoined,  evt::MemberAdded};
    std::vector<int> unnamed;
    // MemberAdded is taken as the highest named kind, so the loop covers the gaps below it. The
    // first number above it is added separately in rows().
    for (int kind = 0; kind < evt::MemberAdded; ++kind) {
        // Chat messages fill a continuous range of kinds, so two bounds exclude them all without
        // listing each one.
        const bool chatMessage = kind >= evt::FirstChatMessage && kind <= evt::LastChatMessage;
        if (!chatMessage && std::find(std::begin(named), std::end(named), kind) == std::end(named))
            unnamed.push_back(kind);
    }
    return unnamed;
}

// Builds a new table on each call. The lambdas stored in it capture by value, because they run
// after the locals of this function are gone.
std::vector<Row> rows()
{
    std::vector<Row> r;
    auto none = [] { return nullptr; };
    auto noCheck = [](const SinkCall&, RecordingIMClient&) {};
    // Compares both lists whole, so order and length count. The default for n is an empty list,
    // not "unchecked": a row that gives only texts also demands that the call carried no numbers.
    auto texts = [](std::vector<std::string> t, std::vector<long long> n = {}) {
        return [t, n](const SinkCall& c, RecordingIMClient&) {
            EXPECT_EQ(c.texts, t);
            EXPECT_EQ(c.numbers, n);
        };
    };

    // Connection
    r.push_back({"connected", evt::Connection, evt::Connected, none, "OnConnectImResult", texts({}, {0})});
    // Shares OnNetError with the server shutdown below; the number, -1 here and -4 there, tells
    // the two apart.
    r.push_back({"disconnected", evt::Connection, evt::Disconnected, none, "OnNetError",
                 texts({"已同IM服务器连接断开，请检查本地网络!"}, {-1})});
    // A refused sign-in is reported as 0. The matching 1 comes with ServerTime, which makes two
    // sink calls and so has its own test instead of a row.
    r.push_back({"auth failed", evt::Connection, evt::AuthFailed, none, "OnAuthResult", texts({}, {0})});
    r.push_back({"remote login", evt::Connection, evt::RemoteLogin, none, "RemoteLogin", noCheck});
    r.push_back({"password changed", evt::Connection, evt::PasswordChanged, none, "MultiDeviceUpdatePswd", noCheck});
    r.push_back(
        {"server shut down", evt::Connection, evt::ServerShutdown, none, "OnNetError", texts({"srv_shutup"}, {-4})});
    r.push_back({"time-out", evt::Connection, evt::TimeOut, none, "OnTimeOut", noCheck});

    // Presence and roster
    r.push_back({"subscribe", evt::Presence, evt::Subscribe,
                 [] {
                     auto* p = stanza<PresencePayload>("s1", "10086@lumo.im", "me@lumo.im");
                     p->nick = "小王";
                     // The "<" has to arrive as it stands, not as an XML entity. The stanza id
                     // "s1" is not among the expected texts, so passing it on would fail the row.
                     p->text = "加个好友 <3";
                     return p;
                 },
                 "OnRecvSubscribe", texts({"10086@lumo.im", "me@lumo.im", "小王", "加个好友 <3"})});
    r.push_back({"subscribed", evt::Presence, evt::Subscribed,
                 [] { return stanza<PresencePayload>("", "a@lumo.im", "b@lumo.im"); }, "OnRecvSubscribed",
                 texts({"a@lumo.im", "b@lumo.im"})});
    r.push_back({"unsubscribe", evt::Presence, evt::Unsubscribe,
                 [] { return stanza<PresencePayload>("", "a@lumo.im", "b@lumo.im"); }, "OnRecvUnsubscribe",
                 texts({"a@lumo.im", "b@lumo.im"})});
    r.push_back({"unsubscribed", evt::Presence, evt::Unsubscribed,
                 [] { return stanza<PresencePayload>("", "a@lumo.im", "b@lumo.im"); }, "OnRecvUnsubscribed",
                 texts({"a@lumo.im", "b@lumo.im"})});
    // Only the id and the result code go to the engine. The exact comparison of texts would fail
    // if either address were added.
    r.push_back({"own info result", evt::Presence, evt::SetMyInfoResult,
                 [] {
                     auto* p = stanza<ResultPayload>("sig1", "lumo.im", "me@lumo.im");
                     p->result = 0;
                     return p;
                 },
                 "OnSetMyInfoResult", texts({"sig1"}, {0})});
    // Returns a maker, not a payload, so the roster and roster push rows share the same two items
    // or the same empty list.
    auto rosterPayload = [](bool empty) {
        return [empty]() -> IMPayload* {
            auto* p = new RosterPayload();
            if (empty)
                return p;
            RosterItemData a;
            a.jid = "10086@lumo.im";
            a.name = "小王";
            a.remark = "签名";
            a.remark2 = "老王";
            a.subscription = "both";
            a.photoUrl = "http://f/1.jpg";
            a.sortKey1 = "xiaowang";
            a.sortKey2 = "xw";
            a.sex = "1";
            // Its jid has no "@", so no user id can be taken from it. Two items go in and the sink
            // must see one.
            RosterItemData b;
            b.jid = "noat";
            b.subscription = "to";
            p->items = {a, b};
            return p;
        };
    };
    r.push_back({"roster", evt::Presence, evt::Roster, rosterPayload(false), "OnRecvRoster",
                 [](const SinkCall& c, RecordingIMClient&) {
                     // The item without an address names nobody and is left out.
                     ASSERT_EQ(c.roster.size(), 1u);
                     // Every source field has a different value, so a swapped pair shows up. The
                     // names differ between the two sides: remark2 arrives as beizhu, sortKey1 as
                     // zmpyq and sortKey2 as zmpyf, while uid is the part of the jid before "@".
                     const RosterInfo& a = c.roster.front();
                     EXPECT_EQ(a.jid, "10086@lumo.im");
                     EXPECT_EQ(a.uid, "10086");
                     EXPECT_EQ(a.displayname, "小王");
                     EXPECT_EQ(a.remark, "签名");
                     EXPECT_EQ(a.beizhu, "老王");
                     EXPECT_EQ(a.sub, "both");
                     EXPECT_EQ(a.photourl, "http://f/1.jpg");
                     EXPECT_EQ(a.zmpyq, "xiaowang");
                     EXPECT_EQ(a.zmpyf, "xw");
                     EXPECT_EQ(a.sex, "1");
                 }});
    r.push_back({"roster push", evt::Presence, evt::RosterPush, rosterPayload(false), "OnRosterPush",
                 [](const SinkCall& c, RecordingIMClient&) {
                     ASSERT_EQ(c.roster.size(), 1u);
                     EXPECT_EQ(c.roster.front().jid, "10086@lumo.im");
                 }});
    // An empty push has nothing to report and makes no call. An empty full roster, in the next
    // row, still does, because it tells the engine that the list is empty.
    r.push_back({"empty roster push", evt::Presence, evt::RosterPush, rosterPayload(true), nullptr, noCheck});
    r.push_back({"empty roster", evt::Presence, evt::Roster, rosterPayload(true), "OnRecvRoster",
                 [](const SinkCall& c, RecordingIMClient&) { EXPECT_TRUE(c.roster.empty()); }});

    // Messages and rooms (chat messages have a table of their own)
    r.push_back({"org changed", evt::Message, evt::OrgChanged,
                 [] {
                     auto* p = new OrgChangePayload();
                     // The four slots map by position to orgid, grpid, value3 and value4. The -1
                     // and the largest 32-bit int show that sign and range survive the copy.
                     p->values[0] = 77;
                     p->values[1] = 88;
                     p->values[2] = -1;
                     p->values[3] = 2147483647;
                     return p;
                 },
                 "OnOrgChanged",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.notice.orgid, 77);
                     EXPECT_EQ(c.notice.grpid, 88);
                     EXPECT_EQ(c.notice.value3, -1);
                     EXPECT_EQ(c.notice.value4, 2147483647);
                 }});
    // Creator 10086 and member 10001 are different users here, so the entry is reported to the
    // engine. In the next row both are 10001, and the same kind leads to a request to the server
    // instead.
    r.push_back({"brought into a room", evt::Message, evt::RoomEntry,
                 [] {
                     auto* p = stanza<RoomPayload>("e22", "room1@conference.lumo.im", "me@lumo.im");
                     p->name = "项目组";
                     p->creatorJid = "10086@lumo.im";
                     p->memberJid = "10001@lumo.im/pc";
                     return p;
                 },
                 "OnSomeoneEnterRoom",
                 [](const SinkCall& c, RecordingIMClient&) {
                     const RoomInfo& room = c.room;
                     EXPECT_EQ(room.roomsrv, "room1@conference.lumo.im");
                     EXPECT_EQ(room.roomid, "room1");
                     EXPECT_EQ(room.roomtype, 3);
                     EXPECT_EQ(room.entryReport, RoomEntryReport::BroughtIn);
                     EXPECT_EQ(room.iscreator, 0);
                     EXPECT_EQ(room.flag1, 1);
                     EXPECT_EQ(room.flag2, 0);
                     EXPECT_EQ(room.creator, "10086@lumo.im");
                     EXPECT_EQ(room.uid, "10086");
                     EXPECT_EQ(room.name, "项目组");
                     EXPECT_EQ(room.member.roomid, "room1");
                     EXPECT_EQ(room.member.uid, "10001");
                     // The entry also produces a message record for the room. Its type of -2
                     // differs from the default of -1 that the org invitation row expects.
                     EXPECT_EQ(room.lastmsg.msgtype, -2);
                     EXPECT_EQ(room.lastmsg.msgid, "e22");
                     EXPECT_EQ(room.lastmsg.roomid, "room1");
                     EXPECT_EQ(room.lastmsg.sendnick, "项目组");
                     // No time was in the payload, so the value depends on when the test runs.
                     // Only the format, a lower bound and the equality of roomdate and msgdate can
                     // be checked.
                     EXPECT_TRUE(std::regex_match(room.lastmsg.msgdate, kIsoTime)) << room.lastmsg.msgdate;
                     EXPECT_GT(room.lastmsg.msgtime, 40000.0);
                     EXPECT_EQ(room.roomdate, room.lastmsg.msgdate);
                 }});
    // The creator's own room coming back asks for its details instead.
    r.push_back({"own room entry", evt::Message, evt::RoomEntry,
                 [] {
                     auto* p = stanza<RoomPayload>("e22", "room1@conference.lumo.im", "me@lumo.im");
                     p->creatorJid = "10001@lumo.im";
                     p->memberJid = "10001@lumo.im/pc";
                     return p;
                 },
                 nullptr,
                 [](const SinkCall&, RecordingIMClient& client) {
                     // With no sink call, the outgoing packet is the only visible effect. The test
                     // clears the client before each row, so the count of one belongs to this
                     // event.
                     auto sent = client.SentPackets();
                     ASSERT_EQ(sent.size(), 1u);
                     EXPECT_NE(sent[0].xml.find("<roomconfig/>"), std::string::npos);
                     EXPECT_NE(sent[0].xml.find("to=\"room1@conference.lumo.im\""), std::string::npos);
                 }});
    r.push_back({"member entered", evt::Message, evt::MemberEntered,
                 [] {
                     auto* p = stanza<RoomPayload>("e23", "noat-room", "me@lumo.im");
                     // In this kind the name is the member's; in RoomEntry the same field holds
                     // the room's name. Here it ends up in member.name and pictext, and at the
                     // start of the sentence in msgdata.
                     p->name = "小李";
                     p->memberJid = "10010@lumo.im";
                     return p;
                 },
                 "OnSomeoneEnterRoom",
                 [](const SinkCall& c, RecordingIMClient&) {
                     const RoomInfo& room = c.room;
                     EXPECT_EQ(room.roomsrv, "noat-room");
                     EXPECT_EQ(room.roomid, "noat-room");  // whole JID when it has no "@"
                     EXPECT_EQ(room.entryReport, RoomEntryReport::MemberEntered);
                     EXPECT_EQ(room.flag1, 1);
                     EXPECT_EQ(room.member.roomid, "noat-room");
                     EXPECT_EQ(room.member.jid, "10010@lumo.im");
                     EXPECT_EQ(room.member.uid, "10010");
                     EXPECT_EQ(room.member.name, "小李");
                     EXPECT_EQ(room.lastmsg.msgid, "e23");
                     EXPECT_EQ(room.lastmsg.msgtype, -2);
                     EXPECT_EQ(room.lastmsg.roomid, "noat-room");
                     EXPECT_EQ(room.lastmsg.msgdata, "小李进入了房间");
                     EXPECT_EQ(room.lastmsg.pictext, "小李");
                     EXPECT_TRUE(std::regex_match(room.lastmsg.msgdate, kIsoTime));
                     EXPECT_EQ(room.roomdate, room.lastmsg.msgdate);
                 }});
    r.push_back({"member left", evt::Message, evt::MemberLeft,
                 [] {
                     auto* p = stanza<RoomPayload>("e24", "room1@conference.lumo.im", "me@lumo.im");
                     // Two different people: the actor and the member who left. They arrive as the
                     // last two texts in that order, so swapping them fails the row.
                     p->actorJid = "10086@lumo.im";
                     p->memberJid = "10010@lumo.im";
                     return p;
                 },
                 "OnSomeoneLeaveRoom",
                 texts({"e24", "room1@conference.lumo.im", "room1", "me@lumo.im", "10086@lumo.im", "10010@lumo.im"})});
    r.push_back({"member left, room without @", evt::Message, evt::MemberLeft,
                 [] { return stanza<RoomPayload>("e24", "room1", "me@lumo.im"); }, "OnSomeoneLeaveRoom",
                 texts({"e24", "room1", "", "me@lumo.im", "", ""})});
    r.push_back({"org invitation, delayed", evt::Message, evt::OrgInvite,
                 [] {
                     auto* p = stanza<MessagePayload>("inv1", "org.lumo.im", "me@lumo.im");
                     p->body = "{\"orgid\":77,\"name\":\"研发\"}";
                     p->delayed = 1;
                     // The expected msgdate is eight hours later: 20:30 on 1 March becomes 04:30
                     // on 2 March. The stamp was chosen so that the shift crosses midnight; the
                     // milliseconds and the closing Z stay.
                     p->delayStamp = "2026-03-01T20:30:00.123Z";
                     return p;
                 },
                 "OnRecvOrgInvite",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.msg.msgid, "inv1");
                     EXPECT_EQ(c.msg.msgdata, "{\"orgid\":77,\"name\":\"研发\"}");
                     EXPECT_EQ(c.msg.delay, 1);
                     EXPECT_EQ(c.msg.msgdate, "2026-03-02T04:30:00.123Z");
                     EXPECT_EQ(c.msg.msgtype, -1);  // the rest keeps its defaults
                 }});
    // The inner lambda keeps the two pointers, not copies of the text. That works because the
    // callers pass string literals, which live as long as the program.
    auto pubsub = [](const char* type, const char* value) {
        return [type, value]() -> IMPayload* {
            auto* p = new PubsubPayload();
            p->publisherJid = "10086@lumo.im";
            p->itemType = type;
            p->value = value;
            return p;
        };
    };
    // The entity has to reach the sink unchanged, so the value must not be unescaped on the way.
    // The type text becomes a number: "status" is 1, "avatar" is 2 and other words, such as "mood"
    // below, are 0.
    r.push_back({"published status", evt::Message, evt::Published, pubsub("status", "新签名 &amp;"), "OnRecvPubsub",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.pubsub.pubsubJid, "10086@lumo.im");
                     EXPECT_EQ(c.pubsub.pubsubUid, "10086");
                     EXPECT_EQ(c.pubsub.pubsubType, 1);
                     EXPECT_EQ(c.pubsub.pubsubValue, "新签名 &amp;");
                     EXPECT_EQ(c.pubsub.pubsubToJid, "");
                 }});
    r.push_back({"published avatar", evt::Message, evt::Published, pubsub("avatar", "http://f/a.jpg"), "OnRecvPubsub",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.pubsub.pubsubType, 2);
                     EXPECT_EQ(c.pubsub.pubsubValue, "http://f/a.jpg");
                 }});
    r.push_back({"published other", evt::Message, evt::Published, pubsub("mood", "happy"), "OnRecvPubsub",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.pubsub.pubsubType, 0);
                     EXPECT_EQ(c.pubsub.pubsubValue, "");
                 }});
    // Belongs to the Message category, yet ends in the same call as a failed sign-in in the
    // Connection category.
    r.push_back({"auth revoked", evt::Message, evt::AuthRevoked, none, "OnAuthResult", texts({}, {0})});
    r.push_back({"room address", evt::Message, evt::RoomAddress,
                 [] {
                     auto* p = stanza<RoomPayload>("", "room1@conference.lumo.im", "me@lumo.im");
                     p->name = "项目组";
                     return p;
                 },
                 "OnRoomJid",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.room.roomsrv, "room1@conference.lumo.im");
                     // An address notice puts the payload's name into roomname, whereas the room
                     // entry row above expects it in name.
                     EXPECT_EQ(c.room.roomname, "项目组");
                     EXPECT_EQ(c.room.roomid, "room1");
                 }});
    r.push_back({"room address without @", evt::Message, evt::RoomAddress,
                 [] { return stanza<RoomPayload>("", "tmp-room", ""); }, "OnRoomJid",
                 [](const SinkCall& c, RecordingIMClient&) { EXPECT_EQ(c.room.roomid, "tmp-room"); }});
    r.push_back({"member list", evt::Message, evt::RoomMembers,
                 [] {
                     auto* p = stanza<RoomMembersPayload>("", "room1@conference.lumo.im", "me@lumo.im");
                     // Three cases in one list: "available" must become "1", "unavailable" must
                     // become "0", and the third item is dropped for lack of an "@".
                     p->items = {{"10086@lumo.im", "王五", "available"},
                                 {"10010@lumo.im", "Li Si", "unavailable"},
                                 {"noat", "x", "away"}};
                     return p;
                 },
                 "OnRecvRoomMembers",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.members.roomid, "room1");
                     EXPECT_EQ(c.members.roomsrv, "room1@conference.lumo.im");
                     ASSERT_EQ(c.members.members.size(), 2u) << "the item without an address names nobody";
                     auto it = c.members.members.begin();
                     // Despite its name, fulljid holds the room's address; the member's own is in
                     // jid.
                     EXPECT_EQ(it->fulljid, "room1@conference.lumo.im");
                     EXPECT_EQ(it->roomid, "room1");
                     EXPECT_EQ(it->jid, "10086@lumo.im");
                     EXPECT_EQ(it->uid, "10086");
                     EXPECT_EQ(it->name, "王五");
                     // For a Chinese name only the presence of a value is checked. The Latin name
                     // "Li Si" must come through unchanged.
                     EXPECT_FALSE(it->pyqname.empty());
                     EXPECT_EQ(it->state, "1");
                     ++it;
                     EXPECT_EQ(it->state, "0");
                     EXPECT_EQ(it->pyqname, "Li Si");
                 }});
    r.push_back({"room renamed", evt::Message, evt::RoomRenamed,
                 [] {
                     auto* p = stanza<RoomPayload>("", "room1@conference.lumo.im", "me@lumo.im");
                     p->name = "新名字";
                     p->memberJid = "10086@lumo.im";
                     return p;
                 },
                 "OnSomeoneSetRoomName", texts({"room1@conference.lumo.im", "新名字", "10086@lumo.im"})});
    r.push_back({"one-to-one receipt", evt::Message, evt::Receipt,
                 [] {
                     // Addressed to the own account; the receipt names the peer.
                     auto* p = stanza<ReceiptPayload>("r1", "lumo.im", "me@lumo.im/pc");
                     p->ackId = "m1";
                     // The value 1 selects the one-to-one call. Its address and user id come from
                     // peer, since neither from nor to names the other person here.
                     p->singleChat = 1;
                     p->peer = "10086@lumo.im";
                     return p;
                 },
                 "OnRecvSingleChatBack", texts({"10086@lumo.im", "10086", "m1"})});
    r.push_back({"room receipt", evt::Message, evt::Receipt,
                 [] {
                     // The sender's resource after the "/" is cut off, so the engine gets the bare
                     // room address. singleChat is left at its default, which counts as a room
                     // receipt.
                     auto* p = stanza<ReceiptPayload>("r1", "room1@conference.lumo.im/小明", "me@lumo.im");
                     p->ackId = "m2";
                     return p;
                 },
                 "OnRecvRoomChatBack", texts({"room1@conference.lumo.im", "m2"})});
    r.push_back({"room receipt without resource", evt::Message, evt::Receipt,
                 [] {
                     auto* p = stanza<ReceiptPayload>("r1", "room1@conference.lumo.im", "me@lumo.im");
                     p->ackId = "m3";
                     // A value other than 1 also means a room, so 2 gives the same call as the
                     // default above.
                     p->singleChat = 2;
                     return p;
                 },
                 "OnRecvRoomChatBack", texts({"room1@conference.lumo.im", "m3"})});
    r.push_back({"peer read", evt::Message, evt::PeerRead,
                 [] {
                     auto* p = new PeerReadPayload();
                     p->msgId = "m1";
                     p->toJid = "10001@lumo.im";
                     // The address keeps its "/phone" in fromjid, while fromuid is cut to 10086.
                     // That id also serves as roomid, so a one-to-one conversation is keyed by the
                     // other person's user id.
                     p->fromJid = "10086@lumo.im/phone";
                     return p;
                 },
                 "OnRecvPeerRead",
                 [](const SinkCall& c, RecordingIMClient&) {
                     EXPECT_EQ(c.msg.msgid, "m1");
                     EXPECT_EQ(c.msg.tojid, "10001@lumo.im");
                     EXPECT_EQ(c.msg.fromjid, "10086@lumo.im/phone");
                     EXPECT_EQ(c.msg.touid, "10001");
                     EXPECT_EQ(c.msg.fromuid, "10086");
                     EXPECT_EQ(c.msg.roomid, "10086");
                 }});
    // A bounce names where the message went, not who sent it back.
    r.push_back({"send failed", evt::Message, evt::SendFailed,
                 [] {
                     auto* p = stanza<BouncePayload>("m4", "lumo.im", "me@lumo.im/pc");
                     p->sentTo = "10086@lumo.im";
                     // The reason is not passed on: the exact comparison accepts only the peer's
                     // address and the message id.
                     p->condition = "service-unavailable";
                     return p;
                 },
                 "OnSendFailed", texts({"10086@lumo.im", "m4"})});

    // Identity and traffic
    r.push_back({"identity", evt::Identity, evt::IdentityTexts,
                 [] {
                     auto* p = new IdentityPayload();
                     p->first = "id-1";
                     p->second = "node/10001";
                     return p;
                 },
                 nullptr, noCheck});
    r.push_back({"identity none", evt::Identity, evt::IdentityNone, none, nullptr, noCheck});
    // One maker serves both directions, so the SEND or RECV in the expected texts can only come
    // from the kind.
    auto traffic = [] {
        auto* p = new TrafficPayload();
        p->text = "<message/>";
        return p;
    };
    r.push_back({"sent traffic", evt::Traffic, evt::Sent, traffic, "Log", texts({"SEND", "<message/>"}, {0, 1})});
    r.push_back(
        {"received traffic", evt::Traffic, evt::Received, traffic, "Log", texts({"RECV", "<message/>"}, {0, 1})});

    // Unknown kinds and categories, and payloads that do not fit the kind:
    // released, nothing else.
    std::vector<std::pair<int, int>> unknown = {{evt::Connection, evt::TimeOut + 1},
                                                {evt::Presence, evt::RosterPush + 1},
                                                {evt::Message, evt::MemberAdded + 1},
                                                {evt::Identity, evt::IdentityTexts + 1},
                                                {evt::Traffic, evt::Received + 1},
                                                {evt::Traffic + 1, 0},
                                                {99, 1},
                                                {-1, 0}};
    for (int kind : unnamedMessageKinds())
        unknown.push_back({evt::Message, kind});
    // These events carry a real payload although their kind means nothing, so the release is also
    // tried with something to free. The rows share one label; the trace in the test tells them
    // apart by category and kind.
    for (const auto& [category, kind] : unknown)
        r.push_back({"unknown", category, kind, [] { return new TrafficPayload(); }, nullptr, noCheck});
    // Kinds that need a payload must cope with a null one. This row and the next expect no sink
    // call, so an event with no data is not reported as an empty message or time.
    r.push_back({"message kind without payload", evt::Message, kOneToOneText, none, nullptr, noCheck});
    r.push_back({"server time without payload", evt::Connection, evt::ServerTime, none, nullptr, noCheck});
    // The payload's real type has to be checked, not assumed from the kind. Treating a
    // TrafficPayload as a roster would read members it does not have.
    r.push_back({"roster with a wrong payload", evt::Presence, evt::Roster, [] { return new TrafficPayload(); },
                 nullptr, noCheck});
    r.push_back({"receipt with a wrong payload", evt::Message, evt::Receipt, [] { return new MessagePayload(); },
                 nullptr, noCheck});
    r.push_back({"bounce with a wrong payload", evt::Message, evt::SendFailed, [] { return new MessagePayload(); },
                 nullptr, noCheck});
    return r;
}

}  // namespace

TEST_F(IMLogicEventTest, EachEventMakesOneSinkCallAndOneRelease)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(std::string(row.label) + " (" + std::to_string(row.category) + "," + std::to_string(row.kind) +
                     ")");
        // Both recorders are emptied so that calls and packets counted below belong to this row
        // alone.
        sink.Clear();
        client->Clear();
        // inject() returns the number of releases: 0 would mean a leaked event and 2 a double
        // release.
        EXPECT_EQ(inject(row.category, row.kind, row.payload()), 1);
        auto calls = sink.Calls();
        if (!row.op) {
            // The streamed part is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(calls.empty()) << calls.front().op;
            row.check(SinkCall(), *client);
            continue;
        }
        // Fatal on purpose: calls[0] is read next. A wrong count therefore ends the whole table at
        // this row, while a wrong operation name lets the other rows run.
        ASSERT_EQ(calls.size(), 1u) << (calls.empty() ? "no call" : calls.front().op + " ...");
        EXPECT_EQ(calls[0].op, row.op);
        row.check(calls[0], *client);
    }
}

// Authentication sets the clock, tells the engine twice and marks the client
// signed in.
TEST_F(IMLogicEventTest, ServerTimeSignsIn)
{
    auto* p = new ServerTimePayload();
    // Read as milliseconds since 1970, this is the first instant of 2026 in UTC. The clock must
    // give the year 2026 afterwards, which also holds if hours are added for a zone east of UTC.
    p->serverTime = "1767225600000";
    p->tick = 12345;
    EXPECT_EQ(inject(evt::Connection, evt::ServerTime, p), 1);
    auto calls = sink.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The order matters to the engine: it has the server's time before it hears that sign-in
    // succeeded.
    EXPECT_EQ(calls[0].op, "OnServerTime");
    EXPECT_EQ(calls[0].texts, std::vector<std::string>{"1767225600000"});
    EXPECT_EQ(calls[0].numbers, std::vector<long long>{12345});
    EXPECT_EQ(calls[1].op, "OnAuthResult");
    EXPECT_EQ(calls[1].numbers, std::vector<long long>{1});
    EXPECT_EQ(client->Calls(), std::vector<std::string>{"SetLoggedIn(1)"});
    std::string now;
    double ole = 0;
    logic.GetClock().Now(now, ole);
    EXPECT_EQ(now.substr(0, 4), "2026");
}

TEST_F(IMLogicEventTest, IdentityNamesTheNodeOfBothPublications)
{
    auto* id = new IdentityPayload();
    // The two texts have separate uses: first is what GetIdentity returns, second becomes the node
    // attribute of later publish stanzas.
    id->first = "id-1";
    id->second = "node/10001";
    EXPECT_EQ(inject(evt::Identity, evt::IdentityTexts, id), 1);
    EXPECT_EQ(logic.GetIdentity(), "id-1");
    logic.PubsubMyStatus("签名");
    logic.PubsubMyHeadappear("http://f/a.jpg");
    auto sent = client->SentPackets();
    // The client is not cleared after the identity event, so a count of two also shows that the
    // event itself sent nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].xml.find("<publish node=\"node/10001\">"), std::string::npos);
    EXPECT_NE(sent[0].xml.find("<type>status</type>"), std::string::npos);
    EXPECT_NE(sent[1].xml.find("<publish node=\"node/10001\">"), std::string::npos);
    EXPECT_NE(sent[1].xml.find("<type>avatar</type>"), std::string::npos);
}

// Without a sink events are still released once and change nothing else.
TEST(IMLogicNoSinkTest, EventsAreReleasedWithoutASink)
{
    // Declared before logic, so it outlives it. The test sets no sink, and reaches the client
    // through factory.last() once Connect has been called.
    RecordingClientFactory factory;
    IMLogic logic;
    logic.Init(true);
    logic.SetAccount("me@lumo.im", "t", "pc");
    logic.Connect("h", 1);
    for (const Row& row : rows()) {
        // The event holds a pointer to this counter on the stack, so it must be released before
        // the loop turn ends. The row's check is not run, as there is no sink call to look at.
        std::atomic<int> releases{0};
        factory.last()->Inject(new CountingEvent(row.category, row.kind, row.payload(), &releases));
        EXPECT_EQ(releases, 1) << row.label;
    }
}

// The chat library's own notices (a connection it ended for want of an
// answer, a dropped stanza) go to the program's log, not to stderr.
TEST(IMLogicNoticesTest, TheChatLibrarysNoticesGoToTheLog)
{
    lumo::testing::TempDir folder;
    // The log has to be open before the notice is sent. The test for a null logger comes first, so
    // a missing logger fails the assertion instead of crashing.
    ASSERT_TRUE(logger && logger->OpenInFolder(folder.path(), "lumo"));
    RecordingClientFactory factory;
    IMLogic logic;
    logic.Init(true);
    // The test installs no notice sink itself, so the line can reach the log only through what
    // setting up IMLogic has done.
    Notice("%s; connection closed", "the server did not answer");
    std::string all;
    // Reads every file in the folder, so the test does not depend on how the logger names its
    // files.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(all.find("lumo chat: the server did not answer; connection closed"), std::string::npos) << all;
    // The notice sink is set by a free function and is not tied to this logic object, so it is
    // reset here before later tests run.
    SetNoticeSink(nullptr);
}

TEST_F(IMLogicEventTest, NullEventIsIgnored)
{
    // Calls OnEvent directly, because inject() would wrap its arguments in a real event.
    logic.OnEvent(nullptr);
    EXPECT_TRUE(sink.Calls().empty());
}

// Presence answers, identity and traffic reach the engine while the event is
// still held; everything else is copied out and released before the call.
TEST_F(IMLogicEventTest, ReleaseComesBeforeOrAfterTheCallByKind)
{
    // A 0 means the event is still held while the sink runs, so its payload may be read in place.
    // A 1 means it is already gone, so the call can only use copies.
    const struct {
        int category;
        int kind;
        std::function<IMPayload*()> payload;
        int releasedAtCall;  // releases seen inside the sink call
    } cases[] = {
        {evt::Presence, evt::Subscribe, [] { return new PresencePayload(); }, 0},
        {evt::Presence, evt::Unsubscribed, [] { return new PresencePayload(); }, 0},
        {evt::Presence, evt::SetMyInfoResult, [] { return new ResultPayload(); }, 0},
        {evt::Traffic, evt::Received, [] { return new TrafficPayload(); }, 0},
        {evt::Connection, evt::Connected, [] { return nullptr; }, 1},
        {evt::Presence, evt::Roster, [] { return new RosterPayload(); }, 1},
        {evt::Message, kOneToOneText,
         [] {
             auto* p = new MessagePayload();
             p->from = "10086@lumo.im/pc";
             return p;
         },
         1},
        {evt::Message, evt::MemberLeft, [] { return new RoomPayload(); }, 1},
        {evt::Message, evt::Receipt, [] { return new ReceiptPayload(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + "," + std::to_string(c.kind));
        std::atomic<int> releases{0};
        std::vector<int> seen;
        sink.Clear();
        // The hook runs inside the sink call and notes the counter at that moment, which tells
        // apart a release before the call from one after it. The final count is 1 in both cases.
        sink.SetHook([&](const SinkCall&) { seen.push_back(releases); });
        client->Inject(new CountingEvent(c.category, c.kind, c.payload(), &releases));
        // Removed before seen and releases go out of scope, since the hook refers to both.
        sink.SetHook(nullptr);
        EXPECT_EQ(releases, 1);
        // Comparing with a list of one element also proves that the event made exactly one sink
        // call.
        EXPECT_EQ(seen, std::vector<int>{c.releasedAtCall});
    }
}
