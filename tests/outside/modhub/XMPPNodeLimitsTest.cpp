#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "modhub/XMPPNode.h"

using modhub::xmpp::StanzaLimits;
using modhub::xmpp::XMPPNode;

namespace {

std::string withAttributes(size_t count)
{
    std::string xml = "<message";
    for (size_t i = 0; i < count; ++i)
        xml += " a" + std::to_string(i) + "=\"v\"";
    return xml + "><body>x</body></message>";
}

std::string withChildren(size_t count)
{
    std::string xml = "<message>";
    for (size_t i = 0; i < count; ++i)
        xml += "<a/>";
    return xml + "</message>";
}

std::string nested(size_t depth)
{
    std::string xml;
    xml.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i)
        xml += "<a>";
    for (size_t i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

double cpuMs(clock_t from)
{
    return 1000.0 * static_cast<double>(clock() - from) / CLOCKS_PER_SEC;
}

}  // namespace

// Stanzas beyond the limits are refused while they are read, in time linear
// in their size and without deep recursion; stanzas at the limits are read
// whole, and the next ordinary stanza reads as ever.
TEST(XMPPNodeLimits, HostileShapesAreRefusedAndTheNextStanzaReads)
{
    struct Case {
        const char* label;
        std::string xml;
        bool taken;
    };
    const Case cases[] = {
        {"256 attributes", withAttributes(StanzaLimits::kMaxAttributes), true},
        {"30,000 attributes", withAttributes(30000), false},
        {"20,000 children", withChildren(StanzaLimits::kMaxChildren), true},
        {"100,000 children", withChildren(100000), false},
        {"64 deep", nested(StanzaLimits::kMaxDepth), true},
        {"1,000,000 deep", nested(1000000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        const clock_t start = clock();
        auto node = XMPPNode::parse(c.xml, &error);
        std::fprintf(stderr, "%s (%zu bytes): %.1f ms CPU\n", c.label, c.xml.size(), cpuMs(start));
        EXPECT_EQ(node != nullptr, c.taken) << error;
        if (!c.taken) {
            EXPECT_FALSE(error.empty());
        }
        auto next = XMPPNode::parse("<message id=\"n\"><body>next</body></message>");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->child("body")->text, "next");
    }
}

// The parser's limits are the first bound; a tree built deeper in code still
// goes without recursion.
TEST(XMPPNodeLimits, DeepTreeIsTornDownWithoutRecursion)
{
    auto root = std::make_unique<XMPPNode>();
    XMPPNode* n = root.get();
    for (int i = 0; i < 1000000; ++i)
        n = n->addChild("a");
    root.reset();
    SUCCEED();
}

// Attribute names are never cleaned into one another: a name XML carries is
// written as it is (letters of any script included), one it cannot carry or
// that repeats is left out, so the output always reads back.
TEST(XMPPNodeLimits, WriterKeepsDistinctNamesAndLeavesOutBadOnes)
{
    XMPPNode node;
    node.name = "item";
    node.setAttribute("a\xC3\xA9", "1");  // aé
    node.setAttribute("a__", "2");
    node.setAttribute("名前", "3");
    node.setAttribute("a b", "bad");
    node.setAttribute("1x", "bad");
    node.setAttribute("", "bad");
    node.setAttribute("a\xFF", "bad");
    node.attributes.emplace_back("a__", "repeated");
    node.attributes.emplace_back("xmlns", "repeated");
    for (int i = 0; i < 40; ++i)
        node.attributes.emplace_back("k" + std::to_string(i % 20), "v");

    std::string error;
    auto back = XMPPNode::parse(node.toString(), &error);
    ASSERT_TRUE(back) << error << "\n" << node.toString();
    EXPECT_EQ(back->attributeOr("a\xC3\xA9"), "1");
    EXPECT_EQ(back->attributeOr("a__"), "2");
    EXPECT_EQ(back->attributeOr("名前"), "3");
    EXPECT_EQ(back->attributes.size(), 3u + 20u);
    EXPECT_TRUE(back->ns.empty());
}
