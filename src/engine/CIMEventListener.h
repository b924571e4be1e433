#pragma once

class CMsgBase;

// A receiver of engine events. The broadcast calls OnMsg on the producing
// thread with the listener list locked, so OnMsg must return quickly and must
// not add or remove listeners. The listener owns one reference from the call
// on and gives it back with CMsgBase::Release exactly once.
class CIMEventListener {
public:
    virtual void OnMsg(CMsgBase* msg) = 0;

protected:
    ~CIMEventListener() = default;
};
