#pragma once

#include <cstdint>
#include <mutex>

#include "engine/AccountSession.h"

// A job on a messaging queue is a plain record and holds no ticket: it
// carries a mark of the session that queued it instead, and its worker
// takes the ticket back from the mark.
class SessionMarks {
public:
    explicit SessionMarks(AccountSession& sessionRef) : session(sessionRef) {}

    // The session under way; 0 between a sign-out and the next sign-in.
    std::uint64_t Mark();
    // The ticket of the marked session; one that never lasts for 0 or a
    // mark of a session that has ended since.
    AccountSession::Ticket TicketOf(std::uint64_t mark);

private:
    AccountSession& session;
    std::mutex mutex;
    // The one session a mark stands for: the newest that was live when a
    // mark was asked. Every older mark's session has ended.
    std::uint64_t lastMark = 0;
    AccountSession::Ticket markedSession;
};
