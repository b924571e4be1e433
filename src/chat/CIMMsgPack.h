#pragma once

#include <initializer_list>
#include <utility>

#include "chat/CXMPPack.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

// Base of the chat-message payload packets: a copy of the sender's record and
// the head every message carries (sender, receipt request, nick). The
// envelope templates (SingleChat, GroupChat, Bulletin) write the root first.
template <class R>
class CIMMsgPack : public CXMPPack<IMPack> {
public:
    using Record = R;

    explicit CIMMsgPack(const R* record) : record(record ? *record : R()) {}

    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        s->setFrom(record.fromJid.c_str());
        s->appendChild("request", ns::kReceiptsServer, nullptr, 0);
        s->addNsTextChild("nick", ns::kNick, record.nick.c_str(), static_cast<int>(record.nick.size()));
        writeBody(s);
    }

    const R record;

protected:
    virtual void writeBody(modhub::xmpp::XMPPStanza* s) = 0;

    static void emptyBody(modhub::xmpp::XMPPStanza* s) { s->appendChild("body", nullptr, nullptr, 0); }
    static void textChild(modhub::xmpp::XMPPElement* e, const char* name, const std::string& value)
    {
        e->addTextChild(name, value.c_str(), static_cast<int>(value.size()));
    }
    // The shared-file element: its attributes in the given order, and the
    // file's address as out-of-band data.
    static void sharedFile(modhub::xmpp::XMPPStanza* s,
                           std::initializer_list<std::pair<const char*, const char*>> attributes,
                           const std::string& url)
    {
        auto* file = s->addChildNs("file", ns::kFileSharing);
        for (const auto& a : attributes)
            file->setAttribute(a.first, a.second);
        auto* oob = file->addChildNs("x", ns::kOob);
        textChild(oob, "url", url);
        oob->release();
        file->release();
    }
};

}  // namespace chatcore
