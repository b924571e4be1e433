/*
 * Writes a voice message as an empty body and a shared file entry that carries the clip's
 * duration.
 */
#include "chat/CIMSendVoice.h"

namespace chatcore {

void CIMSendVoice::writeBody(modhub::xmpp::XMPPStanza* s)
{
    emptyBody(s);
    // Name, size, duration and link come from the record; the other values are fixed.
    sharedFile(s,
               {{"name", record.fileName.c_str()},
                {"mime-type", "audio/x-mpeg"},
                {"thumbnail-cid", "defaultFileId"},
                {"size", record.size.c_str()},
                {"duration", record.duration.c_str()},
                {"date", ""},
                {"expires", "defaultExpires"}},
               record.url);
}

}  // namespace chatcore
