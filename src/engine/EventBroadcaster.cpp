#include "engine/EventBroadcaster.h"

#include "engine/CIMEventListener.h"
#include "engine/CMsgBase.h"

void EventBroadcaster::AddEventListener(CIMEventListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    listeners.push_back(listener);
}

void EventBroadcaster::RemoveEventListener(CIMEventListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (*it == listener) {
            listeners.erase(it);
            return;
        }
    }
}

void EventBroadcaster::BroadcastMsg(CMsgBase* msg)
{
    if (!msg)
        return;
    // The broadcast's own reference keeps the event alive while a listener
    // that already released it is followed by others, and frees an event
    // that no listener took.
    msg->AddRef();
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        for (CIMEventListener* listener : listeners) {
            msg->AddRef();
            listener->OnMsg(msg);
        }
    }
    msg->Release();
}
