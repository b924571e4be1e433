/*
 * Owns one stanza tree and the handles that point into it: newHandle records each handle in
 * m_handles, dropHandle frees one early, and begin and the destructor free whatever remains.
 */
#include "modhub/XMPPStanza.h"

namespace modhub::xmpp {

namespace {

// A handle on an element below the root.
class ChildHandle : public XMPPElement {
public:
    ChildHandle(XMPPStanza* owner, XMPPNode* n) : XMPPElement(owner, n) {}
    ~ChildHandle() override = default;
};

}  // namespace

XMPPStanza::XMPPStanza() : XMPPElement(this, nullptr), m_root(std::make_unique<XMPPNode>())
{}

XMPPStanza::~XMPPStanza()
{
    for (XMPPElement* h : m_handles)
        delete h;
}

void XMPPStanza::begin(const char* name, const char* type, const char* id)
{
    // Outstanding handles would point into the old tree.
    for (XMPPElement* h : m_handles)
        delete h;
    m_handles.clear();
    m_root = std::make_unique<XMPPNode>();
    m_root->name = name ? name : "";
    if (type)
        m_root->setAttribute("type", type);
    if (id)
        m_root->setAttribute("id", id);
}

XMPPElement* XMPPStanza::newHandle(XMPPNode* n)
{
    XMPPElement* h = new ChildHandle(this, n);
    m_handles.insert(h);
    return h;
}

void XMPPStanza::dropHandle(XMPPElement* handle)
{
    // The erase count gates the delete, so a pointer the set does not hold, null included, is left
    // alone.
    if (m_handles.erase(handle))
        delete handle;
}

}  // namespace modhub::xmpp
