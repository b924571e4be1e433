#pragma once

#include <string>

#include "chatcore/IMPack.h"
#include "modhub/XMPPStanza.h"

namespace chatcore {

// Base of every packet we send: id, to, from and the two ints the chat
// library reads. Packets copy every value when built and write texts to the
// stanza writer unchanged (the writer escapes them).
template <class Base>
class CXMPPack : public Base {
public:
    explicit CXMPPack(int packType = 0) : m_packType(packType) {}

    void SetId(const char* text, int length) override { assign(m_id, text, length); }
    const char* GetId() override { return m_id.c_str(); }
    void SetTo(const char* text, int length) override { assign(m_to, text, length); }
    const char* GetTo() override { return m_to.c_str(); }
    void SetFrom(const char* text, int length) override { assign(m_from, text, length); }
    const char* GetFrom() override { return m_from.c_str(); }
    void toXml(modhub::xmpp::XMPPStanza*) override {}
    void Reserved1(void*) override {}
    void Reserved2(void*) override {}
    int Reserved3() override { return 0; }
    void Reserved4(void*) override {}
    int Reserved5() override { return 0; }
    void SetPackType(int type) override { m_packType = type; }
    int GetPackType() override { return m_packType; }
    void SetPackFlag(int flag) override { m_packFlag = flag; }
    int GetPackFlag() override { return m_packFlag; }
    void Release() override { delete this; }

protected:
    ~CXMPPack() override = default;

    // A null C string is an empty text.
    static std::string text(const char* s) { return s ? std::string(s) : std::string(); }

    // A "message" root without type whose id, to and from are attributes
    // set in that order (the id is written even when empty).
    static void beginAddressedMessage(modhub::xmpp::XMPPStanza* s, const std::string& id, const std::string& to,
                                      const std::string& from)
    {
        s->begin("message", nullptr, nullptr);
        s->setAttribute("id", id.c_str());
        s->setAttribute("to", to.c_str());
        s->setAttribute("from", from.c_str());
    }

    std::string m_id;
    std::string m_to;
    std::string m_from;
    int m_packFlag = 0;
    int m_packType = 0;

private:
    // Null changes nothing; length 0 takes the text up to its zero.
    static void assign(std::string& field, const char* s, int length)
    {
        if (!s)
            return;
        field = length > 0 ? std::string(s, static_cast<size_t>(length)) : std::string(s);
    }
};

}  // namespace chatcore
