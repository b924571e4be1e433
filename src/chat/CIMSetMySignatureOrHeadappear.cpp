/*
 * Writes one own property as an iq set: a query holding a submitted data form with a single field.
 */
#include "chat/CIMSetMySignatureOrHeadappear.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMSetMySignatureOrHeadappear::CIMSetMySignatureOrHeadappear(int kind, const char* id, const char* value)
    : CXMPPack(1), m_kind(kind), m_value(text(value))
{
    SetId(id, 0);
}

void CIMSetMySignatureOrHeadappear::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("iq", "set", m_id.c_str());
    auto* query = s->addChildNs("query", "user-property-temp");
    auto* x = query->addChildNs("x", ns::kData);
    x->setType("submit");
    auto* field = x->addChild("field");
    field->setType("text-single");
    // The kind picks just the field's name: 0 gives self.signature, 1 or 2 gives self.avatar. The
    // value is written the same way for both.
    field->setAttribute("var", m_kind == 0 ? "self.signature" : "self.avatar");
    field->addTextChild("value", m_value.c_str(), static_cast<int>(m_value.size()));
    field->release();
    x->release();
    query->release();
}

}  // namespace chatcore
