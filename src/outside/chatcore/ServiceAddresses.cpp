/*
 * Holds three service addresses in one mutex-guarded set shared by the whole process. The public
 * getters and setters go through read and write, which take a member pointer to pick the field, so
 * the locking stands in one place.
 */
#include "chatcore/ServiceAddresses.h"

#include <mutex>

namespace chatcore {

namespace {

struct Values {
    std::mutex lock;
    std::string pubsub = "pubsub.lumo.im";
    std::string bulletin = "bulletin.lumo.im";
    std::string rooms;
};

Values& values()
{
    static Values* v = new Values();  // never destroyed: read from any thread up to exit
    return *v;
}

std::string read(std::string Values::*field)
{
    // The returned string is copied before the lock is released; a reference could be read during
    // a write.
    std::lock_guard<std::mutex> hold(values().lock);
    return values().*field;
}

void write(std::string Values::*field, const std::string& value)
{
    std::lock_guard<std::mutex> hold(values().lock);
    values().*field = value;
}

}  // namespace

std::string ServiceAddresses::Pubsub()
{
    return read(&Values::pubsub);
}
std::string ServiceAddresses::Bulletin()
{
    return read(&Values::bulletin);
}
std::string ServiceAddresses::Rooms()
{
    return read(&Values::rooms);
}
void ServiceAddresses::SetPubsub(const std::string& address)
{
    write(&Values::pubsub, address);
}
void ServiceAddresses::SetBulletin(const std::string& address)
{
    write(&Values::bulletin, address);
}
void ServiceAddresses::SetRooms(const std::string& address)
{
    write(&Values::rooms, address);
}

std::string ServiceAddresses::RoomsOf(const std::string& domain)
{
    // Read once, so the test and the result agree even if SetRooms runs in between. While unset,
    // "lumo.im" gives "conference.lumo.im".
    const std::string rooms = Rooms();
    return rooms.empty() ? "conference." + domain : rooms;
}

}  // namespace chatcore
