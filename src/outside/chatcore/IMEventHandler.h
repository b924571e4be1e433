#pragma once

namespace chatcore {

class IMEvent;

// Receives every event of a client, on the client's own thread. The handler
// must call IMEvent::Release exactly once for each event it is given.
class IMEventHandler {
public:
    virtual void OnEvent(IMEvent* event) = 0;

protected:
    virtual ~IMEventHandler() = default;
};

}  // namespace chatcore
