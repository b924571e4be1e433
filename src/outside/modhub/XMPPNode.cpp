/*
 * Converts between XML text and a tree of XMPPNode elements. Parsing runs expat over one complete
 * document: its callbacks grow the tree through a ParseState, whose current element moves down at
 * a start tag and back to the parent at an end tag, and they stop at the StanzaLimits. Writing
 * recurses from a node, escapes markup and replaces what XML 1.0 cannot carry. A node's namespace
 * is kept in ns, apart from the attribute list, so the code that sets, reads or writes attributes
 * treats the key "xmlns" separately.
 */
#include "modhub/XMPPNode.h"

#include <expat.h>

#include <unordered_set>

namespace modhub::xmpp {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at s[i], 0 when it is broken or names a
// code point XML 1.0 does not allow.
size_t validSequence(const std::string& s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        // XML 1.0 has no form for these control characters, not even as a character reference, so
        // they count as broken.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return 0;
        return 1;
    }
    size_t len;
    unsigned int cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else
        return 0;
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates, out of range, and the two non-characters.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if (cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

std::string escape(const std::string& raw, bool attribute)
{
    std::string out;
    out.reserve(raw.size() + 16);
    size_t i = 0;
    while (i < raw.size()) {
        size_t len = validSequence(raw, i);
        if (len == 0) {
            out += kReplacement;
            // Moving on by one byte finds the next good sequence again; a cut-off E2 82 therefore
            // gives two replacement characters.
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
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            // Text may not contain "]]>" literally, so the bracket is escaped everywhere.
            out += "&gt;";
            break;
        case '\r':
            // A parser turns a raw carriage return into a line feed; the reference survives
            // reading.
            out += "&#13;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\'':
            out += attribute ? "&apos;" : "'";
            break;
        case '\t':
            // In an attribute value a parser turns raw tabs and line feeds into spaces, so there
            // they go out as references.
            out += attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The code point of the valid sequence of `len` bytes at s[i].
unsigned int codePoint(const std::string& s, size_t i, size_t len)
{
    // Checks nothing itself: len must be a non-zero result of validSequence for the same position.
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned int cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

bool nameStartChar(unsigned int cp)
{
    // The colon is included, so prefixed names such as "xml:lang" pass as they are.
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp == ':' ||
           (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
           (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) || cp == 0x200C || cp == 0x200D ||
           (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
           (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool nameChar(unsigned int cp)
{
    return nameStartChar(cp) || (cp >= '0' && cp <= '9') || cp == '-' || cp == '.' || cp == 0xB7 ||
           (cp >= 0x300 && cp <= 0x36F) || cp == 0x203F || cp == 0x2040;
}

// Whether XML can carry the name as it is (letters of any script included).
bool isXmlName(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size();) {
        size_t len = validSequence(name, i);
        if (len == 0)
            return false;
        unsigned int cp = codePoint(name, i, len);
        // The first character has the stricter rule: "a1" is a name, "1a" is not.
        if (!(i == 0 ? nameStartChar(cp) : nameChar(cp)))
            return false;
        i += len;
    }
    return true;
}

// Element names come from the program, never from outside input; anything a
// name cannot hold is still replaced so output stays XML. Elements may share
// a name, so a replacement that makes two names alike does no harm here.
std::string safeElementName(const std::string& name)
{
    if (isXmlName(name))
        return name;
    if (name.empty())
        return "_";
    // From here on the name is taken byte by byte and only ASCII is kept, so one bad character
    // also costs the valid letters of other scripts: "1a" becomes "_a", and a two-byte letter
    // becomes "__".
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
        if (!ok)
            out[i] = '_';
    }
    return out;
}

// Attributes whose name repeats an earlier one would make the element
// unreadable; past a handful they are found through a set.
class SeenNames {
public:
    // Returns false for a repeated name. The first 16 are held as pointers, so the strings passed
    // in must stay in place while this object is used.
    bool insert(const std::string& name)
    {
        if (m_small.size() < 16) {
            for (const std::string* seen : m_small)
                if (*seen == name)
                    return false;
            m_small.push_back(&name);
            return true;
        }
        // Reached from the 17th distinct name on. The first time, the set is filled with the 16
        // earlier names; after that it alone decides.
        if (m_large.empty())
            for (const std::string* seen : m_small)
                m_large.insert(*seen);
        return m_large.insert(name).second;
    }

private:
    std::vector<const std::string*> m_small;
    std::unordered_set<std::string> m_large;
};

}  // namespace

std::string escapeText(const std::string& raw)
{
    return escape(raw, false);
}
std::string escapeAttribute(const std::string& raw)
{
    return escape(raw, true);
}

XMPPNode::~XMPPNode()
{
    // Children are detached level by level onto a list of our own, so no
    // destructor below this one ever recurses.
    std::vector<std::unique_ptr<XMPPNode>> pending;
    pending.swap(children);
    while (!pending.empty()) {
        std::unique_ptr<XMPPNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& c : node->children)
            pending.push_back(std::move(c));
        // The moves leave null pointers in the vector. Without this clear, the node's own
        // destructor would take them for children and dereference them.
        node->children.clear();
    }
}

// Appends without looking for an earlier attribute of that name, so the caller must pass each key
// once; setAttribute is the one that replaces.
void XMPPNode::addParsedAttribute(std::string key, std::string value)
{
    if (key == "xmlns")
        ns = std::move(value);
    else
        attributes.emplace_back(std::move(key), std::move(value));
}

void XMPPNode::setAttribute(const std::string& key, const std::string& value)
{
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

const std::string* XMPPNode::attribute(const std::string& key) const
{
    // An empty namespace counts as absent, while another attribute with an empty value is found.
    // The pointer leads into this node and holds only until its attributes change.
    if (key == "xmlns")
        return ns.empty() ? nullptr : &ns;
    for (const auto& a : attributes)
        if (a.first == key)
            return &a.second;
    return nullptr;
}

std::string XMPPNode::attributeOr(const std::string& key) const
{
    const std::string* v = attribute(key);
    return v ? *v : std::string();
}

XMPPNode* XMPPNode::addChild(const std::string& childName)
{
    children.push_back(std::make_unique<XMPPNode>());
    // Each child has its own allocation, so this pointer stays valid when the vector grows; the
    // parent keeps ownership.
    XMPPNode* c = children.back().get();
    c->name = childName;
    c->parent = this;
    return c;
}

XMPPNode* XMPPNode::child(const std::string& childName, const char* childNs) const
{
    // The first direct child that matches wins. The namespace compared is the child's own ns,
    // which parse fills only from an xmlns written on that element, so an inherited one does not
    // match.
    for (const auto& c : children)
        if (c->name == childName && (!childNs || c->ns == childNs))
            return c.get();
    return nullptr;
}

std::string XMPPNode::toString() const
{
    std::string out;
    write(out);
    return out;
}

void XMPPNode::write(std::string& out) const
{
    const std::string tag = safeElementName(name);
    out += '<';
    out += tag;
    if (!ns.empty()) {
        out += " xmlns=\"";
        out += escapeAttribute(ns);
        out += '"';
    }
    SeenNames seen;
    for (const auto& a : attributes) {
        // A name XML cannot carry is dropped, not altered, since an altered one might equal
        // another attribute's. Of repeated names the first is written. The namespace has already
        // gone out from ns.
        if (a.first == "xmlns" || !isXmlName(a.first) || !seen.insert(a.first))
            continue;
        out += ' ';
        out += a.first;
        out += "=\"";
        out += escapeAttribute(a.second);
        out += '"';
    }
    if (text.empty() && children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // All text precedes the children, whatever the order was when read: <a>x<b/>y</a> is written
    // back as <a>xy<b/></a>.
    out += escapeText(text);
    for (const auto& c : children)
        c->write(out);
    out += "</";
    out += tag;
    out += '>';
}

namespace {

// The root owns the tree and current only points into it: null before the first element and again
// once the root has closed. The refusal is a string literal, so nobody frees it.
struct ParseState {
    XML_Parser parser = nullptr;
    std::unique_ptr<XMPPNode> root;
    XMPPNode* current = nullptr;
    int depth = 0;
    bool refused = false;
    const char* refusal = nullptr;
};

void refuse(ParseState* st, const char* why)
{
    st->refused = true;
    st->refusal = why;
    // XML_FALSE makes the stop final, and XML_Parse then reports an error. Expat may still deliver
    // a callback after it, which is why onStart looks at refused first.
    XML_StopParser(st->parser, XML_FALSE);
}

void onStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    auto* st = static_cast<ParseState*>(data);
    if (st->refused)
        return;
    size_t attributeCount = 0;
    while (attrs[attributeCount * 2])
        ++attributeCount;
    // The root counts as depth 1. The limits are checked before a node is made, so a refused
    // element never enters the tree.
    if (++st->depth > StanzaLimits::kMaxDepth)
        return refuse(st, "stanza nested too deep");
    if (attributeCount > StanzaLimits::kMaxAttributes)
        return refuse(st, "too many attributes");
    if (st->current && st->current->children.size() >= StanzaLimits::kMaxChildren)
        return refuse(st, "too many children");
    XMPPNode* node;
    if (!st->current) {
        if (st->root)  // a second top-level element cannot happen in XML
            return refuse(st, "doctype or second root refused");
        st->root = std::make_unique<XMPPNode>();
        st->root->name = name;
        node = st->root.get();
    } else {
        node = st->current->addChild(name);
    }
    // Expat refuses an element that repeats an attribute, so none is searched for.
    for (size_t i = 0; attrs[i]; i += 2)
        node->addParsedAttribute(attrs[i], attrs[i + 1]);
    st->current = node;
}

void onEnd(void* data, const XML_Char*)
{
    auto* st = static_cast<ParseState*>(data);
    --st->depth;
    if (st->current)
        st->current = st->current->parent;
}

void onText(void* data, const XML_Char* s, int len)
{
    auto* st = static_cast<ParseState*>(data);
    // Expat may hand over one run of text in several pieces, so they are appended.
    if (st->current)
        st->current->text.append(s, static_cast<size_t>(len));
}

void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Entities can be declared only in a doctype; stopping here leaves just the predefined ones
    // and character references.
    refuse(static_cast<ParseState*>(data), "doctype or second root refused");
}

}  // namespace

std::unique_ptr<XMPPNode> XMPPNode::parse(const std::string& xml, std::string* error)
{
    ParseState st;
    // The encoding given here overrides one declared in the document. This parser does not process
    // namespaces: prefixes stay in the names and xmlns arrives as an ordinary attribute.
    st.parser = XML_ParserCreate("UTF-8");
    if (!st.parser) {
        if (error)
            *error = "out of memory";
        return nullptr;
    }
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(st.parser, onText);
    XML_SetStartDoctypeDeclHandler(st.parser, onDoctype);
    // XML_TRUE marks the input as complete, so a document cut off in the middle is an error.
    XML_Status status = XML_Parse(st.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    std::string message;
    if (status != XML_STATUS_OK || st.refused || !st.root) {
        // Our own reason goes first, as expat would only say that parsing was aborted. The message
        // is copied before the parser is freed, and a partly built tree is discarded.
        message = st.refused ? st.refusal : XML_ErrorString(XML_GetErrorCode(st.parser));
        st.root.reset();
    }
    XML_ParserFree(st.parser);
    if (!st.root && error)
        *error = message.empty() ? "no element" : message;
    return std::move(st.root);
}

}  // namespace modhub::xmpp
