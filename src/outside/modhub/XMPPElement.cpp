/*
 * Turns calls on an element handle into edits of the XMPPNode tree behind it. Each edit goes to
 * the handle's own node, except setTo and setFrom, which go to the stanza's root. Calls that
 * return an element wrap the node in a new handle made by the owning stanza.
 */
#include "modhub/XMPPElement.h"

#include <cstring>
#include <string>

#include "modhub/XMPPStanza.h"

namespace modhub::xmpp {

namespace {

std::string textOf(const char* text, int length)
{
    if (!text)
        return std::string();
    // A negative length counts like 0. With a positive one the caller vouches for that many bytes,
    // and zeros among them are kept: ("abcd", 2) gives "ab".
    if (length <= 0)
        return std::string(text);
    return std::string(text, static_cast<size_t>(length));
}

}  // namespace

void XMPPElement::release()
{
    m_owner->dropHandle(this);
}

XMPPElement* XMPPElement::handleFor(XMPPNode* n)
{
    return n ? m_owner->newHandle(n) : nullptr;
}

XMPPElement* XMPPElement::getChild(const char* name)
{
    if (!name)
        return nullptr;
    return handleFor(node()->child(name));
}

void XMPPElement::appendChild(const char* name, const char* ns, const char* text, int length)
{
    if (!name)
        return;
    XMPPNode* c = node()->addChild(name);
    // Without a namespace the child is written with no xmlns, so a reader sees it in its parent's.
    if (ns)
        c->ns = ns;
    c->text = textOf(text, length);
}

XMPPElement* XMPPElement::addChild(const char* name)
{
    if (!name)
        return nullptr;
    return handleFor(node()->addChild(name));
}

XMPPElement* XMPPElement::addChildNs(const char* name, const char* ns)
{
    if (!name)
        return nullptr;
    XMPPNode* c = node()->addChild(name);
    if (ns)
        c->ns = ns;
    return handleFor(c);
}

void XMPPElement::addTextChild(const char* name, const char* text, int length)
{
    appendChild(name, nullptr, text, length);
}

void XMPPElement::addNsTextChild(const char* name, const char* ns, const char* text, int length)
{
    appendChild(name, ns, text, length);
}

void XMPPElement::setType(const char* value)
{
    setAttribute("type", value);
}

void XMPPElement::setAttribute(const char* name, const char* value)
{
    if (!name)
        return;
    // A null value leaves an empty attribute; it does not remove one.
    node()->setAttribute(name, value ? value : "");
}

void XMPPElement::setTo(const char* jid)
{
    m_owner->node()->setAttribute("to", jid ? jid : "");
}

void XMPPElement::setFrom(const char* jid)
{
    m_owner->node()->setAttribute("from", jid ? jid : "");
}

void XMPPElement::setText(const char* text, int length)
{
    node()->text = textOf(text, length);
}

}  // namespace modhub::xmpp
