#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modhub::xmpp {

// One element of a stanza tree. Values are kept unescaped (raw UTF-8); only
// write() escapes, so nothing a text holds can change the tree's shape.
struct XMPPNode {
    std::string name;
    std::string ns;  // the element's own xmlns, empty when it declares none
    std::vector<std::pair<std::string, std::string>> attributes;  // in order set
    std::string text;
    std::vector<std::unique_ptr<XMPPNode>> children;
    XMPPNode* parent = nullptr;

    // Sets or replaces an attribute; "xmlns" sets ns.
    void setAttribute(const std::string& key, const std::string& value);
    // The attribute's value, or null when it is not set.
    const std::string* attribute(const std::string& key) const;
    // The attribute's value, or empty.
    std::string attributeOr(const std::string& key) const;
    XMPPNode* addChild(const std::string& childName);
    // First child with that name (and that namespace, when ns is given).
    XMPPNode* child(const std::string& childName, const char* childNs = nullptr) const;

    // Well-formed XML of this element and everything below it.
    std::string toString() const;
    void write(std::string& out) const;

    // Parses one element (a received stanza). DOCTYPE and entity declarations
    // are refused. Null with an error text when the input is not well formed.
    static std::unique_ptr<XMPPNode> parse(const std::string& xml, std::string* error = nullptr);
};

// Escaping used by the writer. Characters XML cannot carry at all (most
// control characters, broken UTF-8, U+FFFE/U+FFFF) become U+FFFD.
std::string escapeText(const std::string& raw);
std::string escapeAttribute(const std::string& raw);

}  // namespace modhub::xmpp
