#pragma once

#include <functional>
#include <string>
#include <vector>

#include "chatcore/IMEvent.h"
#include "chatcore/IMEventHandler.h"
#include "chatcore/IMPack.h"

namespace chatcore {

// The chat client: one XMPP connection with sign-in, packet sending and
// events. Send, NewPacketId and GetJid may be called from any thread at
// once, including from inside the event handler.
class IMClient {
public:
    virtual ~IMClient() = default;

    // Prepares the client; called once, right after creation. 0 on success.
    virtual int Init() = 0;
    virtual void SetServer(const char* host, int port) = 0;
    // Receives every later event (not owned).
    virtual void SetHandler(IMEventHandler* handler) = 0;
    // Credentials of the next connection. 0 on success.
    virtual int SetAccount(const char* bareJid, const char* token, const char* resource) = 0;
    virtual void SetMode(bool mode) = 0;
    // Connects and signs in; the outcome arrives as events.
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // Takes ownership of the packet in every case (null, not connected, or a
    // failed write included) and frees it with its Release. 0 when written.
    virtual int Send(IMPack* pack) = 0;
    virtual void SetLoggedIn(bool loggedIn) = 0;
    // Own full JID.
    virtual std::string GetJid() = 0;
    // A fresh packet id, never handed out before by this client.
    virtual std::string NewPacketId() = 0;
    // Rooms (bare JIDs) the account belongs to as its own records know them:
    // each is joined, once signed in, as a room learnt of in the session is.
    virtual void EnterRooms(const std::vector<std::string>& rooms) = 0;
};

// Chooses which client createIMClient makes (an empty function restores the
// built-in one). Set before the first createIMClient.
using IMClientFactory = std::function<IMClient*()>;
void setIMClientFactory(IMClientFactory factory);

// The built-in client (the XMPP connection); null while none is built in.
IMClient* createDefaultIMClient();

}  // namespace chatcore

// A new chat client, owned by the caller.
chatcore::IMClient* createIMClient();
