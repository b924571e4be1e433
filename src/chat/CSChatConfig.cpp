#include "chat/CSChatConfig.h"
#include "chatcore/XmppNamespaces.h"

namespace {

struct Values {
    std::mutex lock;
    std::string pubsub = "pubsub.lumo.im";
    std::string roomNs = chatcore::ns::kMucRoomAdd;
    std::string bulletin = "bulletin.lumo.im";
};

Values& values()
{
    static Values* v = new Values();  // never destroyed: read from any thread up to exit
    return *v;
}

std::string read(std::string Values::*field)
{
    std::lock_guard<std::mutex> hold(values().lock);
    return values().*field;
}

void write(std::string Values::*field, const std::string& value)
{
    std::lock_guard<std::mutex> hold(values().lock);
    values().*field = value;
}

}  // namespace

std::string CSChatConfig::PubsubService()
{
    return read(&Values::pubsub);
}
std::string CSChatConfig::RoomServiceNs()
{
    return read(&Values::roomNs);
}
std::string CSChatConfig::BulletinService()
{
    return read(&Values::bulletin);
}
void CSChatConfig::SetPubsubService(const std::string& a)
{
    write(&Values::pubsub, a);
}
void CSChatConfig::SetRoomServiceNs(const std::string& n)
{
    write(&Values::roomNs, n);
}
void CSChatConfig::SetBulletinService(const std::string& a)
{
    write(&Values::bulletin, a);
}
