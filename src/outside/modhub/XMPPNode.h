#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modhub::xmpp {

// The shape a received stanza may have. Real traffic stays far below each
// bound (a roster or a room's member list is the widest, a pubsub event the
// deepest); a stanza beyond one is refused before it becomes a tree, so a
// hostile peer or server can neither stall the connection thread nor
// exhaust its stack.
struct StanzaLimits {
    static constexpr int kMaxDepth = 64;           // the stanza element is depth 1
    static constexpr size_t kMaxAttributes = 256;  // per element
    static constexpr size_t kMaxChildren = 20000;  // per element
};

// One element of a stanza tree. Values are kept unescaped (raw UTF-8); only
// write() escapes, so nothing a text holds can change the tree's shape.
struct XMPPNode {
    std::string name;
    std::string ns;  // the element's own xmlns, empty when it declares none
    std::vector<std::pair<std::string, std::string>> attributes;  // in order set
    std::string text;
    std::vector<std::unique_ptr<XMPPNode>> children;
    XMPPNode* parent = nullptr;

    XMPPNode() = default;
    // Tears the subtree down without recursion, however deep it is.
    ~XMPPNode();
    XMPPNode(XMPPNode&&) = default;
    XMPPNode& operator=(XMPPNode&&) = default;

    // Sets or replaces an attribute; "xmlns" sets ns.
    void setAttribute(const std::string& key, const std::string& value);
    // Adds an attribute the element cannot hold yet (a parser's, whose names
    // are unique), without the search setAttribute makes; "xmlns" sets ns.
    void addParsedAttribute(std::string key, std::string value);
    // The attribute's value, or null when it is not set.
    const std::string* attribute(const std::string& key) const;
    // The attribute's value, or empty.
    std::string attributeOr(const std::string& key) const;
    XMPPNode* addChild(const std::string& childName);
    // First child with that name (and that namespace, when ns is given).
    XMPPNode* child(const std::string& childName, const char* childNs = nullptr) const;

    // Well-formed XML of this element and everything below it. An attribute
    // whose name XML cannot carry, or that repeats an earlier one, is left
    // out; an element name XML cannot carry has each bad byte replaced.
    std::string toString() const;
    void write(std::string& out) const;

    // Parses one element (a received stanza). DOCTYPE and entity declarations
    // are refused, and so is a stanza beyond StanzaLimits. Null with an error
    // text when the input is not well formed or is refused.
    static std::unique_ptr<XMPPNode> parse(const std::string& xml, std::string* error = nullptr);
};

// Escaping used by the writer. Characters XML cannot carry at all (most
// control characters, broken UTF-8, U+FFFE/U+FFFF) become U+FFFD.
std::string escapeText(const std::string& raw);
std::string escapeAttribute(const std::string& raw);

}  // namespace modhub::xmpp
