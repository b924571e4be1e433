/*
 * Writes an emoticon message as a body with text, unlike the cards and files, followed by an
 * emotion element.
 */
#include "chat/CIMSendOtherEmotion.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

void CIMSendOtherEmotion::writeBody(modhub::xmpp::XMPPStanza* s)
{
    textChild(s, "body", record.src);
    auto* emotion = s->addChildNs("emotion", ns::kEmotion);
    emotion->setType("otheremotion");
    emotion->setAttribute("src", record.src.c_str());
    emotion->release();
}

}  // namespace chatcore
