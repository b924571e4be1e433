#pragma once

#include <mutex>
#include <string>

// Deployment addresses the packets need: the publish-subscribe service, the
// namespace of the room service's room-creation element, and the bulletin
// service. Set once at start-up; readable from any thread.
class CSChatConfig {
public:
    static std::string PubsubService();
    static std::string RoomServiceNs();
    static std::string BulletinService();
    static void SetPubsubService(const std::string& address);
    static void SetRoomServiceNs(const std::string& ns);
    static void SetBulletinService(const std::string& address);
};
