#include "chat/CIMSendFile.h"

namespace chatcore {

// The file id goes out twice, as thumbnail-cid and as file-id.
void CIMSendFile::writeBody(modhub::xmpp::XMPPStanza* s)
{
    emptyBody(s);
    sharedFile(s,
               {{"name", record.fileName.c_str()},
                {"mime-type", "common/file"},
                {"thumbnail-cid", record.fileId.c_str()},
                {"size", record.size.c_str()},
                {"file-id", record.fileId.c_str()},
                {"expires", record.expires.c_str()}},
               record.url);
}

}  // namespace chatcore
