/*
 * Checks two stages of an incoming chat stream: cutting oversized stanzas out of the raw bytes,
 * and turning one whole stanza into a typed event. The reader tests hand XML to Read together with
 * the number of the request it answers, then compare the category, kind and payload of the event
 * that comes back, or expect null. Events are held in an EventPtr, and a checked cast reaches the
 * payload inside them. The gate tests push a stream through in pieces of several sizes and compare
 * the output byte for byte with the input minus the refused stanza. The two stages are tested
 * apart; the notice sink is the one setting that outlives a test, so the test that installs it
 * also takes it out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChatFixtures.h"
#include "chatcore/ChatNotices.h"
#include "chatcore/StanzaGate.h"
#include "chatcore/StanzaReader.h"

using namespace chatcore;
using lumo::testing::chatFixture;

namespace {

// The events from Read are given back with Release and not deleted, so they need their own deleter
// to sit in a unique_ptr.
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
    // An empty fixture would also make Read return null, as the empty string does in the test of
    // broken stanzas; this line tells a fixture problem from a reader problem.
    EXPECT_FALSE(xml.empty()) << fixtureName;
    return EventPtr(StanzaReader("me@lumo.im/pc").Read(xml, requestType));
}

// Returns a reference into the event, valid only as long as the EventPtr holds it. A null payload
// fails the cast as well, so the rows that expect no payload look at the field directly.
template <class P>
const P& payload(const EventPtr& e)
{
    const P* p = dynamic_cast<const P*>(e->payload);
    // An exception is used because an ASSERT can only return from a void function. The test
    // framework reports it as a failure and leaves the test, so later rows are not run.
    if (!p)
        throw std::runtime_error("payload of the wrong type");
    return *p;
}

// One line of the table: the input, the request it answers (0 for none), the expected category and
// kind, and a check of the payload. Kinds are numbered within a category: kind 0 occurs under both
// 1 and 2, and kind 5 under both 0 and 1.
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
             // The angle brackets and the ampersand must come out as plain characters, which shows
             // that entities are decoded before the text reaches the payload.
             EXPECT_EQ(p.text, "我是<小明> & 你好");
         }},
        {"req_agree_subscribe.xml", 0, 1, 1,
         [](const EventPtr& e) {
             // The sender is our own address because the fixture is a packet we write ourselves,
             // read here as the peer would read it.
             EXPECT_STREQ(payload<PresencePayload>(e).GetFrom(), "me@lumo.im/pc");
             EXPECT_STREQ(payload<PresencePayload>(e).GetTo(), "10086@lumo.im");
         }},
        {"req_delete_friend.xml", 0, 1, 2, [](const EventPtr&) {}},
        {"req_disagree_subscribe.xml", 0, 1, 3, [](const EventPtr&) {}},
        {"req_agree_peer_unsubscribe.xml", 0, 1, 3, [](const EventPtr&) {}},
        {"in_info_result.xml", 1, 1, 4,
         [](const EventPtr& e) {
             EXPECT_EQ(payload<ResultPayload>(e).id, "chg1");
             // Success is reported as 0 and a failure as its error code, 403 in the next row, so
             // both outcomes arrive as the same kind with the same payload type.
             EXPECT_EQ(payload<ResultPayload>(e).result, 0);
         }},
        {"in_info_error.xml", 1, 1, 4, [](const EventPtr& e) { EXPECT_EQ(payload<ResultPayload>(e).result, 403); }},
        {"in_roster.xml", 0, 1, 5,
         [](const EventPtr& e) {
             const auto& items = payload<RosterPayload>(e).items;
             // An ASSERT inside a check leaves only that lambda: it protects front() and back()
             // here, and the loop still goes on to the next row.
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
             // A missing attribute reads as an empty string and raises no error.
             EXPECT_EQ(items.back().sex, "") << "an item without the attribute";
         }},
        {"in_roster_push.xml", 0, 1, 6,
         [](const EventPtr& e) { EXPECT_EQ(payload<RosterPayload>(e).items.front().subscription, "none"); }},
        {"in_org_change.xml", 0, 2, 0,
         [](const EventPtr& e) {
             const auto& p = payload<OrgChangePayload>(e);
             // The four numbers are told apart only by their index, so the fixture's values all
             // differ and a swapped pair would show.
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
             // The body of an invitation is JSON text handed on unparsed; only the XML layer is
             // undone, which is why the angle brackets inside the name are literal.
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
             // The member keeps its resource here, unlike the bare address expected when a member
             // is added or leaves.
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
             // Receipts from a room and from a single chat share kind 37; only this flag separates
             // them.
             EXPECT_EQ(payload<ReceiptPayload>(e).singleChat, 0);
         }},
        {"req_tell_peer_read.xml", 0, 2, 38,
         [](const EventPtr& e) {
             const auto& p = payload<PeerReadPayload>(e);
             EXPECT_EQ(p.msgId, "msg-42");
             // As with the other packets of our own, the reading side is played by the peer, so
             // the sender is our address and the recipient is the friend.
             EXPECT_EQ(p.fromJid, "me@lumo.im/pc");
             EXPECT_EQ(p.toJid, "10086@lumo.im");
         }},
    };
    for (const Row& row : rows) {
        // Puts the fixture's name into each failure message, including those from inside the
        // check, whose line alone would not tell the row.
        SCOPED_TRACE(row.fixture);
        EventPtr e = read(row.fixture, row.requestType);
        // Stops the whole test on a null event, because the next lines and the row's check
        // dereference it.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->category, row.category);
        EXPECT_EQ(e->kind, row.kind);
        row.check(e);
    }
}

TEST(StanzaReaderTest, DelayAndMentionOnMessages)
{
    // One room message carries a body and three extras at once, so that reading one of them cannot
    // hide another. The sender address names the account's phone, while the reader runs as its pc.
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
    // The stamp is kept as the text that came, milliseconds included; it is not parsed and written
    // anew.
    EXPECT_EQ(p.delayStamp, "2026-03-01T20:30:00.123Z");
    EXPECT_EQ(p.mention, 1);
    EXPECT_EQ(p.mentionList, "10001,10002");
    // The true sender comes from the ofrom address and not from the room's occupant address in the
    // from attribute.
    EXPECT_EQ(p.senderJid, "me@lumo.im/phone");
    EXPECT_EQ(p.echo, 1);  // sent by the own account from another device
}

// Stanzas that are none of ours give no event.
TEST(StanzaReaderTest, ForeignOrBrokenStanzasGiveNothing)
{
    // One reader takes the whole list and then a good stanza, so a broken document must leave
    // nothing behind that spoils the next call.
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
    // The same fixture gives kind 34 in the table, where it is read with request type 2. The
    // number passed in picks the kind, not the content of the answer.
    EXPECT_EQ(config->kind, evt::RoomMembers);
}

namespace {

// Lines caught by recordNotice, in order of arrival. The vector outlives a single test run, so a
// test that counts notices has to clear it first.
std::vector<std::string> notices;

void recordNotice(const std::string& line)
{
    notices.push_back(line);
}

}  // namespace

// Message texts up to 64 KiB are read; a longer body, subject, invitation or
// mention list refuses the whole message, with a notice to the program's sink.
TEST(StanzaReaderTest, OverlongMessageTextsAreRefused)
{
    notices.clear();
    SetNoticeSink(&recordNotice);
    StanzaReader reader("me@lumo.im/pc");
    // The limit counts bytes, and the filler is the one-byte x, so the length of the string is
    // exactly the size being tested.
    const size_t most = StanzaReader::kMaxTextBytes;
    // Each case builds a stanza around a text of any length, so the same text can be tried in
    // every place that has the limit.
    struct Case {
        const char* label;
        std::function<std::string(const std::string&)> stanza;
    } cases[] = {
        {"body",
         [](const std::string& t) {
             return "<message type='chat' from='a@lumo.im/pc'><body>" + t + "</body></message>";
         }},
        {"bulletin body",
         [](const std::string& t) {
             return "<message type='chat' from='a@lumo.im'><bulletin xmlns='com.lumo.notification'/><body>" + t +
                    "</body></message>";
         }},
        {"subject",
         [](const std::string& t) {
             return "<message type='groupchat' from='r@room.lumo.im/n'><subject>" + t + "</subject></message>";
         }},
        {"invitation",
         [](const std::string& t) {
             return "<message from='lumo.im'><orginvite xmlns='urn:lumo:orginvite'>" + t + "</orginvite></message>";
         }},
        {"mention list",
         [](const std::string& t) {
             return "<message type='chat' from='a@lumo.im/pc'><body>hi</body><mention xmlns='urn:lumo:mention'>" + t +
                    "</mention></message>";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The limit itself is still allowed: 65,536 bytes are read and 65,537 are refused, so an
        // off-by-one in either direction fails.
        EventPtr fits(reader.Read(c.stanza(std::string(most, 'x'))));
        EXPECT_TRUE(fits);
        EventPtr over(reader.Read(c.stanza(std::string(most + 1, 'x'))));
        EXPECT_FALSE(over);
    }
    // The sink is taken out before the ASSERT below, which may leave the test early and would
    // otherwise leave recordNotice installed for the tests that follow. The loop above uses only
    // EXPECT, so this line is reached even after a failed case.
    SetNoticeSink(nullptr);
    ASSERT_EQ(notices.size(), std::size(cases)) << "one notice a refused message, none for the ones read";
    // The cases run in order, so the first notice belongs to the plain body. The full wording is
    // compared, including which text was too long and the limit.
    EXPECT_EQ(notices[0], "lumo chat: message refused: its body is over 65536 bytes");
}

// A room's name is cut to a bound, at a whole character, whichever way it
// comes: a member's subject, an invitation or the answer to a room query.
TEST(StanzaReaderTest, RoomNamesAreBounded)
{
    StanzaReader reader("me@lumo.im/pc");
    const size_t most = StanzaReader::kMaxRoomNameChars;
    // A local helper, since the file's own repeat is declared further down and cannot be seen from
    // here.
    auto repeat = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // Three stanzas that can carry a room name. Only the room query is an iq answer, so only it
    // needs a request type, 2.
    const struct {
        const char* label;
        int requestType;
        std::function<std::string(const std::string&)> stanza;
    } ways[] = {
        {"subject", 0,
         [](const std::string& t) {
             return "<message type='groupchat' from='r@room.lumo.im/n'><subject>" + t + "</subject></message>";
         }},
        {"invitation", 0,
         [](const std::string& t) {
             return "<message from='r@room.lumo.im' to='me@lumo.im'><x xmlns='http://jabber.org/protocol/muc#user'>"
                    "<invite from='a@lumo.im' to='me@lumo.im'/><roomname>" +
                    t + "</roomname></x></message>";
         }},
        {"room query", 2,
         [](const std::string& t) {
             return "<iq type='result' from='r@room.lumo.im' id='q1'><query "
                    "xmlns='http://jabber.org/protocol/muc#extra'><roomconfig><name>" +
                    t + "</name></roomconfig></query></iq>";
         }},
    };
    // The bound counts characters, not bytes. As many three-byte characters as the bound allows
    // pass whole; 5,000 pairs of a one-byte and a three-byte character are 10,000 characters and
    // keep half the bound in pairs; one four-byte emoji too many loses just that one, so an emoji
    // counts once.
    const struct {
        std::string name;
        std::string read;
    } names[] = {
        {"项目组", "项目组"},
        {repeat("名", most), repeat("名", most)},
        {repeat("x", 5000), repeat("x", most)},
        {repeat("群", 5000), repeat("群", most)},
        {repeat("a群", 5000), repeat("a群", most / 2)},
        {repeat("😀", most + 1), repeat("😀", most)},
    };
    for (const auto& way : ways) {
        for (const auto& n : names) {
            // The trace gives the length and not the name itself, which runs up to 20,000 bytes.
            SCOPED_TRACE(std::string(way.label) + " of " + std::to_string(n.name.size()) + " bytes");
            EventPtr e(reader.Read(way.stanza(n.name), way.requestType));
            ASSERT_TRUE(e);
            EXPECT_EQ(payload<RoomPayload>(e).name, n.read);
        }
    }
}

// A message with the bulletin envelope is a bulletin or nothing: what stands
// beside the envelope never makes it another notice.
TEST(StanzaReaderTest, ABulletinEnvelopeMakesABulletinOrNothing)
{
    StanzaReader reader("me@lumo.im/pc");
    const std::string envelope = "<bulletin xmlns='com.lumo.notification'/>";
    // Each of these is a notice of another kind, placed next to the envelope to see whether it
    // takes the message over.
    const char* beside[] = {
        "<event xmlns='http://jabber.org/protocol/pubsub#event'><items node='node/2'><item id='1' "
        "publisher='2@lumo.im'><entry xmlns='http://www.w3.org/2005/Atom'><type>status</type><data>x</data>"
        "</entry></item></items></event>",
        "<auth xmlns='urn:lumo:auth' type='revoked'/>",
        "<auth xmlns='urn:lumo:auth' type='password-changed'/>",
        "<orgchange xmlns='urn:lumo:orgchange' orgid='1' grpid='2'/>",
        "<orginvite xmlns='urn:lumo:orginvite'>{}</orginvite>",
        "<received xmlns='urn:lumo:receipts:server' id='m1'/>",
        "<received xmlns='urn:lumo:read:client' id='m1'/>",
        "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='a@lumo.im' to='me@lumo.im'/></x>",
    };
    for (const char* notice : beside) {
        SCOPED_TRACE(notice);
        const std::string open = "<message type='chat' from='bulletin.lumo.im' to='me@lumo.im'>";
        // Without a body the result is nothing, with the envelope first or last. Trying both
        // orders shows that the answer does not hang on which child is met first.
        EXPECT_FALSE(EventPtr(reader.Read(open + envelope + notice + "</message>")));
        EXPECT_FALSE(EventPtr(reader.Read(open + notice + envelope + "</message>")));
        EventPtr withBody(reader.Read(open + notice + envelope + "<body>公告</body></message>"));
        ASSERT_TRUE(withBody);
        EXPECT_EQ(withBody->category, evt::Message);
        // The stanza has type chat, yet the kind is Bulletin: the envelope outweighs the type
        // attribute.
        EXPECT_EQ(withBody->kind, evt::MessageKindOf(evt::Bulletin, evt::Text));
        EXPECT_EQ(payload<MessagePayload>(withBody).body, "公告");
    }
}

// A room's own notices come from its bare address; what a room relays from
// an occupant (room/nick), or a user sends from a resource, is read by its
// type and body whatever notice it holds: a text with a body, else nothing.
TEST(StanzaReaderTest, NoticesFromAFullAddressAreReadAsTheirBody)
{
    StanzaReader reader("me@lumo.im/pc");
    // A notice and the kind it has when the room itself sends it. The same XML is reused below
    // with senders that must not be able to produce that kind.
    const struct Notice {
        const char* label;
        const char* xml;
        int kind;  // read from the room's bare address
    } notices[] = {
        {"own leave",
         "<x xmlns='http://jabber.org/protocol/muc#user'><leave to='me@lumo.im/pc' from='me@lumo.im/pc'/></x>",
         evt::MemberLeft},
        {"removal", "<x xmlns='http://jabber.org/protocol/muc#user'><leave to='me@lumo.im' from='2@lumo.im'/></x>",
         evt::MemberLeft},
        {"invitation", "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='2@lumo.im' to='3@lumo.im'/></x>",
         evt::RoomEntry},
        {"new member",
         "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='member' jid='3@lumo.im'/></x>",
         evt::MemberAdded},
        {"room receipt", "<received xmlns='urn:lumo:receipts:server' id='m1'/>", evt::Receipt},
    };
    // Full addresses, each with a part after the slash. The first two share an address and differ
    // in type only, which shows that the type decides between a room text and a one-to-one text.
    const struct Sender {
        const char* from;
        const char* type;
        int kind;  // of the message with a body
    } senders[] = {
        {"room1@conference.lumo.im/王芳", "groupchat", evt::MessageKindOf(evt::Room, evt::Text)},
        {"room1@conference.lumo.im/王芳", "chat", evt::MessageKindOf(evt::OneToOne, evt::Text)},
        {"2@lumo.im/pc", "chat", evt::MessageKindOf(evt::OneToOne, evt::Text)},
    };
    for (const Notice& n : notices) {
        SCOPED_TRACE(n.label);
        for (const Sender& from : senders) {
            SCOPED_TRACE(from.from + std::string(" ") + from.type);
            const std::string open =
                std::string("<message id='a1' type='") + from.type + "' from='" + from.from + "' to='me@lumo.im/pc'>";
            // With no body there is nothing left to read once the notice is disregarded, so the
            // result is null and not an empty text.
            EXPECT_FALSE(EventPtr(reader.Read(open + n.xml + "</message>")));
            EventPtr text(reader.Read(open + n.xml + "<body>你好</body></message>"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->category, evt::Message);
            EXPECT_EQ(text->kind, from.kind);
            EXPECT_EQ(payload<MessagePayload>(text).body, "你好");
        }
        // From the bare address the notice counts whatever the type, so an empty type attribute
        // must give the same kind as groupchat.
        for (const char* type : {"groupchat", ""}) {
            EventPtr own(reader.Read(std::string("<message id='a2' type='") + type +
                                     "' from='room1@conference.lumo.im' to='me@lumo.im/pc'>" + n.xml + "</message>"));
            ASSERT_TRUE(own) << type;
            EXPECT_EQ(own->kind, n.kind) << type;
        }
    }
}

// A room tells those present of a member it made who is not in the room by
// his new affiliation; a member it unmade is told by its leave notice.
TEST(StanzaReaderTest, ARoomNamesANewMemberByHisAffiliation)
{
    StanzaReader reader("me@lumo.im/pc");
    const struct Case {
        // What the room says about one person. Member and owner both count as joining; none and
        // outcast do not, and an item without a jid names nobody, so nothing is read.
        const char* item;
        const char* member;  // empty: nothing read
    } cases[] = {
        {"<item affiliation='member' jid='3@lumo.im'/>", "3@lumo.im"},
        {"<item affiliation='member' jid='3@lumo.im/pc'/>", "3@lumo.im"},
        {"<item affiliation='owner' jid='4@lumo.im'/>", "4@lumo.im"},
        {"<item affiliation='none' jid='3@lumo.im'/><status code='321'/>", ""},
        {"<item affiliation='outcast' jid='3@lumo.im'/>", ""},
        {"<item affiliation='member'/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EventPtr event(reader.Read(std::string("<message from='room1@conference.lumo.im' to='me@lumo.im/pc'>"
                                               "<x xmlns='http://jabber.org/protocol/muc#user'>") +
                                   c.item + "</x></message>"));
        if (!*c.member) {
            EXPECT_FALSE(event);
            // No event is the expected result here, so the payload checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, evt::MemberAdded);
        EXPECT_EQ(payload<RoomPayload>(event).from, "room1@conference.lumo.im");
        EXPECT_EQ(payload<RoomPayload>(event).memberJid, c.member);
    }
}

// A roster item's signature is cut to the length a published one may have,
// on a whole character; the roster itself is kept.
TEST(StanzaReaderTest, ARosterSignatureIsCutToTheTextLimit)
{
    StanzaReader reader("me@lumo.im/pc");
    const size_t most = StanzaReader::kMaxTextBytes;
    const std::string han = "签";  // three bytes
    // The remark as sent and the part that should remain. In the last case 65,535 letters are
    // followed by a three-byte character that would end at byte 65,538; a cut at 65,536 would
    // leave one stray byte of it, so the whole character goes and 65,535 bytes remain.
    struct Case {
        const char* label;
        std::string remark;
        std::string kept;
    } cases[] = {
        {"short", "客户第一", "客户第一"},
        {"at the limit", std::string(most, 'a'), std::string(most, 'a')},
        {"200,000 bytes", std::string(200000, 'a'), std::string(most, 'a')},
        // 65,535 ASCII bytes and then a character across the limit.
        {"a character across the limit", std::string(most - 1, 'a') + han + "b", std::string(most - 1, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The answer to a roster request and a roster change pushed by the server must both apply
        // the cut.
        for (const char* type : {"result", "set"}) {
            EventPtr roster(reader.Read(std::string("<iq type='") + type +
                                        "' id='r'><query xmlns='jabber:iq:roster'><item jid='a@lumo.im' name='甲' "
                                        "subscription='both' remark='" +
                                        c.remark + "'/><item jid='b@lumo.im' subscription='both'/></query></iq>"));
            ASSERT_TRUE(roster);
            const auto& items = payload<RosterPayload>(roster).items;
            // The second item stands after the long signature and must survive; unlike an overlong
            // message, an overlong signature does not cost the stanza.
            ASSERT_EQ(items.size(), 2u);
            // Comparing the sizes as well gives a short failure line, where the comparison of the
            // texts may print 64 KiB.
            EXPECT_EQ(items.front().remark.size(), c.kept.size());
            EXPECT_EQ(items.front().remark, c.kept);
            EXPECT_EQ(items.front().name, "甲");
        }
    }
}

namespace {

// The opening of a stream, left unclosed on purpose: stanzas are children of this element, and the
// prefixes they use are declared here.
const std::string kStreamTag =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' version='1.0'>";

std::string repeat(const std::string& piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Feeds the bytes in pieces of `piece` bytes (0: all at once).
std::string feed(StanzaGate& gate, const std::string& bytes, size_t piece)
{
    std::string out;
    // For empty input the piece stays 0, but the loop below then does not run, so it cannot spin.
    if (piece == 0)
        piece = bytes.size();
    // The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2. Each call gets
    // the same output string and is expected to append to it.
    for (size_t at = 0; at < bytes.size(); at += piece)
        gate.Feed(bytes.data() + at, std::min(piece, bytes.size() - at), out);
    return out;
}

}  // namespace

// Around each hostile shape sit two ordinary stanzas and the whitespace
// between them: whatever the pieces the bytes come in, exactly the hostile
// stanza is missing from what goes on, with its reason, and the stream goes
// on after it.
TEST(StanzaGateTest, StanzasPastABoundAreCutOutOfTheStream)
{
    // In order: depth, attributes of one element, children together with text pieces, and bytes of
    // a stanza. The cases go just past them, with 5 attributes against 4, 7 children against 6 and
    // 700 bytes against 600. Three texts, three children and a last text also make 7, and the last
    // text is what is named.
    StanzaGate::Limits limits{8, 4, 6, 600};
    // The entity here and the self-closed element in the next stanza must come out as written, so
    // the gate has to pass on the original bytes and not XML it has written anew.
    const std::string before = "<message id='1'><body>a &amp; b</body></message> ";
    const std::string after = "\n<iq type='result' id='2'><query xmlns='jabber:iq:roster'/></iq>";
    struct Case {
        const char* label;
        std::string stanza;
        // In the last case the seventh child, d, passes the bound, and the rest is skipped without
        // the parser. The closing tags inside its comment, CDATA section and processing
        // instruction must not be taken for the end of the stanza.
        const char* why;  // null: it passes
    } cases[] = {
        {"within every bound", "<message><a><b x='1' y='2'/></a>" + repeat("<c/>", 4) + "</message>", nullptr},
        {"too deep", "<message>" + repeat("<a>", 8) + repeat("</a>", 8) + "</message>", "nested too deep"},
        {"too deep, far", "<message>" + repeat("<a>", 5000) + repeat("</a>", 5000) + "</message>", "nested too deep"},
        {"too many children", "<message>" + repeat("<c/>", 7) + "</message>", "too many children"},
        {"too many attributes", "<message a='1' b='2' c='3' d='4' e='5'><body/></message>", "too many attributes"},
        {"too many attributes, empty", "<message a='1' b='2' c='3' d='4' e='5'/>", "too many attributes"},
        {"too many text pieces", "<message><body>" + repeat("&lt;", 7) + "</body></message>", "too many text pieces"},
        {"text and children together", "<message>" + repeat("x<c/>", 3) + "x</message>", "too many text pieces"},
        {"too large text", "<message><body>" + std::string(700, 'x') + "</body></message>", "too large"},
        {"too large tag", "<message a='" + std::string(700, 'x') + "'><body/></message>", "too large"},
        {"markup with angle brackets inside",
         "<message>" + repeat("<c/>", 6) +
             "<d v='a>b&lt;c' w=\"/>\"><!-- </message> --><![CDATA[</message>]]>"
             "<?pi </message>?></d></message>",
         "too many children"},
    };
    for (const Case& c : cases) {
        // Pieces of one byte split every tag, entity and character somewhere; 0 feeds the whole
        // stream at once. The outcome must be the same for each size.
        for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(64)}) {
            SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
            StanzaGate gate(limits);
            const std::string out = feed(gate, kStreamTag + before + c.stanza + after + "</stream:stream>", piece);
            const std::string expected =
                kStreamTag + before + (c.why ? std::string() : c.stanza) + after + "</stream:stream>";
            EXPECT_EQ(out, expected);
            const auto drops = gate.TakeDrops();
            // Also guards drops[0] below, which exists only when the case expects a refusal.
            ASSERT_EQ(drops.size(), c.why ? 1u : 0u);
            if (c.why) {
                EXPECT_EQ(drops[0].name, "message");
                EXPECT_STREQ(drops[0].why, c.why);
            }
        }
    }
}

// The parser's work on a refused stanza ends at the bound: a plain scan
// passes over the rest, so 100,000 children or levels cost about as many
// parser events as the bound allows.
TEST(StanzaGateTest, WorkOnARefusedStanzaStopsAtTheBound)
{
    const auto limits = StanzaGate::DefaultLimits();
    struct Case {
        const char* label;
        std::string stanza;
    } cases[] = {
        {"100,000 children", "<message>" + repeat("<a/>", 100000) + "</message>"},
        {"1,000,000 levels", "<message>" + repeat("<a>", 1000000) + repeat("</a>", 1000000) + "</message>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StanzaGate gate;
        const std::string next = "<message><body>next</body></message>";
        // The pieces are far smaller than the stanza, so the gate has to remember across many
        // calls that it is skipping, and how deep it is.
        const std::string out = feed(gate, kStreamTag + c.stanza + next, 4096);
        EXPECT_EQ(out, kStreamTag + next);
        EXPECT_EQ(gate.TakeDrops().size(), 1u);
        // A child costs a start and an end event, hence twice the bound; the 100 leave room for
        // the stream tag, the wrapper and the next stanza. Parsing the first case to its end would
        // take over 200,000 events.
        EXPECT_LT(gate.Events(), 2 * limits.children + 100);
    }
}

// A restarted stream starts afresh, and bytes that are no XML go on as they
// are (the consumer reports the error itself).
TEST(StanzaGateTest, RestartAndBrokenXml)
{
    StanzaGate gate;
    const std::string first = kStreamTag + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
    EXPECT_EQ(feed(gate, first, 5), first);
    // The second stream brings its own XML declaration, which is an error in the middle of an open
    // document; without the reset the gate would still be inside the first stream.
    gate.Reset();
    const std::string second = kStreamTag + "<message><body>x</body></message>";
    EXPECT_EQ(feed(gate, second, 3), second);
    // Fed without a reset, so the mismatched tag falls inside the open second stream. The good
    // stanza after it must come out too: once the XML is broken, the gate only passes bytes on.
    const std::string broken = "<message><body>x</wrong></message><message/>";
    EXPECT_EQ(feed(gate, broken, 4), broken);
}
