/*
 * Builds a childless presence root from copied addresses and a type kept by pointer.
 */
#include "chat/CIMPresenceAnswer.h"

namespace chatcore {

// The type text is not copied, so it must outlive the packet.
CIMPresenceAnswer::CIMPresenceAnswer(const char* type, const char* id, const char* to, const char* from) : m_type(type)
{
    SetId(id, 0);
    SetTo(to, 0);
    SetFrom(from, 0);
}

void CIMPresenceAnswer::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("presence", m_type, m_id.c_str());
    s->setTo(m_to.c_str());
    s->setFrom(m_from.c_str());
}

}  // namespace chatcore
