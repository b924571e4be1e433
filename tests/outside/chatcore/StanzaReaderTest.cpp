#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "chat/ChatFixtures.h"
#include "chatcore/StanzaReader.h"

using namespace chatcore;
using lumo::testing::chatFixture;

namespace {

struct EventDeleter {
    void operator()(IMEvent* e) const
    {
        if (e)
            e->Release();
    }
};
using EventPtr = std::unique_ptr<IMEvent, EventDeleter>;

EventPtr read(const std::string& fixtureName, int requestType = 0)
{
    const std::string xml = chatFixture(fixtureName);
    EXPECT_FALSE(xml.empty()) << fixtureName;
    return EventPtr(StanzaReader("me@lumo.im/pc").Read(xml, requestType));
}

template <class P>
const P& payload(const EventPtr& e)
{
    const P* p = dynamic_cast<const P*>(e->payload);
    if (!p)
        throw std::runtime_error("payload of the wrong type");
    return *p;
}

struct Row {
    const char* fixture;
    int requestType;
    int category;
    int kind;
    std::function<void(const EventPtr&)> check;
};

}  // namespace

// Incoming forms, several of them the very fixtures our own packets write
// (a request read by the peer it was sent to).
TEST(StanzaReaderTest, EachIncomingFormBecomesItsEvent)
{
    const Row rows[] = {
        {"req_add_friend.xml", 0, 1, 0,
         [](const EventPtr& e) {
             const auto& p = payload<PresencePayload>(e);
             EXPECT_EQ(p.id, "pk3");
             EXPECT_EQ(p.to, "10086@lumo.im");
             EXPECT_EQ(p.nick, "小明");
             EXPECT_EQ(p.text, "我是<小明> & 你好");
         }},
        {"req_agree_subscribe.xml", 0, 1, 1,
         [](const EventPtr& e) {
             EXPECT_STREQ(payload<PresencePayload>(e).GetFrom(), "me@lumo.im/pc");
             EXPECT_STREQ(payload<PresencePayload>(e).GetTo(), "10086@lumo.im");
         }},
        {"req_delete_friend.xml", 0, 1, 2, [](const EventPtr&) {}},
        {"req_disagree_subscribe.xml", 0, 1, 3, [](const EventPtr&) {}},
        {"req_agree_peer_unsubscribe.xml", 0, 1, 3, [](const EventPtr&) {}},
        {"in_info_result.xml", 1, 1, 4,
         [](const EventPtr& e) {
             EXPECT_EQ(payload<ResultPayload>(e).id, "chg1");
             EXPECT_EQ(payload<ResultPayload>(e).result, 0);
         }},
        {"in_info_error.xml", 1, 1, 4, [](const EventPtr& e) { EXPECT_EQ(payload<ResultPayload>(e).result, 403); }},
        {"in_roster.xml", 0, 1, 5,
         [](const EventPtr& e) {
             const auto& items = payload<RosterPayload>(e).items;
             ASSERT_EQ(items.size(), 2u);
             const auto& a = items.front();
             EXPECT_EQ(a.jid, "10086@lumo.im");
             EXPECT_EQ(a.name, "小王");
             EXPECT_EQ(a.subscription, "both");
             EXPECT_EQ(a.remark, "签名 & more");
             EXPECT_EQ(a.remark2, "老王");
             EXPECT_EQ(a.photoUrl, "http://f/1.jpg");
             EXPECT_EQ(a.sortKey1, "xiaowang");
             EXPECT_EQ(a.sortKey2, "xw");
             EXPECT_EQ(a.sex, "1");
             EXPECT_EQ(items.back().subscription, "to");
             EXPECT_EQ(items.back().sex, "") << "an item without the attribute";
         }},
        {"in_roster_push.xml", 0, 1, 6,
         [](const EventPtr& e) { EXPECT_EQ(payload<RosterPayload>(e).items.front().subscription, "none"); }},
        {"in_org_change.xml", 0, 2, 0,
         [](const EventPtr& e) {
             const auto& p = payload<OrgChangePayload>(e);
             EXPECT_EQ(p.values[0], 77);
             EXPECT_EQ(p.values[1], 88);
             EXPECT_EQ(p.values[2], 1);
             EXPECT_EQ(p.values[3], 2);
         }},
        {"in_room_entry.xml", 0, 2, 22,
         [](const EventPtr& e) {
             const auto& p = payload<RoomPayload>(e);
             EXPECT_EQ(p.from, "room1@conference.lumo.im");
             EXPECT_EQ(p.creatorJid, "10086@lumo.im");
             EXPECT_EQ(p.memberJid, "me@lumo.im");
             EXPECT_EQ(p.name, "项目组");
         }},
        {"in_member_entered.xml", 0, 2, 23,
         [](const EventPtr& e) {
             const auto& p = payload<RoomPayload>(e);
             EXPECT_EQ(p.from, "room1@conference.lumo.im");
             EXPECT_EQ(p.memberJid, "10010@lumo.im");
             EXPECT_EQ(p.name, "小李");
             EXPECT_EQ(p.id, "p9");
         }},
        {"in_member_left.xml", 0, 2, 24,
         [](const EventPtr& e) {
             const auto& p = payload<RoomPayload>(e);
             EXPECT_EQ(p.id, "pk10");
             EXPECT_EQ(p.memberJid, "10010@lumo.im");
             EXPECT_EQ(p.actorJid, "10086@lumo.im");
         }},
        {"in_org_invite.xml", 0, 2, 25,
         [](const EventPtr& e) {
             const auto& p = payload<MessagePayload>(e);
             EXPECT_EQ(p.body, "{\"orgid\":77,\"name\":\"研发<部>\"}");
             EXPECT_EQ(p.delayed, 1);
             EXPECT_EQ(p.delayStamp, "2026-03-01T20:30:00Z");
         }},
        {"in_pubsub_status.xml", 0, 2, 26,
         [](const EventPtr& e) {
             const auto& p = payload<PubsubPayload>(e);
             EXPECT_EQ(p.publisherJid, "10086@lumo.im");
             EXPECT_EQ(p.itemType, "status");
             EXPECT_EQ(p.value, "新签名 \"quoted\"");
         }},
        {"in_auth_revoked.xml", 0, 2, 30, [](const EventPtr& e) { EXPECT_EQ(e->payload, nullptr); }},
        {"in_auth_password_changed.xml", 0, 0, 5, [](const EventPtr& e) { EXPECT_EQ(e->payload, nullptr); }},
        {"in_room_config.xml", 2, 2, 34,
         [](const EventPtr& e) {
             EXPECT_EQ(payload<RoomPayload>(e).from, "room1@conference.lumo.im");
             EXPECT_EQ(payload<RoomPayload>(e).name, "项目<组>");
         }},
        {"in_room_members.xml", 3, 2, 35,
         [](const EventPtr& e) {
             const auto& p = payload<RoomMembersPayload>(e);
             ASSERT_EQ(p.items.size(), 2u);
             EXPECT_EQ(p.items.front().jid, "10086@lumo.im");
             EXPECT_EQ(p.items.front().nick, "王五");
             EXPECT_EQ(p.items.front().presence, "available");
             EXPECT_EQ(p.items.back().presence, "unavailable");
         }},
        {"in_room_renamed.xml", 0, 2, 36,
         [](const EventPtr& e) {
             const auto& p = payload<RoomPayload>(e);
             EXPECT_EQ(p.from, "room1@conference.lumo.im");
             EXPECT_EQ(p.name, "周末<聚餐>");
             EXPECT_EQ(p.memberJid, "10086@lumo.im/pc");
         }},
        {"in_receipt_single.xml", 0, 2, 37,
         [](const EventPtr& e) {
             EXPECT_EQ(payload<ReceiptPayload>(e).ackId, "m1");
             EXPECT_EQ(payload<ReceiptPayload>(e).singleChat, 1);
             EXPECT_EQ(payload<ReceiptPayload>(e).peer, "10086@lumo.im");
         }},
        {"in_receipt_room.xml", 0, 2, 37,
         [](const EventPtr& e) {
             EXPECT_EQ(payload<ReceiptPayload>(e).ackId, "m2");
             EXPECT_EQ(payload<ReceiptPayload>(e).singleChat, 0);
         }},
        {"req_tell_peer_read.xml", 0, 2, 38,
         [](const EventPtr& e) {
             const auto& p = payload<PeerReadPayload>(e);
             EXPECT_EQ(p.msgId, "msg-42");
             EXPECT_EQ(p.fromJid, "me@lumo.im/pc");
             EXPECT_EQ(p.toJid, "10086@lumo.im");
             EXPECT_EQ(p.fromUid, "me");
             EXPECT_EQ(p.toUid, "10086");
             EXPECT_EQ(p.roomId, "me");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        EventPtr e = read(row.fixture, row.requestType);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->category, row.category);
        EXPECT_EQ(e->kind, row.kind);
        row.check(e);
    }
}

TEST(StanzaReaderTest, DelayAndMentionOnMessages)
{
    const std::string xml =
        "<message type='groupchat' id='m9' from='room1@conference.lumo.im/10086' to='me@lumo.im/pc'>"
        "<body>hi</body><delay xmlns='urn:xmpp:delay' stamp='2026-03-01T20:30:00.123Z'/>"
        "<mention xmlns='urn:lumo:mention'>10001,10002</mention>"
        "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' "
        "jid='me@lumo.im/phone'/></addresses>"
        "</message>";
    EventPtr e(StanzaReader("me@lumo.im/pc").Read(xml));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, evt::MessageKindOf(evt::Room, evt::Text));
    const auto& p = payload<MessagePayload>(e);
    EXPECT_EQ(p.delayed, 1);
    EXPECT_EQ(p.delayStamp, "2026-03-01T20:30:00.123Z");
    EXPECT_EQ(p.mention, 1);
    EXPECT_EQ(p.mentionList, "10001,10002");
    EXPECT_EQ(p.senderJid, "me@lumo.im/phone");
    EXPECT_EQ(p.echo, 1);  // sent by the own account from another device
}

// Stanzas that are none of ours give no event.
TEST(StanzaReaderTest, ForeignOrBrokenStanzasGiveNothing)
{
    StanzaReader reader("me@lumo.im/pc");
    const char* none[] = {
        "<message from='a@lumo.im' to='me@lumo.im'/>",  // no body, nothing known
        "<message type='chat'><composing xmlns='http://jabber.org/protocol/chatstates'/></message>",
        "<presence from='a@lumo.im/pc'/>",
        "<iq type='result' id='x'/>",  // answers no request of ours
        "<iq type='get' id='x'><ping xmlns='urn:xmpp:ping'/></iq>",
        "<stream:features xmlns:stream='http://etherx.jabber.org/streams'/>",
        "<message><body>unclosed",
        "",
    };
    for (const char* xml : none)
        EXPECT_EQ(reader.Read(xml), nullptr) << xml;
    // An iq answer is read by what it answers.
    EventPtr config(reader.Read(chatFixture("in_room_config.xml"), 3));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->kind, evt::RoomMembers);
}
