#pragma once

#include "modhub/XMPPPack.h"

namespace chatcore {

// The chat library's packet: an XMPP packet the client can send. A packet
// handed to IMClient::Send belongs to the client, which renders it with
// toXml and frees it with Release.
class IMPack : public modhub::xmpp::XMPPPack {
public:
    virtual void Reserved2(void* data) = 0;
    virtual int Reserved3() = 0;
    virtual void Reserved4(void* data) = 0;
    virtual int Reserved5() = 0;
    virtual void SetPackType(int type) = 0;
    virtual int GetPackType() = 0;
    virtual void SetPackFlag(int flag) = 0;
    virtual int GetPackFlag() = 0;
    virtual void Release() = 0;
};

}  // namespace chatcore
