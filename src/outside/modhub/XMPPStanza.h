#pragma once

#include <memory>
#include <set>
#include <string>

#include "modhub/XMPPElement.h"
#include "modhub/XMPPNode.h"

namespace modhub::xmpp {

// The stanza writer a packet fills in its toXml: the root element plus the
// element operations, and the serialisation the chat library sends.
class XMPPStanza : public XMPPElement {
public:
    XMPPStanza();
    ~XMPPStanza() override;

    // Names the root element and sets its type and id; null sets neither.
    // Starts a fresh tree, so one writer can serve several packets in turn.
    void begin(const char* name, const char* type, const char* id);
    // The root handle belongs to its creator: release() does nothing here.
    void release() override {}

    const XMPPNode& root() const { return *m_root; }
    std::string toString() const { return m_root->toString(); }
    // Handles handed out and not yet released; a packet that forgets one
    // shows here (the stanza frees them all when it goes).
    int openHandles() const { return static_cast<int>(m_handles.size()); }

protected:
    XMPPNode* node() override { return m_root.get(); }

private:
    friend class XMPPElement;
    XMPPElement* newHandle(XMPPNode* n);
    void dropHandle(XMPPElement* handle);

    std::unique_ptr<XMPPNode> m_root;
    std::set<XMPPElement*> m_handles;
};

}  // namespace modhub::xmpp
