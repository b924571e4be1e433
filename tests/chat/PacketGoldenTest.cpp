/*
 * Builds outgoing packets and checks the XML they write. render turns a packet into text and
 * releases it, expectGolden compares that text as a tree with a stored fixture, and
 * expectEnvelopes does so for one content in the three envelopes. For texts full of markup there
 * is no fixture: shapeOf strips a stanza down to names and namespaces, so that packets with
 * different values can be compared. Further tests cover the packets' base fields, the member JSON
 * of a new room and the tree comparer that the fixtures depend on.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <json/json.h>
#include <sstream>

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
#include "chat/ChatFixtures.h"
#include "chat/MessageRecords.h"
#include "chat/XmlTree.h"
#include "modhub/XMPPNode.h"

using namespace chatcore;
using lumo::testing::xmlTreeDiff;
using namespace lumo::testing::records;

namespace {

// What is left of a packet after render has released it. The defaults, no open handles and type
// -1, are overwritten for each rendered packet.
struct Rendered {
    std::string xml;
    int openHandles = 0;
    int packType = -1;
};

// Takes over the packet: it is released here, so the caller must not use the pointer afterwards.
// The text, handle count and type are read before the release.
Rendered render(IMPack* pack)
{
    modhub::xmpp::XMPPStanza stanza;
    pack->toXml(&stanza);
    Rendered r{stanza.toString(), stanza.openHandles(), pack->GetPackType()};
    pack->Release();
    return r;
}

// Hands the packet on to render, which releases it, so each call needs a new one. The expected
// type is 0 unless the caller names another, as the profile and room queries below do.
void expectGolden(const std::string& name, IMPack* pack, int packType = 0)
{
    SCOPED_TRACE(name);
    const std::string expected = lumo::testing::chatFixture(name);
    // An empty text counts as a missing fixture. The ASSERT leaves just this helper, so the
    // calling test goes on with its next packet.
    ASSERT_FALSE(expected.empty()) << "missing fixture " << name;
    Rendered r = render(pack);
    // The comparer returns an empty string for equal trees, and otherwise a text that gtest prints
    // with the failure.
    EXPECT_EQ(xmlTreeDiff(expected, r.xml), "");
    EXPECT_EQ(r.openHandles, 0) << "element handles left unreleased";
    EXPECT_EQ(r.packType, packType);
}

// Payload has to be named by the caller, while Record is deduced from the function that makes it.
// That function is called with 0, 1 and 2, the chatKind values for one-to-one, room and bulletin.
template <class Payload, class Record>
void expectEnvelopes(const std::string& content, Record (*make)(int))
{
    Record single = make(0), room = make(1), bulletin = make(2);
    // The content completes the fixture's name: text is compared with out_text_single.xml here,
    // then with out_text_room.xml and out_text_bulletin.xml.
    expectGolden("out_" + content + "_single.xml", new SingleChat<Payload>(&single));
    expectGolden("out_" + content + "_room.xml", new GroupChat<Payload>(&room));
    expectGolden("out_" + content + "_bulletin.xml", new Bulletin<Payload>(&bulletin));
}

}  // namespace

TEST(PacketGoldenTest, MessagePacketsInEveryEnvelope)
{
    // Seven contents in three envelopes make 21 fixtures.
    expectEnvelopes<CIMSendText>("text", textRecord);
    expectEnvelopes<CIMSendOtherEmotion>("emotion", emotionRecord);
    expectEnvelopes<CIMSendPict>("pict", pictRecord);
    expectEnvelopes<CIMSendVoice>("voice", voiceRecord);
    expectEnvelopes<CIMSendFriendCard>("friendcard", friendCardRecord);
    expectEnvelopes<CIMSendOrgCard>("orgcard", orgCardRecord);
    expectEnvelopes<CIMSendFile>("file", fileRecord);
}

TEST(PacketGoldenTest, EmptyRecordStillWritesEveryElement)
{
    TextMsgInfo empty;
    // The same fixture serves the null record below, so the two packets must write equal trees.
    expectGolden("out_text_empty.xml", new SingleChat<CIMSendText>(&empty));
    // A null record is an empty one.
    expectGolden("out_text_empty.xml", new SingleChat<CIMSendText>(nullptr));
}

// The packet copies its record: the caller may change or free it at once.
TEST(PacketGoldenTest, MessagePacketCopiesItsRecord)
{
    // On the heap so that it can be changed and then freed before the packet is rendered. A packet
    // that kept the pointer would show the new body or read freed memory.
    auto* record = new TextMsgInfo(textRecord(0));
    auto* pack = new SingleChat<CIMSendText>(record);
    record->body = "changed";
    delete record;
    expectGolden("out_text_single.xml", pack);
    // The base fields stay empty: the record carries id and addresses.
    TextMsgInfo r = textRecord(0);
    auto* p = new SingleChat<CIMSendText>(&r);
    EXPECT_STREQ(p->GetId(), "");
    EXPECT_STREQ(p->GetTo(), "");
    // This packet is not rendered, so the test has to release it itself.
    p->Release();
}

TEST(PacketGoldenTest, RequestPackets)
{
    // The value holds a closing tag, an element and a bare ampersand. It must reach the stanza as
    // text, or the tree would no longer match the fixture. The 1 is the expected pack type.
    expectGolden("req_set_signature.xml", new CIMSetMySignatureOrHeadappear(0, "sig1", "我的签名 </value><evil/> &"),
                 1);
    expectGolden("req_set_avatar_kind2.xml", new CIMSetMySignatureOrHeadappear(2, "av1", "http://files.lumo.im/a.jpg"),
                 1);
    expectGolden("req_pubsub_status.xml", new CIMPubsubToOther(0, "pk1", "node/10001", "新签名 \"quoted\""));
    // The first argument picks what is published: 0 above goes with the status fixture, 5 here
    // with the avatar one.
    expectGolden("req_pubsub_avatar_kind5.xml",
                 new CIMPubsubToOther(5, "pk2", "node/10001", "http://files.lumo.im/a.jpg"));
    expectGolden("req_add_friend.xml",
                 new CIMAddFriend("pk3", "10086@lumo.im", "me@lumo.im/pc", "小明", "我是<小明> & 你好"));
    expectGolden("req_delete_friend.xml", new CIMDeleteFriend("pk4", "10086@lumo.im", "me@lumo.im/pc"));
    expectGolden("req_agree_subscribe.xml", new CIMAgreeSubscribe("pk4", "10086@lumo.im", "me@lumo.im/pc"));
    expectGolden("req_disagree_subscribe.xml", new CIMDisgreeSubscribe("pk4", "10086@lumo.im", "me@lumo.im/pc"));
    expectGolden("req_agree_peer_unsubscribe.xml",
                 new CIMAgreePeerUnsubscribe("pk4", "10086@lumo.im", "me@lumo.im/pc"));
    // The last argument is the pack type: 2 for a room's data, 3 for its members below. The tests
    // of the IMLogic senders expect the same two numbers.
    expectGolden("req_get_room_info.xml", new CIMGetRoomInfo("pk5", "room1@conference.lumo.im"), 2);
    // A null id is accepted by the constructor and has a fixture of its own, as it has for
    // CIMQuitRoom below.
    expectGolden("req_get_room_info_null_id.xml", new CIMGetRoomInfo(nullptr, "room1@conference.lumo.im"), 2);
    expectGolden("req_get_room_member.xml", new CIMGetRoomMember("pk6", "room1@conference.lumo.im"), 3);
    expectGolden("req_invite_roster.xml", new CIMInviteSomeoneToChatRoom(0, "pk7", "room1@conference.lumo.im",
                                                                         "me@lumo.im/pc", "10086@lumo.im", "小明"));
    expectGolden("req_invite_group.xml",
                 new CIMInviteSomeoneToChatRoom(1, "pk8", "room1@conference.lumo.im", "me@lumo.im/pc", "10087@lumo.im",
                                                "研发部 & 测试"));
    expectGolden("req_set_room_name.xml", new CIMSetRoomName("pk9", "room1@conference.lumo.im", "周末<聚餐>"));
    expectGolden("req_quit_room.xml",
                 new CIMQuitRoom("pk10", "room1@conference.lumo.im", "10086@lumo.im", "me@lumo.im/pc"));
    expectGolden("req_quit_room_null_id.xml",
                 new CIMQuitRoom(nullptr, "room1@conference.lumo.im", "10086@lumo.im", "me@lumo.im/pc"));
    expectGolden("req_tell_peer_read.xml", new CIMTellPeerMsgRead("msg-42", "me@lumo.im/pc", "10086@lumo.im"));
}

// The three typeless "message" packets write an id attribute even when the
// id they were given is null.
TEST(PacketGoldenTest, TypelessMessagesAlwaysWriteAnId)
{
    // The null sits in the id argument, which comes second for the invitation and first for the
    // other two.
    IMPack* packs[] = {
        new CIMInviteSomeoneToChatRoom(0, nullptr, "room1@conference.lumo.im", "me@lumo.im/pc", "a@lumo.im", "s"),
        new CIMQuitRoom(nullptr, "room1@conference.lumo.im", "a@lumo.im", "me@lumo.im/pc"),
        new CIMTellPeerMsgRead(nullptr, "me@lumo.im/pc", "a@lumo.im"),
    };
    // render releases each packet, so the array holds dead pointers once the loop is done.
    for (IMPack* pack : packs) {
        Rendered r = render(pack);
        auto node = modhub::xmpp::XMPPNode::parse(r.xml);
        ASSERT_TRUE(node) << r.xml;
        EXPECT_EQ(node->name, "message");
        // attribute returns a pointer, which tells a missing attribute (null) from one that is
        // present but empty. Here type must be missing and id present and empty.
        EXPECT_EQ(node->attribute("type"), nullptr) << r.xml;
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(node->attribute("id"), nullptr) << r.xml;
        EXPECT_EQ(*node->attribute("id"), "");
    }
}

TEST(PacketGoldenTest, AddFriendKeepsItsSenderWithoutWritingIt)
{
    // Reads the base fields without rendering, so the packet must be released by hand at the end.
    // The sender is still there for code that asks the packet for it.
    auto* p = new CIMAddFriend("pk3", "10086@lumo.im", "me@lumo.im/pc", "n", "e");
    EXPECT_STREQ(p->GetFrom(), "me@lumo.im/pc");
    EXPECT_STREQ(p->GetTo(), "10086@lumo.im");
    p->Release();
}

TEST(PacketGoldenTest, BaseSettersHonourNullAndLength)
{
    auto* p = new CIMGetRoomInfo("abc", "r");
    // Null leaves the old id in place instead of clearing it.
    p->SetId(nullptr, 0);
    EXPECT_STREQ(p->GetId(), "abc");
    // The length decides, not the end of the string: three characters of 12345 are kept, and GetId
    // still returns a terminated string.
    p->SetId("12345", 3);
    EXPECT_STREQ(p->GetId(), "123");
    p->SetPackFlag(9);
    EXPECT_EQ(p->GetPackFlag(), 9);
    EXPECT_EQ(p->Reserved3(), 0);
    EXPECT_EQ(p->Reserved5(), 0);
    p->Release();
}

namespace {

// A room with no members, organisation or group, so that each case adds just what it is about. Its
// name and description hold characters that XML has to escape.
CreateRoomInfo roomInfo()
{
    CreateRoomInfo info;
    info.id = "cr1";
    info.creatorUid = "10001";
    info.roomId = "5f2b";
    info.roomName = "项目<组>";
    info.roomDesc = "desc & more";
    info.inviteReason = "来聊";
    return info;
}

// On bad JSON the failure is recorded with the parser's message, and the caller still gets a value
// back, so the test goes on.
Json::Value parseJson(const std::string& text)
{
    Json::Value v;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << errors;
    return v;
}

}  // namespace

TEST(PacketGoldenTest, CreateRoom)
{
    // fill changes a fresh roomInfo before the packet takes it, so no case sees the fields of the
    // one before.
    struct Case {
        const char* fixture;
        std::function<void(CreateRoomInfo&)> fill;
    };
    const Case cases[] = {
        {"req_create_room_plain.xml", [](CreateRoomInfo&) {}},
        {"req_create_room_org.xml",
         [](CreateRoomInfo& i) {
             i.orgId = "77";
             i.rosterList = {"a@lumo.im", "b@lumo.im"};
         }},
        {"req_create_room_full.xml",
         [](CreateRoomInfo& i) {
             i.orgId = "77";
             i.groupId = "88";
             i.rosterList = {"a@lumo.im"};
             // The quote in the second name has to survive two layers: the JSON string and then
             // the XML around it.
             i.subMemberList = {"s1", "s\"2"};
             i.extraMemberList = {{"77", "u1"}, {"78", "u<2>"}};
         }},
    };
    for (const auto& c : cases) {
        CreateRoomInfo info = roomInfo();
        c.fill(info);
        auto* p = new CIMCreateRoom();
        // The 5 must not show in the result: expectGolden below expects the packet to report type
        // 0.
        p->SetPackType(5);
        p->SetInfo(info);
        // The id was not given to the constructor; it arrives with the record through SetInfo.
        EXPECT_STREQ(p->GetId(), "cr1");
        expectGolden(c.fixture, p, 0);
    }
}

TEST(PacketGoldenTest, CreateRoomMemberJson)
{
    CreateRoomInfo info = roomInfo();
    // The packets in this test live on the stack, so unlike those made with new they are not
    // released.
    CIMCreateRoom plain;
    plain.SetInfo(info);
    // With no members to name, the result is the JSON value null and not an empty object. The
    // newline belongs to the text.
    EXPECT_EQ(plain.BuildMemberJson(), "null\n");

    info.rosterList = {"a@lumo.im", "b@lumo.im"};
    CIMCreateRoom roster;
    roster.SetInfo(info);
    const std::string text = roster.BuildMemberJson();
    EXPECT_EQ(text.back(), '\n');
    Json::Value v = parseJson(text);
    ASSERT_TRUE(v.isObject());
    // Lists left empty get no key at all, so the roster is the one member of the object.
    EXPECT_EQ(v.getMemberNames(), std::vector<std::string>{"rosterList"});
    EXPECT_EQ(v["rosterList"][0].asString(), "a@lumo.im");
    EXPECT_EQ(v["rosterList"][1].asString(), "b@lumo.im");

    info.groupId = "88";  // a group without an organisation still names the group
    info.extraMemberList = {{"77", "u1"}};
    CIMCreateRoom full;
    full.SetInfo(info);
    // The text is kept next to the parsed value because a Json::Value sorts its member names
    // itself. The order in which they were written can be seen in the text alone.
    const std::string fullText = full.BuildMemberJson();
    v = parseJson(fullText);
    // orgId is empty here, so the object has no key for it and holds just the group.
    EXPECT_EQ(v["fullGroupID"].getMemberNames(), std::vector<std::string>{"groupID"});
    EXPECT_EQ(v["extraMemberlist"][0]["userID"].asString(), "u1");
    // Members in ascending key order.
    EXPECT_LT(fullText.find("\"extraMemberlist\""), fullText.find("\"fullGroupID\""));
    EXPECT_LT(fullText.find("\"fullGroupID\""), fullText.find("\"rosterList\""));
}

// The comparer itself: layout and attribute order do not matter, everything
// else does.
TEST(PacketGoldenTest, TreeComparerSeesRealDifferences)
{
    const std::string base = "<m a=\"1\" b=\"2\"><x xmlns=\"urn:x\"><y>t</y></x></m>";
    // Line breaks and indents between elements are ignored, and so is the order of attributes.
    EXPECT_EQ(xmlTreeDiff(base, "<m b=\"2\" a=\"1\">\n  <x xmlns=\"urn:x\"><y>t</y></x>\n</m>"), "");
    EXPECT_NE(xmlTreeDiff(base, "<m a=\"1\" b=\"3\"><x xmlns=\"urn:x\"><y>t</y></x></m>"), "");
    EXPECT_NE(xmlTreeDiff(base, "<m a=\"1\" b=\"2\"><x xmlns=\"urn:z\"><y>t</y></x></m>"), "");
    // A space inside an element that has text does count: t followed by a space is not t.
    EXPECT_NE(xmlTreeDiff(base, "<m a=\"1\" b=\"2\"><x xmlns=\"urn:x\"><y>t </y></x></m>"), "");
    EXPECT_NE(xmlTreeDiff(base, "<m a=\"1\" b=\"2\"><x xmlns=\"urn:x\"><y>t</y><y/></x></m>"), "");
    // The closing tag of m is missing. Text that does not parse must be reported as a difference,
    // or a broken packet could pass for a match.
    EXPECT_NE(xmlTreeDiff(base, "<m a=\"1\" b=\"2\"><x xmlns=\"urn:x\"><y>t</y></x>"), "");
    // Children are compared in order, unlike attributes.
    EXPECT_NE(xmlTreeDiff("<a><b/><c/></a>", "<a><c/><b/></a>"), "");
}

namespace {

// Element names and namespaces of a stanza, with its attribute names: its
// shape without any value.
std::string shapeOf(const modhub::xmpp::XMPPNode& n)
{
    // An element m with the attributes a and b gives its name, its namespace in braces, then a and
    // b, followed by the shapes of its children. Text and attribute values are left out, so a
    // value that broke out into a new element or attribute changes the result, while one that
    // stayed a value does not.
    std::string out = "<" + n.name + "{" + n.ns + "}";
    for (const auto& a : n.attributes)
        out += " " + a.first;
    out += ">";
    for (const auto& c : n.children)
        out += shapeOf(*c);
    return out + "</>";
}

std::string shapeOfPacket(IMPack* pack)
{
    Rendered r = render(pack);
    auto node = modhub::xmpp::XMPPNode::parse(r.xml);
    // Text that does not parse becomes a string no parsed stanza can give, so the comparison fails
    // and prints the XML.
    return node ? shapeOf(*node) : "not XML: " + r.xml;
}

// Takes the record by value, because the loop sets its chatKind.
template <class Payload, class Record>
void expectSameShape(Record benign, const std::string& hostile)
{
    Record bad = benign;
    // Puts the text into the organisation, id, address and nick fields, which the record types
    // used with this helper have in common.
    bad.orgCode = bad.orgName = bad.msgId = bad.fromJid = bad.toJid = bad.nick = hostile;
    for (int kind = 0; kind < 3; ++kind) {
        // The envelope is named by its template and chatKind is varied separately, so each text
        // runs through three kinds in three envelopes, nine comparisons for one content.
        benign.chatKind = bad.chatKind = kind;
        const std::string expected = shapeOfPacket(new SingleChat<Payload>(&benign));
        EXPECT_EQ(shapeOfPacket(new SingleChat<Payload>(&bad)), expected);
        EXPECT_EQ(shapeOfPacket(new GroupChat<Payload>(&bad)), shapeOfPacket(new GroupChat<Payload>(&benign)));
        EXPECT_EQ(shapeOfPacket(new Bulletin<Payload>(&bad)), shapeOfPacket(new Bulletin<Payload>(&benign)));
    }
}

}  // namespace

// Whatever the texts hold, every packet keeps the shape of its stanza.
TEST(PacketGoldenTest, HostileTextsKeepEveryStanzaShape)
{
    // In order: text that closes its element and adds others, text that ends an attribute value
    // and starts new ones, entities and a CDATA end, control characters with tabs and line breaks,
    // and broken UTF-8. Each has to come out as XML that still parses.
    const std::string hostile[] = {
        "</body><body>x</body><evil xmlns=\"urn:evil\"/>",
        "\" onload=\"x' a='b",
        "&amp; &lt; &#0; &#x1; &bogus; ]]>",
        std::string("ctl\x01\x02\x1b\x7f tab\t cr\r lf\n end"),
        "\xC3\x28 broken \xFF utf-8 \xED\xA0\x80",
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h);
        TextMsgInfo text = textRecord(0);
        text.body = h;
        expectSameShape<CIMSendText>(text, h);
        EmotionMsgInfo emotion = emotionRecord(0);
        emotion.src = h;
        expectSameShape<CIMSendOtherEmotion>(emotion, h);
        PictMsgInfo pict = pictRecord(0);
        pict.thumbnail = pict.size = pict.fileName = pict.pictType = pict.url = h;
        expectSameShape<CIMSendPict>(pict, h);
        VoiceMsgInfo voice = voiceRecord(0);
        voice.duration = voice.size = voice.fileName = voice.url = h;
        expectSameShape<CIMSendVoice>(voice, h);
        FriendCardInfo friendCard = friendCardRecord(0);
        friendCard.jid = friendCard.name = friendCard.icon = h;
        expectSameShape<CIMSendFriendCard>(friendCard, h);
        OrgCardInfo orgCard = orgCardRecord(0);
        orgCard.name = orgCard.department = orgCard.email = orgCard.mid = orgCard.icon = h;
        expectSameShape<CIMSendOrgCard>(orgCard, h);
        FileMsgInfo file = fileRecord(0);
        file.fileName = file.fileId = file.size = file.expires = file.url = h;
        expectSameShape<CIMSendFile>(file, h);

        // Uses one short letter for each argument. The requests below are compared in the same
        // way: the same packet once with plain arguments and once with the text in all its string
        // arguments, the id included.
        const std::string benignRequest = shapeOfPacket(new CIMAddFriend("i", "t", "f", "n", "e"));
        // None of the texts holds a NUL character, so c_str() passes them on whole. The &#0; in
        // one of them is four ordinary characters.
        EXPECT_EQ(shapeOfPacket(new CIMAddFriend(h.c_str(), h.c_str(), h.c_str(), h.c_str(), h.c_str())),
                  benignRequest);
        EXPECT_EQ(
            shapeOfPacket(new CIMInviteSomeoneToChatRoom(0, h.c_str(), h.c_str(), h.c_str(), h.c_str(), h.c_str())),
            shapeOfPacket(new CIMInviteSomeoneToChatRoom(0, "i", "r", "f", "m", "s")));
        EXPECT_EQ(shapeOfPacket(new CIMPubsubToOther(0, h.c_str(), h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMPubsubToOther(0, "i", "n", "d")));
        EXPECT_EQ(shapeOfPacket(new CIMSetMySignatureOrHeadappear(0, h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMSetMySignatureOrHeadappear(0, "i", "v")));
        EXPECT_EQ(shapeOfPacket(new CIMDeleteFriend(h.c_str(), h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMDeleteFriend("i", "t", "f")));
        EXPECT_EQ(shapeOfPacket(new CIMGetRoomMember(h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMGetRoomMember("i", "r")));
        EXPECT_EQ(shapeOfPacket(new CIMSetRoomName(h.c_str(), h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMSetRoomName("i", "r", "n")));
        EXPECT_EQ(shapeOfPacket(new CIMQuitRoom(h.c_str(), h.c_str(), h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMQuitRoom("i", "r", "m", "f")));
        EXPECT_EQ(shapeOfPacket(new CIMTellPeerMsgRead(h.c_str(), h.c_str(), h.c_str())),
                  shapeOfPacket(new CIMTellPeerMsgRead("i", "f", "t")));
        // Both rooms fill in the same fields and have one roster entry. A difference in shape then
        // comes from the text and not from a part that one of them leaves out.
        CreateRoomInfo room = roomInfo();
        CreateRoomInfo badRoom = room;
        badRoom.roomName = badRoom.roomDesc = badRoom.inviteReason = badRoom.orgId = badRoom.groupId = h;
        badRoom.rosterList = {h};
        room.orgId = room.groupId = "1";
        room.rosterList = {"a"};
        auto* good = new CIMCreateRoom();
        good->SetInfo(room);
        auto* bad = new CIMCreateRoom();
        bad->SetInfo(badRoom);
        // shapeOfPacket renders both packets and thereby releases them, so neither may be used
        // after this line.
        EXPECT_EQ(shapeOfPacket(bad), shapeOfPacket(good));
    }
}
