/*
 * Ties the friend card record to the shared message pack, so that just the body is written here.
 */
#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/FriendCardInfo.h"

namespace chatcore {

// A friend's card.
class CIMSendFriendCard : public CIMMsgPack<FriendCardInfo> {
public:
    explicit CIMSendFriendCard(const FriendCardInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
