#include "chat/CIMSendPict.h"

namespace chatcore {

void CIMSendPict::writeBody(modhub::xmpp::XMPPStanza* s) {
    emptyBody(s);
    auto* data = s->addChildNs("data", "urn:xmpp:bob");
    data->setAttribute("cid", "tempId");
    data->setAttribute("max-age", "86400");
    data->setType(("image/" + record.pictType).c_str());
    data->setAttribute("filesize", record.size.c_str());
    data->setText(record.thumbnail.c_str(), static_cast<int>(record.thumbnail.size()));
    data->release();
    auto* file = s->addChildNs("file", "urn:lumo:filesharing");
    file->setAttribute("name", record.fileName.c_str());
    file->setAttribute("mime-type", "image/jpeg");  // whatever the preview's type
    file->setAttribute("thumbnail-cid", "defaultFileId");
    file->setAttribute("size", record.size.c_str());
    file->setAttribute("duration", "0");
    file->setAttribute("date", "");
    file->setAttribute("expires", "defaultExpires");
    auto* oob = file->addChildNs("x", "jabber:x:oob");
    textChild(oob, "url", record.url);
    oob->release();
    file->release();
}

}  // namespace chatcore
