#pragma once

#include <string>

// Deployment addresses the packets need: the publish-subscribe service, the
// namespace of the room service's room-creation element, and the bulletin
// service; and the room service. Set once at start-up; readable from any
// thread. The service addresses are the chat client's too
// (chatcore::ServiceAddresses), which takes their notices from them alone.
class CSChatConfig {
public:
    static std::string PubsubService();
    static std::string RoomServiceNs();
    static std::string BulletinService();
    static void SetPubsubService(const std::string& address);
    static void SetRoomServiceNs(const std::string& ns);
    static void SetBulletinService(const std::string& address);
    // Empty: "conference." followed by the chat domain.
    static void SetRoomService(const std::string& address);
};
