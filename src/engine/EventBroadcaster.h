#pragma once

#include <list>
#include <mutex>

class CIMEventListener;
class CMsgBase;

// The listeners of the engine's events and the broadcast that hands each of
// them one reference.
class EventBroadcaster {
public:
    void AddEventListener(CIMEventListener* listener);
    // Takes out the first registration of the listener only.
    void RemoveEventListener(CIMEventListener* listener);
    // Delivers the event to every listener on this thread and frees it when
    // nobody keeps it; the producer does not touch it afterwards.
    void BroadcastMsg(CMsgBase* msg);

private:
    std::recursive_mutex mutex;  // a listener may add or remove from OnMsg
    std::list<CIMEventListener*> listeners;
};
