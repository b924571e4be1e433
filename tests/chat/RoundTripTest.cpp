/*
 * Checks chat stanzas in both directions against stored XML fixtures: what the sending adapter
 * writes must match the fixture, and the same fixture must produce the expected call on the
 * receiving sink. The two halves meet only at the fixture, because receive() starts from the
 * stored XML and not from the sent text, so a mistake shared by writer and reader cannot cancel
 * itself out. The later tests use only the receiving half, for echoes, empty texts, offline stamps
 * and sign-in notices. Each test gets its own pair of harnesses, but within a test the receiver's
 * sink is shared and is cleared before every stanza.
 */
#include <gtest/gtest.h>

#include "chat/ChatFixtures.h"
#include "chat/AdapterHarness.h"
#include "chat/MessageRecords.h"
#include "chat/RecordingIMClient.h"
#include "chat/RecordingSink.h"
#include "chat/XmlTree.h"
#include "chatcore/StanzaReader.h"
#include "foundation/StringUtil.h"

using namespace chatcore;
using namespace lumo::testing;
using namespace lumo::testing::records;

namespace {

// The part before the "@" is what the receiver reports as the uid, so the literals "10001" and
// "10002" in the checks below must change together with these addresses.
const std::string kMe = "10001@lumo.im";
const std::string kPeer = "10002@lumo.im";

// Two ends of a conversation: the sender's adapter writes the stanza, the
// receiver's client reads it and the receiver's adapter fills the record.
class RoundTripTest : public ::testing::Test {
protected:
    // What the fixture's stanza becomes at the receiver. The fixtures are
    // written by "me" to "peer", names no account has: the server here knows
    // them as the accounts 10001 and 10002, people on the chat domain.
    SinkCall receive(const std::string& xml, const std::string& ownJid = kPeer + "/pc")
    {
        // Calls from an earlier stanza would otherwise still be in the sink, breaking the count of
        // one and making front() return an old call.
        receiver.sink.Clear();
        const std::string asAccounts = replaceAll(replaceAll(xml, "me@lumo.im", kMe), "peer@lumo.im", kPeer);
        // The own JID goes both to the relay step and to the reader. It does not reconfigure the
        // receiver harness, which keeps the address it was built with.
        IMEvent* e = StanzaReader(ownJid).Read(relayAsServer(asAccounts, ownJid));
        EXPECT_NE(e, nullptr) << xml;
        // The ASSERT macros need a function returning void, so a failed read is recorded with
        // EXPECT_NE and an empty call is returned. The caller's checks then fail as well, without
        // a null event being injected.
        if (!e)
            return SinkCall();
        receiver.client->Inject(e);
        auto calls = receiver.sink.Calls();
        // One stanza must cause exactly one engine call; a stanza that is dropped or reported
        // twice fails here, whatever the caller goes on to check.
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? SinkCall() : calls.front();
    }

    std::string lastSent()
    {
        // Sent packets are not cleared between sends, so the newest one belongs to the latest Send
        // call. With nothing sent, the empty string shows up as a difference from the fixture.
        auto sent = sender.client->SentPackets();
        return sent.empty() ? std::string() : sent.back().xml;
    }

    // The sender keeps the fixtures' own name because its output is compared with them unrenamed.
    // The receiver needs the account address, since receive() renames the stanza before it is
    // read.
    AdapterHarness sender{"me@lumo.im/pc"};
    AdapterHarness receiver{kPeer + "/pc"};
};

// The position in this list is the envelope number used throughout: 0 single, 1 room, 2 bulletin.
// It also picks the entry in kOps and in the message type tables, so all of them must keep the
// same order.
const char* kEnvelopes[] = {"single", "room", "bulletin"};
const char* kOps[] = {"OnRecvSingleChat", "OnRecvRoomChat", "OnRecvBulletin"};

void expectAddresses(const MsgInfo& m, int envelope, const ChatMsgHead& sent)
{
    // Checks the part of a received message that does not depend on its kind. The expected values
    // come from the record that was sent, with the sender's address renamed in the same way as
    // receive() renames the XML.
    EXPECT_EQ(m.msgid, sent.msgId);
    EXPECT_EQ(m.sendnick, sent.nick);
    EXPECT_EQ(m.msgstate, 3);
    // One-to-one messages keep the address they were sent to; the server
    // delivers relayed ones to the receiver's full JID.
    EXPECT_EQ(m.tojid, envelope == 0 ? kPeer : kPeer + "/pc");
    EXPECT_EQ(m.touid, "10002");
    EXPECT_EQ(m.fromjid, replaceAll(sent.fromJid, "me@lumo.im", kMe));
    EXPECT_EQ(m.fromuid, "10001");
    EXPECT_FALSE(m.isecho);
    if (envelope == 0) {
        // In a one-to-one chat the conversation is named after the other party, which for the
        // receiver is the sender, 10001.
        EXPECT_EQ(m.roomid, "10001");
    } else if (envelope == 1) {
        EXPECT_EQ(m.roomsrv, sent.toJid);
        EXPECT_EQ(m.roomid, "room1");
    } else {
        // A bulletin has no room of its own, so its conversation id is the word "bulletin"
        // followed directly by the organisation code.
        EXPECT_EQ(m.roomid, "bulletin" + sent.orgCode);
        EXPECT_EQ(m.boardid, sent.orgCode);
        EXPECT_EQ(m.boardname, sent.orgName);
    }
}

}  // namespace

