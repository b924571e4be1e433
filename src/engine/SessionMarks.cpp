#include "engine/SessionMarks.h"

std::uint64_t SessionMarks::Mark()
{
    const AccountSession::Ticket now = session.Current();
    std::lock_guard<std::mutex> guard(mutex);
    if (lastMark != 0 && now == markedSession)
        return lastMark;
    // Taken before a sign-out and a sign-in that another thread has marked
    // already: that older session has ended, and its mark never lasts.
    if (!now.Live())
        return 0;
    markedSession = now;
    return ++lastMark;
}

AccountSession::Ticket SessionMarks::TicketOf(std::uint64_t mark)
{
    std::lock_guard<std::mutex> guard(mutex);
    return mark != 0 && mark == lastMark ? markedSession : AccountSession::Ticket();
}
