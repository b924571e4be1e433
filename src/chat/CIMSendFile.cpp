#include "chat/CIMSendFile.h"

namespace chatcore {

void CIMSendFile::writeBody(modhub::xmpp::XMPPStanza* s) {
    emptyBody(s);
    auto* file = s->addChildNs("file", "urn:lumo:filesharing");
    file->setAttribute("name", record.fileName.c_str());
    file->setAttribute("mime-type", "common/file");
    file->setAttribute("thumbnail-cid", record.fileId.c_str());
    file->setAttribute("size", record.size.c_str());
    file->setAttribute("file-id", record.fileId.c_str());
    file->setAttribute("expires", record.expires.c_str());
    auto* oob = file->addChildNs("x", "jabber:x:oob");
    textChild(oob, "url", record.url);
    oob->release();
    file->release();
}

}  // namespace chatcore
