#pragma once

#include "chat/CIMPresenceAnswer.h"

namespace chatcore {

// Confirms that a peer ended the friendship.
class CIMAgreePeerUnsubscribe : public CIMPresenceAnswer {
public:
    CIMAgreePeerUnsubscribe(const char* id, const char* to, const char* from)
        : CIMPresenceAnswer("unsubscribed", id, to, from)
    {}
};

}  // namespace chatcore
