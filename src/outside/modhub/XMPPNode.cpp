#include "modhub/XMPPNode.h"

#include <expat.h>

namespace modhub::xmpp {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at s[i], 0 when it is broken or names a
// code point XML 1.0 does not allow.
size_t validSequence(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return 0;
        return 1;
    }
    size_t len;
    unsigned int cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates, out of range, and the two non-characters.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return len;
}

std::string escape(const std::string& raw, bool attribute) {
    std::string out;
    out.reserve(raw.size() + 16);
    size_t i = 0;
    while (i < raw.size()) {
        size_t len = validSequence(raw, i);
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(raw, i, len);
            i += len;
            continue;
        }
        char c = raw[i++];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\'': out += attribute ? "&apos;" : "'"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        default: out += c;
        }
    }
    return out;
}

// Element and attribute names come from the program, never from outside
// input; anything a name cannot hold is still replaced so output stays XML.
std::string safeName(const std::string& name) {
    if (name.empty()) return "_";
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
        if (!ok) out[i] = '_';
    }
    return out;
}

}  // namespace

std::string escapeText(const std::string& raw) { return escape(raw, false); }
std::string escapeAttribute(const std::string& raw) { return escape(raw, true); }

void XMPPNode::setAttribute(const std::string& key, const std::string& value) {
    if (key == "xmlns") {
        ns = value;
        return;
    }
    for (auto& a : attributes) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attributes.emplace_back(key, value);
}

const std::string* XMPPNode::attribute(const std::string& key) const {
    if (key == "xmlns") return ns.empty() ? nullptr : &ns;
    for (const auto& a : attributes)
        if (a.first == key) return &a.second;
    return nullptr;
}

std::string XMPPNode::attributeOr(const std::string& key) const {
    const std::string* v = attribute(key);
    return v ? *v : std::string();
}

XMPPNode* XMPPNode::addChild(const std::string& childName) {
    children.push_back(std::make_unique<XMPPNode>());
    XMPPNode* c = children.back().get();
    c->name = childName;
    c->parent = this;
    return c;
}

XMPPNode* XMPPNode::child(const std::string& childName, const char* childNs) const {
    for (const auto& c : children)
        if (c->name == childName && (!childNs || c->ns == childNs)) return c.get();
    return nullptr;
}

std::string XMPPNode::toString() const {
    std::string out;
    write(out);
    return out;
}

void XMPPNode::write(std::string& out) const {
    const std::string tag = safeName(name);
    out += '<';
    out += tag;
    if (!ns.empty()) {
        out += " xmlns=\"";
        out += escapeAttribute(ns);
        out += '"';
    }
    for (const auto& a : attributes) {
        out += ' ';
        out += safeName(a.first);
        out += "=\"";
        out += escapeAttribute(a.second);
        out += '"';
    }
    if (text.empty() && children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    out += escapeText(text);
    for (const auto& c : children) c->write(out);
    out += "</";
    out += tag;
    out += '>';
}

namespace {

struct ParseState {
    XML_Parser parser = nullptr;
    std::unique_ptr<XMPPNode> root;
    XMPPNode* current = nullptr;
    bool refused = false;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* st = static_cast<ParseState*>(data);
    XMPPNode* node;
    if (!st->current) {
        if (st->root) {  // a second top-level element cannot happen in XML
            st->refused = true;
            XML_StopParser(st->parser, XML_FALSE);
            return;
        }
        st->root = std::make_unique<XMPPNode>();
        st->root->name = name;
        node = st->root.get();
    } else {
        node = st->current->addChild(name);
    }
    for (int i = 0; attrs[i]; i += 2) node->setAttribute(attrs[i], attrs[i + 1]);
    st->current = node;
}

void onEnd(void* data, const XML_Char*) {
    auto* st = static_cast<ParseState*>(data);
    if (st->current) st->current = st->current->parent;
}

void onText(void* data, const XML_Char* s, int len) {
    auto* st = static_cast<ParseState*>(data);
    if (st->current) st->current->text.append(s, static_cast<size_t>(len));
}

void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* st = static_cast<ParseState*>(data);
    st->refused = true;
    XML_StopParser(st->parser, XML_FALSE);
}

}  // namespace

std::unique_ptr<XMPPNode> XMPPNode::parse(const std::string& xml, std::string* error) {
    ParseState st;
    st.parser = XML_ParserCreate("UTF-8");
    if (!st.parser) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(st.parser, onText);
    XML_SetStartDoctypeDeclHandler(st.parser, onDoctype);
    XML_Status status = XML_Parse(st.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    std::string message;
    if (status != XML_STATUS_OK || st.refused || !st.root) {
        message = st.refused ? "doctype or second root refused" : XML_ErrorString(XML_GetErrorCode(st.parser));
        st.root.reset();
    }
    XML_ParserFree(st.parser);
    if (!st.root && error) *error = message.empty() ? "no element" : message;
    return std::move(st.root);
}

}  // namespace modhub::xmpp
