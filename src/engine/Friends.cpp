#include "engine/Friends.h"

#include "engine/EngineLog.h"

Friends::Friends(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void Friends::OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text)
{
    (void)from;
    (void)to;
    (void)nick;
    (void)text;
    logNotBuilt("OnRecvSubscribe");
}

void Friends::OnRecvSubscribed(std::string from, std::string to)
{
    (void)from;
    (void)to;
    logNotBuilt("OnRecvSubscribed");
}

void Friends::OnRecvUnsubscribe(std::string from, std::string to)
{
    (void)from;
    (void)to;
    logNotBuilt("OnRecvUnsubscribe");
}

void Friends::OnRecvUnsubscribed(std::string from, std::string to)
{
    (void)from;
    (void)to;
    logNotBuilt("OnRecvUnsubscribed");
}