// Each message fixture is what the sender writes and, relayed by the server,
// what the receiver reads back into the same values.
TEST_F(RoundTripTest, EveryMessageFixtureBothWays)
{
    // Each table is indexed by envelope, so an emotion gives 11 in a single chat, 12 in a room and
    // 14 in a bulletin. The numbers follow no formula and have to be listed.
    const int textTypes[] = {0, 1, 13}, emotionTypes[] = {11, 12, 14}, pictTypes[] = {2, 5, 15},
              voiceTypes[] = {3, 6, 16}, friendTypes[] = {7, 9, 17}, orgTypes[] = {8, 10, 18},
              fileTypes[] = {34, 36, 43};
    for (int e = 0; e < 3; ++e) {
        const std::string suffix = std::string("_") + kEnvelopes[e] + ".xml";
        SCOPED_TRACE(kEnvelopes[e]);

        TextMsgInfo text = textRecord(e);
        sender.logic.SendText(text);
        // An empty diff means the two XML trees agree.
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_text" + suffix), lastSent()), "");
        SinkCall c = receive(chatFixture("out_text" + suffix));
        // The engine call depends on the envelope alone, so it is compared once here; the other
        // kinds are told apart by msgtype.
        EXPECT_EQ(c.op, kOps[e]);
        EXPECT_EQ(c.msg.msgtype, textTypes[e]);
        expectAddresses(c.msg, e, text);
        EXPECT_EQ(c.msg.msgdata, text.body);

        EmotionMsgInfo emotion = emotionRecord(e);
        sender.logic.SendOtherEmotion(emotion);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_emotion" + suffix), lastSent()), "");
        c = receive(chatFixture("out_emotion" + suffix));
        EXPECT_EQ(c.msg.msgtype, emotionTypes[e]);
        expectAddresses(c.msg, e, emotion);
        EXPECT_EQ(c.msg.msgdata, emotion.src);

        PictMsgInfo pict = pictRecord(e);
        sender.logic.SendPict(pict);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_pict" + suffix), lastSent()), "");
        c = receive(chatFixture("out_pict" + suffix));
        EXPECT_EQ(c.msg.msgtype, pictTypes[e]);
        expectAddresses(c.msg, e, pict);
        // A picture arrives in two parts: the thumbnail takes the place of the text in msgdata,
        // and the address of the full image goes to picturl.
        EXPECT_EQ(c.msg.msgdata, pict.thumbnail);
        EXPECT_EQ(c.msg.picturl, pict.url);
        EXPECT_EQ(c.msg.pictext, "png?x=1&y=2");  // the text after the URL's last "."

        VoiceMsgInfo voice = voiceRecord(e);
        sender.logic.SendVoice(voice);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_voice" + suffix), lastSent()), "");
        c = receive(chatFixture("out_voice" + suffix));
        EXPECT_EQ(c.msg.msgtype, voiceTypes[e]);
        expectAddresses(c.msg, e, voice);
        EXPECT_EQ(c.msg.voiceurl, voice.url);
        EXPECT_EQ(c.msg.voicelen, 7);
        // Voice messages reuse pictext for their own file extension.
        EXPECT_EQ(c.msg.pictext, "amr");

        FriendCardInfo friendCard = friendCardRecord(e);
        sender.logic.SendFriendCard(friendCard);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_friendcard" + suffix), lastSent()), "");
        c = receive(chatFixture("out_friendcard" + suffix));
        EXPECT_EQ(c.msg.msgtype, friendTypes[e]);
        expectAddresses(c.msg, e, friendCard);
        // Type 0 marks a friend's card and type 1, further down, an organisation member's.
        EXPECT_EQ(c.msg.card.type, 0);
        EXPECT_EQ(c.msg.card.jid, friendCard.jid);
        EXPECT_EQ(c.msg.card.uid, "10086");
        EXPECT_EQ(c.msg.card.name, friendCard.name);
        EXPECT_EQ(c.msg.card.icon, friendCard.icon);

        OrgCardInfo orgCard = orgCardRecord(e);
        sender.logic.SendOrgCard(orgCard);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_orgcard" + suffix), lastSent()), "");
        c = receive(chatFixture("out_orgcard" + suffix));
        EXPECT_EQ(c.msg.msgtype, orgTypes[e]);
        expectAddresses(c.msg, e, orgCard);
        const CardInfo& card = c.msg.card;
        EXPECT_EQ(card.type, 1);
        EXPECT_EQ(card.jid, orgCard.jid);
        EXPECT_EQ(card.name, orgCard.name);
        EXPECT_EQ(card.department, orgCard.department);
        EXPECT_EQ(card.position, orgCard.position);
        EXPECT_EQ(card.mobile, orgCard.mobile);
        EXPECT_EQ(card.show_mobile, 1);
        EXPECT_EQ(card.phone, orgCard.phone);
        EXPECT_EQ(card.email, orgCard.email);
        // The four ids are different numbers, so two fields swapped on the way would be noticed.
        EXPECT_EQ(card.mid, 5);
        EXPECT_EQ(card.groupid, 6);
        EXPECT_EQ(card.orgid, 7);
        EXPECT_EQ(card.parentid, 8);
        EXPECT_EQ(card.icon, orgCard.icon);

        FileMsgInfo file = fileRecord(e);
        sender.logic.SendFile(file);
        EXPECT_EQ(xmlTreeDiff(chatFixture("out_file" + suffix), lastSent()), "");
        c = receive(chatFixture("out_file" + suffix));
        EXPECT_EQ(c.msg.msgtype, fileTypes[e]);
        expectAddresses(c.msg, e, file);
        EXPECT_EQ(c.msg.filename, file.fileName);
        EXPECT_EQ(c.msg.filesize, file.size);
        // This size is above 4294967296, so a 32-bit step anywhere on the way would leave
        // 705032704 instead.
        EXPECT_EQ(c.msg.filesizevalue, 5000000000ull);
        // The one file id of the sender fills both the transfer id and the hash at the receiver.
        EXPECT_EQ(c.msg.filetransid, file.fileId);
        EXPECT_EQ(c.msg.filehash, file.fileId);
        EXPECT_EQ(c.msg.fileexpires, file.expires);
        EXPECT_EQ(c.msg.filehostport, file.url);
    }
}

