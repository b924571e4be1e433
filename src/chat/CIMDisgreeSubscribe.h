#pragma once

#include "chat/CIMPresenceAnswer.h"

namespace chatcore {

// Refuses a peer's friend request.
class CIMDisgreeSubscribe : public CIMPresenceAnswer {
public:
    CIMDisgreeSubscribe(const char* id, const char* to, const char* from)
        : CIMPresenceAnswer("unsubscribed", id, to, from)
    {}
};

}  // namespace chatcore
