#pragma once

#include <string>

#include "records/MsgInfo.h"

// A forwarding layer in front of the engine's chat sink. The engine keeps one
// bound to itself; nothing calls through it.
class IDispatcher {
public:
    virtual ~IDispatcher() = default;
    virtual std::string ToUpper(const std::string& text) = 0;
    virtual std::string ToLower(const std::string& text) = 0;
    virtual void OnConnectImResult(int result) = 0;
    virtual void OnAuthResult(bool ok) = 0;
    virtual void OnServerTime(std::string serverTime, int tick) = 0;
    virtual void SetOffline(bool offline) = 0;
    virtual void GetFullJid(std::string& jid) = 0;
    virtual void RemoteLogin() = 0;
    virtual void OnNetError(int code, std::string text) = 0;
    virtual void MultiDeviceUpdatePswd() = 0;
    virtual void OnRecvPeerRead(MsgInfo* receipt) = 0;
};
