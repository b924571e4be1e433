#pragma once

namespace modhub::xmpp {

struct XMPPNode;
class XMPPStanza;

// A handle on one element of a stanza being written. Handles returned by
// getChild, addChild and addChildNs are one reference each, given back with
// release(). Texts and values are raw UTF-8; the writer escapes them. A null
// name is ignored; a null text or value counts as empty. A length of 0 takes
// the text up to its terminating zero.
class XMPPElement {
public:
    virtual void release();
    XMPPElement* getChild(const char* name);
    void appendChild(const char* name, const char* ns, const char* text, int length);
    XMPPElement* addChild(const char* name);
    XMPPElement* addChildNs(const char* name, const char* ns);
    void addTextChild(const char* name, const char* text, int length);
    void addNsTextChild(const char* name, const char* ns, const char* text, int length);
    void setType(const char* value);
    void setAttribute(const char* name, const char* value);
    // Set the stanza root's to and from attributes, whichever element is asked.
    void setTo(const char* jid);
    void setFrom(const char* jid);
    void setText(const char* text, int length);

    XMPPElement(const XMPPElement&) = delete;
    XMPPElement& operator=(const XMPPElement&) = delete;

protected:
    XMPPElement(XMPPStanza* owner, XMPPNode* node) : m_owner(owner), m_node(node) {}
    virtual ~XMPPElement() = default;
    virtual XMPPNode* node() { return m_node; }

private:
    friend class XMPPStanza;
    XMPPElement* handleFor(XMPPNode* node);

    XMPPStanza* m_owner;
    XMPPNode* m_node;
};

}  // namespace modhub::xmpp
