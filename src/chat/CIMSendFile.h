#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/FileMsgInfo.h"

namespace chatcore {

// A file already uploaded to the file server.
class CIMSendFile : public CIMMsgPack<FileMsgInfo> {
public:
    explicit CIMSendFile(const FileMsgInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
