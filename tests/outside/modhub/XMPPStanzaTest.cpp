/*
 * Builds stanzas through XMPPStanza and checks what comes out, either as exact text or by reading
 * it back with XMPPNode::parse. The tests begin a stanza, fill it through element handles, release
 * those handles and then call toString. The same parser is also fed bad documents directly, and a
 * last test calls the module registry from several threads. Tests share no stanza; the hostile
 * texts come from one table of raw and expected pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "modhub/ModuleManager.h"
#include "modhub/XMPPNode.h"
#include "modhub/XMPPStanza.h"

using modhub::xmpp::XMPPElement;
using modhub::xmpp::XMPPNode;
using modhub::xmpp::XMPPStanza;

namespace {

// The raw text is a std::string so that it can hold a zero byte; callers choose between passing
// its full length and passing it as a C string.
struct Hostile {
    const char* label;
    std::string raw;
    std::string expected;  // what a parser reads back
};

// U+FFFD in UTF-8, the replacement for bytes or characters that XML cannot carry.
const std::string kFffd = "\xEF\xBF\xBD";

// Replacement goes byte by byte in bad UTF-8. In "ok\xC3(\xFF\xED\xA0\x80" the C3 gives one mark,
// "(" survives, FF gives one and the encoded surrogate ED A0 80 gives three, so four marks follow
// the bracket. The control character literal is split because "\x01b" would be read as a single
// hex escape; its 0x7F stays, since XML 1.0 permits it.
std::vector<Hostile> hostileTexts()
{
    return {
        {"markup", "</body><body>x</body><evil a=\"1\"/>", "</body><body>x</body><evil a=\"1\"/>"},
        {"ampersand and entities", "a & b &amp; &lt; &#60; &bogus;", "a & b &amp; &lt; &#60; &bogus;"},
        {"quotes", "it's \"quoted\" 'both'", "it's \"quoted\" 'both'"},
        {"cdata end", "]]> <![CDATA[x]]>", "]]> <![CDATA[x]]>"},
        {"whitespace", "line1\nline2\ttab\r\nend", "line1\nline2\ttab\r\nend"},
        {"control characters",
         std::string("a\x01"
                     "b\x1b"
                     "c\x7f",
                     6),
         "a" + kFffd + "b" + kFffd + "c\x7f"},
        {"embedded zero", std::string("a\0b", 3), "a" + kFffd + "b"},
        {"broken utf-8", "ok\xC3(\xFF\xED\xA0\x80", "ok" + kFffd + "(" + kFffd + kFffd + kFffd + kFffd},
        {"non-characters", "x\xEF\xBF\xBEy", "x" + kFffd + kFffd + kFffd + "y"},
        {"chinese and emoji", "已同IM服务器 \xF0\x9F\x98\x80", "已同IM服务器 \xF0\x9F\x98\x80"},
        {"empty", "", ""},
    };
}

}  // namespace

// Whatever a text holds, the stanza keeps its shape and reads back the text.
TEST(XMPPStanzaTest, HostileTextsNeverChangeStructure)
{
    for (const auto& h : hostileTexts()) {
        SCOPED_TRACE(h.label);
        XMPPStanza s;
        s.begin("message", h.raw.c_str(), "id1");
        s.setTo(h.raw.c_str());
        XMPPElement* body = s.addChildNs("body", h.raw.c_str());
        body->setText(h.raw.data(), static_cast<int>(h.raw.size()));
        body->setAttribute("a", h.raw.data());
        body->release();
        // Text goes in with an explicit length, so a zero byte reaches the writer and comes back
        // as a replacement mark; the type, to and attribute values end at that zero.
        s.appendChild("after", nullptr, h.raw.data(), static_cast<int>(h.raw.size()));

        std::string error;
        auto root = XMPPNode::parse(s.toString(), &error);
        ASSERT_TRUE(root) << error << "\n" << s.toString();
        EXPECT_EQ(root->name, "message");
        // Exactly two children shows that the markup case, which closes body and opens evil,
        // stayed text.
        ASSERT_EQ(root->children.size(), 2u);
        const XMPPNode& b = *root->children[0];
        EXPECT_EQ(b.name, "body");
        EXPECT_TRUE(b.children.empty());
        EXPECT_EQ(b.text, h.expected);
        EXPECT_EQ(root->children[1]->name, "after");
        EXPECT_EQ(root->children[1]->text, h.expected);
        // Attribute values keep tabs and line ends too (written as references).
        std::string attrExpected = h.expected;
        if (h.raw.find('\0') != std::string::npos)
            attrExpected = "a";  // a C string stops at the zero
        EXPECT_EQ(b.attributeOr("a"), attrExpected);
        EXPECT_EQ(root->attributeOr("type"), h.raw.find('\0') != std::string::npos ? "a" : h.expected);
        EXPECT_EQ(root->attributeOr("to"), root->attributeOr("type"));
    }
}

// A null type or id is left out, while an empty one is written as id="". The second begin on the
// same stanza starts afresh, with nothing left of the message.
TEST(XMPPStanzaTest, BeginSetsOnlyTheGivenTypeAndId)
{
    XMPPStanza s;
    s.begin("message", nullptr, nullptr);
    EXPECT_EQ(s.toString(), "<message/>");
    s.begin("iq", "get", "");
    EXPECT_EQ(s.toString(), "<iq type=\"get\" id=\"\"/>");
}

// Only handles the caller receives and keeps count: the two successful getChild calls make two,
// while appendChild and the failed lookup add none.
TEST(XMPPStanzaTest, HandlesAreCountedUntilReleased)
{
    XMPPStanza s;
    s.begin("presence", "subscribe", "p1");
    s.appendChild("x", "urn:x", nullptr, 0);
    XMPPElement* x = s.getChild("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(s.getChild("missing"), nullptr);
    x->appendChild("nick", nullptr, nullptr, 0);
    XMPPElement* nick = x->getChild("nick");
    ASSERT_NE(nick, nullptr);
    nick->setText("abcdef", 3);   // a length takes only that many bytes
    nick->setTo("peer@lumo.im");  // to and from always land on the root
    EXPECT_EQ(s.openHandles(), 2);
    nick->release();
    x->release();
    EXPECT_EQ(s.openHandles(), 0);
    EXPECT_EQ(s.toString(),
              "<presence type=\"subscribe\" id=\"p1\" to=\"peer@lumo.im\"><x "
              "xmlns=\"urn:x\"><nick>abc</nick></x></presence>");
}

TEST(XMPPStanzaTest, XmlnsAttributeSetsTheNamespace)
{
    XMPPStanza s;
    s.begin("iq", "set", "1");
    XMPPElement* q = s.addChild("query");
    q->setAttribute("xmlns", "jabber:iq:roster");
    q->release();
    auto root = XMPPNode::parse(s.toString());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children[0]->ns, "jabber:iq:roster");
    EXPECT_TRUE(root->children[0]->attributes.empty());
}

TEST(XMPPStanzaTest, ParserRefusesDoctypeAndBrokenInput)
{
    const char* bad[] = {
        "<!DOCTYPE m [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><message>&b;</message>",
        "<message><body>unclosed</message>",
        "<a/><b/>",
        "",
        "plain text",
    };
    for (const char* xml : bad) {
        // Declared inside the loop so that a message from one input cannot satisfy the check for
        // the next.
        std::string error;
        EXPECT_FALSE(XMPPNode::parse(xml, &error)) << xml;
        EXPECT_FALSE(error.empty());
    }
}

TEST(XMPPStanzaTest, ModuleManagerIsOneSharedRegistry)
{
    modhub::ModuleManager* m = InitModuleManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, InitModuleManager());
    int module = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                m->RegisterModule("test.module", &module);
                EXPECT_EQ(m->FindModule("test.module"), &module);
            }
        });
    // The threads use locals by reference, and destroying a joinable std::thread ends the program,
    // so all are joined before the test returns.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(m->FindModule("absent"), nullptr);
}
