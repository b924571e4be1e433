#include "engine/CSLMWork.h"

#include "engine/CIMEventListener.h"
#include "engine/CMsgBase.h"
#include "foundation/CSAutoLock.h"

void CSLMWork::AddEventListener(CIMEventListener* listener)
{
    CSAutoLock guard(&listenerLock);
    listeners.push_back(listener);
}

void CSLMWork::RemoveEventListener(CIMEventListener* listener)
{
    CSAutoLock guard(&listenerLock);
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (*it == listener) {
            listeners.erase(it);
            return;
        }
    }
}

void CSLMWork::BroadcastMsg(CMsgBase* msg)
{
    if (!msg)
        return;
    // The broadcast's own reference keeps the event alive while a listener
    // that already released it is followed by others, and frees an event
    // that no listener took.
    msg->AddRef();
    {
        CSAutoLock guard(&listenerLock);
        for (CIMEventListener* listener : listeners) {
            msg->AddRef();
            listener->OnMsg(msg);
        }
    }
    msg->Release();
}
