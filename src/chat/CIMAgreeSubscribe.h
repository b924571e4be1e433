#pragma once

#include "chat/CIMPresenceAnswer.h"

namespace chatcore {

// Accepts a peer's friend request.
class CIMAgreeSubscribe : public CIMPresenceAnswer {
public:
    CIMAgreeSubscribe(const char* id, const char* to, const char* from) : CIMPresenceAnswer("subscribed", id, to, from)
    {}
};

}  // namespace chatcore
