#include "engine/Avatars.h"

#include "engine/EngineLog.h"

Avatars::Avatars(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void Avatars::DealUidAppear()
{
}

void Avatars::GetRosterAppear(RosterInfo roster)
{
    (void)roster;
    logNotBuilt("GetRosterAppear");
}

void Avatars::GetSelfAppear(UserInfo info)
{
    (void)info;
    logNotBuilt("GetSelfAppear");
}

void Avatars::OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items)
{
    (void)key;
    (void)items;
    logNotBuilt("OnRecvUidAppearBatch");
}

void Avatars::OnRecvRosterAppear(std::list<UidAppearInfo> items)
{
    (void)items;
    logNotBuilt("OnRecvRosterAppear");
}

void Avatars::OnAppearNotify(int code, std::string key)
{
    (void)code;
    (void)key;
    logNotBuilt("OnAppearNotify");
}

void Avatars::OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields)
{
    (void)fields;
    logNotBuilt("OnRecvSelfVcard");
}

void Avatars::SetAppearReady()
{
    std::lock_guard<std::mutex> guard(mutex);
    appearReady = true;
}

bool Avatars::IsAppearReady()
{
    std::lock_guard<std::mutex> guard(mutex);
    return appearReady;
}
