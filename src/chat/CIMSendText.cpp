/*
 * Writes the record's text as the message's body element.
 */
#include "chat/CIMSendText.h"

namespace chatcore {

void CIMSendText::writeBody(modhub::xmpp::XMPPStanza* s)
{
    textChild(s, "body", record.body);
}

}  // namespace chatcore
