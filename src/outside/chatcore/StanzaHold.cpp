/*
 * Keeps the count of received stanzas back while some are still being dealt with. The connection
 * thread numbers a stanza through Received and names it with SetStanzaInHand; a hold taken on that
 * thread then stops Handled short of it. Done releases the hold and may wake the connection.
 */
#include "chatcore/StanzaHold.h"

namespace chatcore {

namespace {

struct InHand {
    std::shared_ptr<AckLedger> ledger;
    uint64_t stanza = 0;
};

thread_local InHand t_inHand;

}  // namespace

uint64_t AckLedger::Received()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return ++m_received;
}

void AckLedger::Hold(uint64_t stanza)
{
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_held[stanza];
}

void AckLedger::Release(uint64_t stanza)
{
    // m_wake runs with this lock held, so it must not call back into the ledger: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_held.find(stanza);
    if (it == m_held.end())
        return;
    const bool oldest = it == m_held.begin();
    if (--it->second == 0)
        m_held.erase(it);
    // Only the oldest hold stops the count. Woken under the lock, so a
    // connection that detaches is never woken after.
    if (oldest && m_wake)
        m_wake();
}

void AckLedger::Detach()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_wake = nullptr;
}

uint64_t AckLedger::Handled() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // With 5 received and 3 and 4 held this gives 2; releasing 3 moves it to 3, releasing 4 to 5.
    return m_held.empty() ? m_received : m_held.begin()->first - 1;
}

struct StanzaHold::State {
    std::shared_ptr<AckLedger> ledger;
    uint64_t stanza = 0;
    std::once_flag done;
};

void StanzaHold::Done()
{
    if (!m_state)
        return;
    State& state = *m_state;
    // A second Release could take away someone else's hold on the same stanza.
    std::call_once(state.done, [&] { state.ledger->Release(state.stanza); });
}

StanzaHold HoldReceivedStanza()
{
    StanzaHold hold;
    if (!t_inHand.ledger || t_inHand.stanza == 0)
        return hold;
    t_inHand.ledger->Hold(t_inHand.stanza);
    hold.m_state = std::make_shared<StanzaHold::State>();
    hold.m_state->ledger = t_inHand.ledger;
    hold.m_state->stanza = t_inHand.stanza;
    return hold;
}

void SetStanzaInHand(const std::shared_ptr<AckLedger>& ledger, uint64_t stanza)
{
    t_inHand.ledger = ledger;
    t_inHand.stanza = stanza;
}

}  // namespace chatcore
