#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace chatcore {

// What this connection may tell the server it has handled (stream
// management's count of received stanzas). A stanza whose message the
// engine still has to store is held; the count stops before the oldest held
// stanza, so the server keeps that message, and all after it, until it is
// stored. Shared between the connection thread and the threads that store.
class AckLedger {
public:
    explicit AckLedger(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // One more stanza received; its number (the first is 1).
    uint64_t Received();
    void Hold(uint64_t stanza);
    void Release(uint64_t stanza);
    // The count the server may be told.
    uint64_t Handled() const;
    // The connection is gone: releases wake nobody any more.
    void Detach();

private:
    mutable std::mutex m_lock;
    uint64_t m_received = 0;
    std::map<uint64_t, int> m_held;  // stanza number -> holds not yet released
    std::function<void()> m_wake;    // the connection thread: the count may have moved
};

// A received stanza kept unacknowledged until Done. Copies share the hold;
// a hold left without Done keeps the stanza with the server (it comes again
// on a later connection).
class StanzaHold {
public:
    StanzaHold() = default;
    // Handled: the server may forget the stanza. Later calls do nothing.
    void Done();
    bool Held() const { return static_cast<bool>(m_state); }

private:
    friend StanzaHold HoldReceivedStanza();
    struct State;
    std::shared_ptr<State> m_state;
};

// On the connection thread while the events of one received stanza are handed
// out: holds that stanza. Anywhere else, or on a connection without stream
// management, an empty hold.
StanzaHold HoldReceivedStanza();

// The connection thread names the stanza whose events it hands out (null
// ledger: none).
void SetStanzaInHand(const std::shared_ptr<AckLedger>& ledger, uint64_t stanza);

}  // namespace chatcore