// The own message coming back from another device is an echo and belongs
// to the receiver's conversation.
TEST_F(RoundTripTest, OwnMessageFromAnotherDeviceIsAnEcho)
{
    // The stanza is from 10001 on "/pc" and is read as 10001 on "/phone": same account, different
    // device. The conversation is then named after the addressee, 10002, and not after the sender
    // as in an ordinary single chat.
    SinkCall c = receive(chatFixture("out_text_single.xml"), kMe + "/phone");
    EXPECT_TRUE(c.msg.isecho);
    EXPECT_EQ(c.msg.roomid, "10002");
}

// An empty body, nick and id must come through as empty strings, and the message must still be
// delivered, not dropped as having no content.
TEST_F(RoundTripTest, EmptyTextsRoundTrip)
{
    // The server stamps the sender's address the client left empty.
    SinkCall c = receive(replaceAll(chatFixture("out_text_empty.xml"), "from=\"\"", "from=\"" + kMe + "/pc\""));
    EXPECT_EQ(c.op, "OnRecvSingleChat");
    EXPECT_EQ(c.msg.msgdata, "");
    EXPECT_EQ(c.msg.sendnick, "");
    EXPECT_EQ(c.msg.msgid, "");
}

// Offline stamps as the server writes them, with any number of fraction
// digits or none, arrive as China time with milliseconds.
TEST_F(RoundTripTest, OfflineStampsFromTheWireBecomeChinaTime)
{
    // China time is eight hours ahead, so 20:30 on 1 March becomes 04:30 on 2 March. The fraction
    // is brought to three digits: none gives .000, .5 gives .500 and .123456 gives .123. The
    // result keeps its trailing "Z" although it is no longer UTC.
    const struct {
        const char* stamp;
        const char* msgdate;
    } cases[] = {
        {"2026-03-01T20:30:00Z", "2026-03-02T04:30:00.000Z"},
        {"2026-03-01T20:30:00.5Z", "2026-03-02T04:30:00.500Z"},
        {"2026-03-01T20:30:00.123Z", "2026-03-02T04:30:00.123Z"},
        {"2026-03-01T20:30:00.123456Z", "2026-03-02T04:30:00.123Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        const std::string xml = std::string(
                                    "<message type=\"chat\" id=\"m7\" from=\"me@lumo.im/pc\" to=\"peer@lumo.im\">"
                                    "<body>offline</body><delay xmlns=\"urn:xmpp:delay\" stamp=\"") +
                                c.stamp + "\"/></message>";
        SinkCall call = receive(xml);
        EXPECT_EQ(call.op, "OnRecvSingleChat");
        EXPECT_EQ(call.msg.delay, 1);
        EXPECT_EQ(call.msg.msgdate, c.msgdate);
    }
    // An invitation takes a different engine call but must have its stamp shifted in the same way.
    SinkCall invite = receive(chatFixture("in_org_invite.xml"), "me@lumo.im/pc");
    EXPECT_EQ(invite.op, "OnRecvOrgInvite");
    EXPECT_EQ(invite.msg.msgdate, "2026-03-02T04:30:00.000Z");
}

// The server's sign-in notices, read off the wire, reach their engine calls.
TEST_F(RoundTripTest, ServerAuthNoticesReachTheEngine)
{
    // The two notices end in different engine calls, so reading one as the other would fail here.
    const struct {
        const char* fixture;
        const char* op;
    } cases[] = {
        {"in_auth_revoked.xml", "OnAuthResult"},
        {"in_auth_password_changed.xml", "MultiDeviceUpdatePswd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(receive(chatFixture(c.fixture), "me@lumo.im/pc").op, c.op);
    }
}
