/*
 * Keeps the room namespace in one process-wide value behind a lock, and passes the service
 * addresses on to ServiceAddresses instead of holding a second copy.
 */
#include "chat/CSChatConfig.h"
#include "chatcore/ServiceAddresses.h"
#include "chatcore/XmppNamespaces.h"

#include <mutex>

namespace {

struct Values {
    std::mutex lock;
    std::string roomNs = chatcore::ns::kMucRoomAdd;
};

// The static is built on the first call, and C++ makes that construction thread-safe.
Values& values()
{
    static Values* v = new Values();  // never destroyed: read from any thread up to exit
    return *v;
}

}  // namespace

std::string CSChatConfig::PubsubService()
{
    return chatcore::ServiceAddresses::Pubsub();
}
std::string CSChatConfig::RoomServiceNs()
{
    std::lock_guard<std::mutex> hold(values().lock);
    // The copy is made while the lock is held, so a later set cannot change the text the caller
    // has.
    return values().roomNs;
}
std::string CSChatConfig::BulletinService()
{
    return chatcore::ServiceAddresses::Bulletin();
}
void CSChatConfig::SetPubsubService(const std::string& a)
{
    chatcore::ServiceAddresses::SetPubsub(a);
}
void CSChatConfig::SetRoomServiceNs(const std::string& n)
{
    std::lock_guard<std::mutex> hold(values().lock);
    values().roomNs = n;
}
void CSChatConfig::SetBulletinService(const std::string& a)
{
    chatcore::ServiceAddresses::SetBulletin(a);
}
void CSChatConfig::SetRoomService(const std::string& a)
{
    chatcore::ServiceAddresses::SetRooms(a);
}
