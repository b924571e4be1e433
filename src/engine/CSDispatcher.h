#pragma once

#include "engine/IDispatcher.h"

class CSIMExt;

// Forwards each operation unchanged to the bound chat sink; without a
// binding every forward does nothing.
class CSDispatcher : public IDispatcher {
public:
    // False, binding unchanged, for a null sink.
    bool Bind(CSIMExt* sink);
    CSIMExt* Bound() const { return sink; }

    std::string ToUpper(const std::string& text) override;
    std::string ToLower(const std::string& text) override;
    void OnConnectImResult(int result) override;
    void OnAuthResult(bool ok) override;
    void OnServerTime(std::string serverTime, int tick) override;
    void SetOffline(bool offline) override;
    void GetFullJid(std::string& jid) override;
    void RemoteLogin() override;
    void OnNetError(int code, std::string text) override;
    void MultiDeviceUpdatePswd() override;
    void OnRecvPeerRead(MsgInfo* receipt) override;

private:
    CSIMExt* sink = nullptr;
};
