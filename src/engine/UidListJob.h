#pragma once

#include <list>
#include <string>

#include "engine/AccountSession.h"
#include "records/UidAppearInfo.h"

// One batch request for other users' pictures and signatures.
struct UidListJob {
    std::string key;
    std::list<std::string> uids;  // requested
    std::list<UidAppearInfo> received;
    int taken = 0;
    AccountSession::Ticket session;  // that asked: its answer goes nowhere once it has ended
};
