/*
 * Writes the iq get envelope and leaves the content of its query to the derived class.
 */
#include "chat/CIMRoomQuery.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMRoomQuery::CIMRoomQuery(int packType, const char* id, const char* roomJid)
    : CXMPPack(packType), m_roomJid(text(roomJid))
{
    SetId(id, 0);
}

void CIMRoomQuery::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("iq", "get", m_id.c_str());
    s->setTo(m_roomJid.c_str());
    auto* query = s->addChildNs("query", ns::kMucExtra);
    // Must run before the release, while the query element is still held.
    addRequest(query);
    query->release();
}

}  // namespace chatcore
