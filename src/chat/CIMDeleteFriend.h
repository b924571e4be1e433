/*
 * Supplies only the presence type "unsubscribe" and passes the id and addresses on to
 * CIMPresenceAnswer.
 */
#pragma once

#include "chat/CIMPresenceAnswer.h"

namespace chatcore {

// Ends the friendship.
class CIMDeleteFriend : public CIMPresenceAnswer {
public:
    CIMDeleteFriend(const char* id, const char* to, const char* from) : CIMPresenceAnswer("unsubscribe", id, to, from)
    {}
};

}  // namespace chatcore
