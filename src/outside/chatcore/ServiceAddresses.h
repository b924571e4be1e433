#pragma once

#include <string>

namespace chatcore {

// The deployment's services beside the chat domain, one set per process: the
// chat layer's settings write them, every client reads them when it connects,
// and a notice only a service may give is taken from that address alone.
// Readable and writable from any thread.
class ServiceAddresses {
public:
    // The publish-subscribe service of the own status and picture.
    static std::string Pubsub();
    // The bulletin service.
    static std::string Bulletin();
    // The room service; empty: "conference." followed by the chat domain.
    static std::string Rooms();
    static void SetPubsub(const std::string& address);
    static void SetBulletin(const std::string& address);
    static void SetRooms(const std::string& address);

    // The room service of a chat domain: the set one, else its default.
    static std::string RoomsOf(const std::string& domain);
};

}  // namespace chatcore
