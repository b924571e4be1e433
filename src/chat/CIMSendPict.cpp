/*
 * Writes a picture message in three parts: an empty body, the preview as inline data and the link
 * to the full picture.
 */
#include "chat/CIMSendPict.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

void CIMSendPict::writeBody(modhub::xmpp::XMPPStanza* s)
{
    emptyBody(s);
    auto* data = s->addChildNs("data", ns::kBob);
    data->setAttribute("cid", "tempId");
    data->setAttribute("max-age", "86400");
    // A pictType of "png" gives "image/png"; the temporary string lives until the call returns.
    data->setType(("image/" + record.pictType).c_str());
    // The same record size goes into the file link below; it is not computed from the thumbnail
    // text.
    data->setAttribute("filesize", record.size.c_str());
    data->setText(record.thumbnail.c_str(), static_cast<int>(record.thumbnail.size()));
    data->release();
    // The file's type stays "image/jpeg" whatever the preview's type.
    sharedFile(s,
               {{"name", record.fileName.c_str()},
                {"mime-type", "image/jpeg"},
                {"thumbnail-cid", "defaultFileId"},
                {"size", record.size.c_str()},
                {"duration", "0"},
                {"date", ""},
                {"expires", "defaultExpires"}},
               record.url);
}

}  // namespace chatcore
