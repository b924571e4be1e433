#pragma once

namespace modhub::xmpp {

class XMPPStanza;

// An outgoing packet: holds the values of one stanza and writes it into a
// stanza writer when the chat library sends it. Texts are UTF-8; a length of
// 0 means "up to the terminating zero".
class XMPPPack {
public:
    virtual void SetId(const char* text, int length) = 0;
    virtual const char* GetId() = 0;
    virtual void SetTo(const char* text, int length) = 0;
    virtual const char* GetTo() = 0;
    virtual void SetFrom(const char* text, int length) = 0;
    virtual const char* GetFrom() = 0;
    virtual void toXml(XMPPStanza* stanza) = 0;
    virtual void Reserved1(void* data) = 0;

protected:
    virtual ~XMPPPack() = default;
};

}  // namespace modhub::xmpp
