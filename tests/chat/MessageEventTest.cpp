/*
 * Injects incoming message events into the adapter and checks the MsgInfo records that reach the
 * sink. Most tests start from fullPayload, change the fields they are about and hand the payload
 * to deliver, which returns the one sink call it caused. Where an event may be dropped, the tests
 * call inject themselves and count the calls. A table of stored types drives one test through the
 * envelopes and contents; the others cover echoes, delay stamps, file extensions and which
 * addresses name a person.
 */
#include <gtest/gtest.h>

#include "chat/AdapterHarness.h"
#include "chatcore/ServiceAddresses.h"
#include "records/MsgType.h"

#include <algorithm>
#include <iterator>
#include <string>

using namespace chatcore;
using lumo::testing::CountingEvent;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingSink;
using lumo::testing::SinkCall;

namespace {

// deliver and checkRecord are members because they work through the harness's sink and inject. A
// payload is handed over as a raw pointer, and the tests do not touch it again afterwards.
class MessageEventTest : public ::testing::Test, protected lumo::testing::AdapterHarness {
protected:
    // Delivers one message event and returns the one sink call it made.
    SinkCall deliver(int kind, MessagePayload* p)
    {
        // Without this, calls left from an earlier delivery in the same test would spoil the count
        // below.
        sink.Clear();
        // The 1 does not tell whether the sink was called: tests below expect it for dropped
        // events too.
        EXPECT_EQ(inject(evt::Message, kind, p), 1);
        auto calls = sink.Calls();
        EXPECT_EQ(calls.size(), 1u);
        // An empty list has already been recorded as a failure; the default SinkCall avoids
        // calling front() on an empty vector.
        return calls.empty() ? SinkCall() : calls.front();
    }
    // What a full message of the envelope and content becomes.
    void checkRecord(evt::Envelope envelope, evt::Content content, int msgtype);
};

// A payload with every field set, as a full message would carry.
MessagePayload* fullPayload(evt::Envelope envelope)
{
    // The caller gets a raw pointer to hand on. echo, delayed and delayStamp are not set here; the
    // tests that need them set them.
    auto* p = new MessagePayload();
    p->id = "m1";
    p->to = "10001@lumo.im/pc";
    // In a room, from is the room's address with the nick as resource, so the person has to come
    // from senderJid. In the other envelopes both fields hold the same address.
    p->from = envelope == evt::Room ? "room1@conference.lumo.im/小明" : "10086@lumo.im/phone";
    // The markup and the entity must come out unchanged: the record takes the text as it is,
    // neither escaped nor unescaped.
    p->body = "你好 <b>&amp;";
    p->nick = "小明";
    p->senderJid = "10086@lumo.im/phone";
    p->mentionList = "10001,10002";
    p->mention = 1;
    p->orgCode = "77";
    p->orgName = "研发部";
    // The last four numbers differ from one another, so a mix-up between mid, groupid, orgid and
    // parentid shows in checkRecord.
    p->card = {"10087@lumo.im", "赵六", "http://f/i.jpg", "R&D", "经理", "138", 1, "010", "z@lumo.im", 5, 6, 7, 8};
    p->thumbnail = "iVBORw0KGgo=";
    p->pictureUrl = "http://files.lumo.im/p/a.png";
    p->voiceDuration = "7";
    p->voiceUrl = "http://files.lumo.im/v/v1.amr";
    p->fileName = "报告.pdf";
    // Larger than 4294967295, so a size that passed through a 32-bit integer would come out wrong.
    p->fileSize = "5000000000";
    p->fileId = "f-123";
    p->fileHostPort = "files.lumo.im:8080";
    p->fileExpires = "2026-12-19T10:30:00.000Z";
    return p;
}

// The stored type of each envelope and content, by name: a content added
// to chatcore/IMEvent.h fails here until its row says what it is stored as.
const struct {
    // One row for a pair of envelope and content: 3 envelopes with 7 contents give 21 rows. The
    // order of the rows does not matter, as they are searched and not indexed.
    evt::Envelope envelope;
    evt::Content content;
    MsgType msgtype;
} kStoredTypes[] = {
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

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when an envelope is added. The empty string stands for no sink method.
const char* sinkOpOf(evt::Envelope envelope)
{
    switch (envelope) {
    case evt::OneToOne:
        return "OnRecvSingleChat";
    case evt::Room:
        return "OnRecvRoomChat";
    case evt::Bulletin:
        return "OnRecvBulletin";
    case evt::EnvelopeCount:
        break;
    }
    return "";
}

}  // namespace

TEST_F(MessageEventTest, EveryKindFillsItsRecord)
{
    // Both loops rely on the enumerators counting up from 0 without gaps to their Count value.
    for (int e = 0; e < evt::EnvelopeCount; ++e) {
        for (int k = 0; k < evt::ContentCount; ++k) {
            const auto envelope = static_cast<evt::Envelope>(e);
            const auto content = static_cast<evt::Content>(k);
            SCOPED_TRACE("envelope " + std::to_string(e) + ", content " + std::to_string(k));
            // The row type has no name, so the lambda takes it as const auto&.
            const auto row = std::find_if(std::begin(kStoredTypes), std::end(kStoredTypes), [&](const auto& r) {
                return r.envelope == envelope && r.content == content;
            });
            // Fatal, because row is dereferenced next and the end of the table must not be.
            ASSERT_NE(row, std::end(kStoredTypes)) << "kStoredTypes has no row for this envelope and content";
            checkRecord(envelope, content, row->msgtype);
        }
    }
}

// Checks the fields common to the envelopes first, then sender and conversation by envelope, then
// the fields of the content. The payload has everything filled in, so an expected empty field,
// such as filename for a text, shows that data of another content is not copied over.
void MessageEventTest::checkRecord(evt::Envelope envelope, evt::Content content, int msgtype)
{
    SinkCall c = deliver(evt::MessageKindOf(envelope, content), fullPayload(envelope));
    EXPECT_EQ(c.op, sinkOpOf(envelope));
    const MsgInfo& m = c.msg;
    EXPECT_EQ(m.msgtype, msgtype);
    EXPECT_EQ(m.msgstate, 3);
    EXPECT_EQ(m.isread, 0);
    // A bulletin counts as a room chat here, although it reaches the sink through a method of its
    // own.
    EXPECT_EQ(m.isroomchat, envelope == evt::OneToOne ? 0 : 1);
    EXPECT_EQ(m.msgid, "m1");
    EXPECT_EQ(m.sendnick, "小明");
    EXPECT_EQ(m.tojid, "10001@lumo.im/pc");
    EXPECT_EQ(m.touid, "10001");
    // fullPayload leaves the echo and delay fields alone, so this and the next two lines check
    // their defaults.
    EXPECT_FALSE(m.isecho);
    EXPECT_EQ(m.delay, 0);
    EXPECT_EQ(m.msgdate, "");
    if (envelope == evt::OneToOne) {
        EXPECT_EQ(m.fromjid, "10086@lumo.im/phone");
        EXPECT_EQ(m.fromuid, "10086");
        EXPECT_EQ(m.roomid, "10086");
        EXPECT_EQ(m.roomsrv, "");
        EXPECT_EQ(m.nat, 0);  // mentions count in rooms only
    } else if (envelope == evt::Room) {
        EXPECT_EQ(m.roomsrv, "room1@conference.lumo.im");
        EXPECT_EQ(m.roomid, "room1");
        EXPECT_EQ(m.fromjid, "10086@lumo.im/phone");
        EXPECT_EQ(m.fromuid, "10086");
        EXPECT_EQ(m.nat, 1);
        EXPECT_EQ(m.szatlst, "10001,10002");
    } else {
        // The conversation id is the word bulletin followed by the payload's orgCode, 77. This
        // keeps it apart from a conversation with a plain uid of 77.
        EXPECT_EQ(m.roomid, "bulletin77");
        EXPECT_EQ(m.boardid, "77");
        EXPECT_EQ(m.boardname, "研发部");
        EXPECT_EQ(m.fromjid, "10086@lumo.im/phone");
        EXPECT_EQ(m.fromuid, "10086");
        // The payload does carry a mention, which a bulletin ignores as a one-to-one message does.
        EXPECT_EQ(m.nat, 0);
    }
    switch (content) {
    case evt::Text:
    case evt::Emoticon:
        EXPECT_EQ(m.msgdata, "你好 <b>&amp;");
        EXPECT_EQ(m.filename, "");
        EXPECT_EQ(m.picturl, "");
        break;
    case evt::File:
        EXPECT_EQ(m.msgdata, "你好 <b>&amp;");
        EXPECT_EQ(m.filename, "报告.pdf");
        EXPECT_EQ(m.filesize, "5000000000");
        EXPECT_EQ(m.filesizevalue, 5000000000ull);
        // The payload's one fileId fills both this field and filehash.
        EXPECT_EQ(m.filetransid, "f-123");
        EXPECT_EQ(m.filehash, "f-123");
        EXPECT_EQ(m.fileexpires, "2026-12-19T10:30:00.000Z");
        EXPECT_EQ(m.filehostport, "files.lumo.im:8080");
        break;
    case evt::Picture:
        EXPECT_EQ(m.picturl, "http://files.lumo.im/p/a.png");
        EXPECT_EQ(m.msgdata, "iVBORw0KGgo=");  // the preview replaces the body
        // Taken from the end of the picture's URL, a.png.
        EXPECT_EQ(m.pictext, "png");
        break;
    case evt::Voice:
        EXPECT_EQ(m.voiceurl, "http://files.lumo.im/v/v1.amr");
        // The payload has the duration as text, the record as a number.
        EXPECT_EQ(m.voicelen, 7);
        // A voice message keeps its format in the same field as a picture, here from v1.amr.
        EXPECT_EQ(m.pictext, "amr");
        break;
    case evt::FriendCard:
    case evt::OrgCard: {
        const CardInfo& card = m.card;
        // Both contents share the payload's card, so the type is what tells a friend's card (0)
        // from an organisation's (1).
        EXPECT_EQ(card.type, content == evt::FriendCard ? 0 : 1);
        EXPECT_EQ(card.jid, "10087@lumo.im");
        // Derived from the card's jid: the part before the @.
        EXPECT_EQ(card.uid, "10087");
        EXPECT_EQ(card.name, "赵六");
        EXPECT_EQ(card.icon, "http://f/i.jpg");
        EXPECT_EQ(card.department, "R&D");
        EXPECT_EQ(card.position, "经理");
        EXPECT_EQ(card.mobile, "138");
        EXPECT_EQ(card.show_mobile, 1);
        EXPECT_EQ(card.phone, "010");
        EXPECT_EQ(card.email, "z@lumo.im");
        EXPECT_EQ(card.mid, 5);
        EXPECT_EQ(card.groupid, 6);
        EXPECT_EQ(card.orgid, 7);
        EXPECT_EQ(card.parentid, 8);
        break;
    }
    case evt::ContentCount:
        break;
    }
}

TEST_F(MessageEventTest, EchoBelongsToTheReceiversConversation)
{
    auto* p = fullPayload(evt::OneToOne);
    p->echo = 1;
    SinkCall echo = deliver(evt::MessageKindOf(evt::OneToOne, evt::Text), p);
    EXPECT_TRUE(echo.msg.isecho);
    EXPECT_EQ(echo.msg.roomid, "10001");
    auto* room = fullPayload(evt::Room);
    room->echo = 1;
    EXPECT_TRUE(deliver(evt::MessageKindOf(evt::Room, evt::Text), room).msg.isecho);
}

// A one-to-one message or read receipt from an address of the room service
// (an occupant's room@rooms/nick, or the room's own) names no person, only
// the room, whose node may be anybody's uid: it reaches the engine as
// nobody's, whatever it holds. The same from a person still does.
TEST_F(MessageEventTest, APrivateMessageThroughARoomIsNobodys)
{
    // Built from ServiceAddresses, so the cases follow the room host that the program itself
    // derives for lumo.im.
    const std::string rooms = "@" + ServiceAddresses::RoomsOf("lumo.im");
    const struct {
        std::string label;
        std::string from;
        // Sink calls expected for the one event: 0 when it is dropped, 1 when it is delivered.
        size_t calls;
    } cases[] = {
        {"occupant of a room named by a friend's uid", "2002" + rooms + "/王芳", 0},
        {"occupant of a room named as this client names its own", "0a1b2c3d4e5f60718293a4b5c6d7e8f9" + rooms + "/王芳",
         0},
        {"the room itself", "2002" + rooms, 0},
        {"the friend", "2002@lumo.im/phone", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Relies on the one-to-one kinds forming an unbroken range, so that the loop reaches each
        // of its contents.
        for (int kind = evt::FirstMessageKindOf(evt::OneToOne); kind <= evt::LastMessageKindOf(evt::OneToOne); ++kind) {
            auto* p = fullPayload(evt::OneToOne);
            p->from = c.from;
            sink.Clear();
            // A dropped event still returns 1, so the number of sink calls is what shows the drop.
            EXPECT_EQ(inject(evt::Message, kind, p), 1);
            EXPECT_EQ(sink.Calls().size(), c.calls) << "kind " << kind;
        }
        auto* read = new PeerReadPayload();
        read->msgId = "m1";
        read->fromJid = c.from;
        sink.Clear();
        EXPECT_EQ(inject(evt::Message, evt::PeerRead, read), 1);
        EXPECT_EQ(sink.Calls().size(), c.calls) << "read receipt";
    }
}

// Delay stamps are UTC; message times are China time.
TEST_F(MessageEventTest, DelayedMessagesMoveToChinaTime)
{
    // Eight hours are added: 20:30 on 1 March becomes 04:30 on 2 March, and the later rows carry
    // over a year's end and into 29 February of a leap year. The fraction comes out with three
    // digits, so .5 becomes .500 and .123456 is cut to .123. A stamp without the final Z, or with
    // a letter in its fraction, gives an empty date.
    const struct {
        const char* stamp;
        const char* msgdate;
    } cases[] = {
        {"2026-03-01T20:30:00.123Z", "2026-03-02T04:30:00.123Z"},
        {"2026-03-01T20:30:00Z", "2026-03-02T04:30:00.000Z"},
        {"2026-03-01T20:30:00.5Z", "2026-03-02T04:30:00.500Z"},
        {"2026-03-01T20:30:00.123456Z", "2026-03-02T04:30:00.123Z"},
        {"2026-03-01T20:30:00.12xZ", ""},
        {"2026-03-01T20:30:00.123", ""},
        {"2026-12-31T16:00:00.000Z", "2027-01-01T00:00:00.000Z"},
        {"2028-02-28T23:59:59.999Z", "2028-02-29T07:59:59.999Z"},
        {"not a time", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        auto* p = fullPayload(evt::OneToOne);
        p->delayed = 1;
        p->delayStamp = c.stamp;
        SinkCall call = deliver(evt::MessageKindOf(evt::OneToOne, evt::Text), p);
        // The message stays marked as delayed even when its stamp cannot be read and the date is
        // empty.
        EXPECT_EQ(call.msg.delay, 1);
        EXPECT_EQ(call.msg.msgdate, c.msgdate);
    }
    // A stamp without the delayed flag is not used.
    auto* p = fullPayload(evt::OneToOne);
    p->delayStamp = "2026-03-01T20:30:00.123Z";
    EXPECT_EQ(deliver(evt::MessageKindOf(evt::OneToOne, evt::Text), p).msg.msgdate, "");
}

TEST_F(MessageEventTest, PictureAndVoiceFormatsFromTheUrl)
{
    // The same URL is tried for both contents because their fallbacks differ: jpeg for a picture,
    // amr for a voice message. When the URL ends in a dot, the picture still falls back, while the
    // voice message keeps the empty extension. In the last row the last dot belongs to the host,
    // before the final slash, so it does not count.
    const struct {
        const char* url;
        const char* picture;
        const char* voice;
    } cases[] = {
        {"http://files.lumo.im/p/a.png", "png", "png"},
        {"http://files.lumo.im/p/a.", "jpeg", ""},
        {"nodot", "jpeg", "amr"},
        {"", "jpeg", "amr"},
        // A dot in the host or a folder is no extension.
        {"http://files.lumo.im/p/abc", "jpeg", "amr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto* pict = fullPayload(evt::OneToOne);
        pict->pictureUrl = c.url;
        EXPECT_EQ(deliver(evt::MessageKindOf(evt::OneToOne, evt::Picture), pict).msg.pictext, c.picture);
        auto* voice = fullPayload(evt::OneToOne);
        voice->voiceUrl = c.url;
        EXPECT_EQ(deliver(evt::MessageKindOf(evt::OneToOne, evt::Voice), voice).msg.pictext, c.voice);
    }
}

TEST_F(MessageEventTest, AddressesWithoutAtOrResource)
{
    auto* room = fullPayload(evt::Room);
    // No nick after the address: roomsrv is then the whole of it, and roomid is still found before
    // the @.
    room->from = "room1@conference.lumo.im";
    // mentionList stays filled in, so the empty szatlst below shows that the list is taken over
    // just when the flag is set.
    room->mention = 0;
    SinkCall r = deliver(evt::MessageKindOf(evt::Room, evt::Text), room);
    EXPECT_EQ(r.msg.roomsrv, "room1@conference.lumo.im");
    EXPECT_EQ(r.msg.roomid, "room1");
    EXPECT_EQ(r.msg.nat, 0);
    EXPECT_EQ(r.msg.szatlst, "");
    auto* file = fullPayload(evt::OneToOne);
    // Reading stops at the first character that is not a digit, so 12abc counts as 12 instead of
    // failing.
    file->fileSize = "12abc";
    EXPECT_EQ(deliver(evt::MessageKindOf(evt::OneToOne, evt::File), file).msg.filesizevalue, 12u);
}

// A sender, a reader, a room's member and a card name a person only by an
// address on the user's chat domain (lumo.im here). A one-to-one message or
// a read receipt from anybody else has no conversation to go to; a room text
// from him is nobody's; a card naming him names nobody.
TEST_F(MessageEventTest, OnlyAddressesOnTheChatDomainNamePeople)
{
    // The domain is compared without regard to case, but it must match as a whole: a subdomain
    // such as pubsub.lumo.im or a trailing space makes the address nobody's. So does a leading
    // zero, as 02002 would otherwise be a second spelling next to 2002.
    const struct {
        const char* address;
        const char* uid;  // "" for nobody
    } cases[] = {
        {"2002@lumo.im/phone", "2002"},
        {"2002@LUMO.IM/phone", "2002"},
        {"2002@lumo.im", "2002"},
        {"2002@evil.example/phone", ""},
        {"2002@pubsub.lumo.im", ""},
        {"2002@bulletin.lumo.im/x", ""},
        {"2002@lumo.im /phone", ""},
        {"02002@lumo.im/phone", ""},
        {"nobody", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The quotes make the empty address and the one with a space readable in a failure
        // message.
        SCOPED_TRACE(std::string("\"") + c.address + "\"");
        auto* single = fullPayload(evt::OneToOne);
        single->from = c.address;
        sink.Clear();
        EXPECT_EQ(inject(evt::Message, evt::MessageKindOf(evt::OneToOne, evt::Text), single), 1);
        const auto calls = sink.Calls();
        // Tests the first character, so an empty uid takes the other branch, where no sink call
        // may have happened.
        if (*c.uid) {
            // Fatal, since front() must not be called on an empty list.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls.front().msg.fromuid, c.uid);
            EXPECT_EQ(calls.front().msg.roomid, c.uid);
        } else {
            EXPECT_TRUE(calls.empty()) << "a one-to-one message from nobody";
        }

        auto* read = new PeerReadPayload();
        read->msgId = "m1";
        read->fromJid = c.address;
        read->toJid = "10001@lumo.im/pc";
        sink.Clear();
        EXPECT_EQ(inject(evt::Message, evt::PeerRead, read), 1);
        const auto reads = sink.Calls();
        if (*c.uid) {
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads.front().msg.fromuid, c.uid);
            EXPECT_EQ(reads.front().msg.roomid, c.uid);
            EXPECT_EQ(reads.front().msg.touid, "10001");
        } else {
            EXPECT_TRUE(reads.empty()) << "a read receipt from nobody";
        }

        auto* room = fullPayload(evt::Room);
        room->senderJid = c.address;
        // deliver itself insists on one sink call, so a room text from an unknown sender still
        // arrives; it keeps its room and just has no fromuid.
        const SinkCall r = deliver(evt::MessageKindOf(evt::Room, evt::Text), room);
        EXPECT_EQ(r.msg.fromuid, c.uid);
        EXPECT_EQ(r.msg.roomid, "room1");

        // A card names a bare address only: a resource is not a person's.
        auto* card = fullPayload(evt::OneToOne);
        card->card.jid = c.address;
        const SinkCall k = deliver(evt::MessageKindOf(evt::OneToOne, evt::FriendCard), card);
        const bool bare = std::string(c.address).find('/') == std::string::npos;
        EXPECT_EQ(k.msg.card.uid, bare ? c.uid : "");
        // The address is kept as received even when no uid could be taken from it.
        EXPECT_EQ(k.msg.card.jid, c.address);
    }
}
