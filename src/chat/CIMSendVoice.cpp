#include "chat/CIMSendVoice.h"

namespace chatcore {

void CIMSendVoice::writeBody(modhub::xmpp::XMPPStanza* s) {
    emptyBody(s);
    auto* file = s->addChildNs("file", "urn:lumo:filesharing");
    file->setAttribute("name", record.fileName.c_str());
    file->setAttribute("mime-type", "audio/x-mpeg");
    file->setAttribute("thumbnail-cid", "defaultFileId");
    file->setAttribute("size", record.size.c_str());
    file->setAttribute("duration", record.duration.c_str());
    file->setAttribute("date", "");
    file->setAttribute("expires", "defaultExpires");
    auto* oob = file->addChildNs("x", "jabber:x:oob");
    textChild(oob, "url", record.url);
    oob->release();
    file->release();
}

}  // namespace chatcore
