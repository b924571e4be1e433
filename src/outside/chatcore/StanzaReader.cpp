/*
 * Turns one received XMPP stanza into one event for the engine, or null when there is nothing to
 * report. Read picks the reader by element name; the readers then test child elements by namespace
 * in a fixed order, and the first match decides the kind. Answers to requests often don't show
 * what was asked, so the caller passes a request type along. Messages with a body end in
 * readChatMessage, which joins where the message came from with what it carries. Apart from the
 * stanza and that type, the outcome rests on our own bare address, set at construction.
 */
#include "chatcore/StanzaReader.h"
#include "chatcore/ChatNotices.h"
#include "chatcore/XmppNamespaces.h"
#include "chatcore/Jid.h"

#include <cstdio>
#include <cstdlib>

namespace chatcore {

using modhub::xmpp::XMPPNode;

namespace {

std::string textOf(const XMPPNode* n)
{
    return n ? n->text : std::string();
}

// Reads leading digits and ignores what follows: "12px" gives 12. Empty or non-numeric text gives
// 0, so callers that must tell a missing number from a zero have to check for the attribute first.
int intOf(const std::string& s)
{
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

// Starts a payload with the addresses as they stand in the stanza, resource included. Readers that
// want the room itself cut p->from to its bare form afterwards.
template <class P>
P* stanzaPayload(const XMPPNode& s)
{
    auto* p = new P();
    p->id = s.attributeOr("id");
    p->from = s.attributeOr("from");
    p->to = s.attributeOr("to");
    return p;
}

// The ofrom address of a relayed message, or empty.
std::string originalSender(const XMPPNode& s)
{
    const XMPPNode* addresses = s.child("addresses", ns::kAddress);
    if (!addresses)
        return std::string();
    // The first ofrom address wins, even if it carries no jid.
    for (const auto& a : addresses->children)
        if (a->name == "address" && a->attributeOr("type") == "ofrom")
            return a->attributeOr("jid");
    return std::string();
}

// The first text of a message that is too long to take, or null.
const char* overlongText(const XMPPNode& s)
{
    // Follows the same path to the published data as the pubsub branch of readMessage. The two
    // must stay in step, or data could be taken there unmeasured.
    const XMPPNode* event = s.child("event", ns::kPubsubEvent);
    const XMPPNode* items = event ? event->child("items") : nullptr;
    const XMPPNode* item = items ? items->child("item") : nullptr;
    const XMPPNode* entry = item ? item->child("entry", "http://www.w3.org/2005/Atom") : nullptr;
    const struct {
        const XMPPNode* node;
        const char* name;
    } texts[] = {{s.child("body"), "body"},
                 {s.child("subject"), "subject"},
                 {s.child("orginvite", ns::kOrgInvite), "orginvite"},
                 {s.child("mention", ns::kMention), "mention"},
                 {entry ? entry->child("data") : nullptr, "published data"}};
    // Sizes are in bytes, and a text of exactly the limit passes. When several are too long, the
    // table's order decides which one is named.
    for (const auto& t : texts)
        if (t.node && t.node->text.size() > StanzaReader::kMaxTextBytes)
            return t.name;
    return nullptr;
}

// At most kMaxTextBytes of a text, ending on a whole character.
std::string cutToLimit(std::string text)
{
    if (text.size() <= StanzaReader::kMaxTextBytes)
        return text;
    // text[end] is the first byte to be cut off. If it continues a UTF-8 character, that character
    // straddles the limit and has to go whole. With a three-byte character starting at limit - 2,
    // end steps from limit to limit - 2, its lead byte, and the text stops just before it.
    size_t end = StanzaReader::kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// At most kMaxRoomNameChars characters of a room's name.
std::string cutRoomName(std::string name)
{
    size_t chars = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
            continue;
        // Continuation bytes were skipped above, so this counts characters at their first byte and
        // cuts where the first one too many begins. With a limit of 2, "abc" reaches c with chars
        // at 2 and is resized to 2 bytes.
        if (chars++ == StanzaReader::kMaxRoomNameChars) {
            name.resize(i);
            break;
        }
    }
    return name;
}

}  // namespace

StanzaReader::StanzaReader(std::string ownJid) : m_ownBare(jid::bare(ownJid))
{}

IMEvent* StanzaReader::Read(const std::string& xml, int requestType) const
{
    // Text that does not parse gives null, the same answer as a stanza of no interest.
    auto node = XMPPNode::parse(xml);
    return node ? Read(*node, requestType) : nullptr;
}

IMEvent* StanzaReader::Read(const XMPPNode& s, int requestType) const
{
    if (s.name == "presence")
        return readPresence(s);
    if (s.name == "iq")
        return readIq(s, requestType);
    if (s.name == "message")
        return readMessage(s);
    return nullptr;
}

IMEvent* StanzaReader::readPresence(const XMPPNode& s) const
{
    const std::string type = s.attributeOr("type");
    if (type == "subscribe") {
        auto* p = stanzaPayload<PresencePayload>(s);
        // The invitation details are optional; without them the request is still reported, with
        // nick and text left as the payload has them.
        if (const XMPPNode* x = s.child("x", ns::kRosterInvite)) {
            p->nick = textOf(x->child("nick"));
            p->text = textOf(x->child("echo"));
        }
        return new IMEvent(evt::Presence, evt::Subscribe, p);
    }
    if (type == "subscribed")
        return new IMEvent(evt::Presence, evt::Subscribed, stanzaPayload<PresencePayload>(s));
    if (type == "unsubscribe")
        return new IMEvent(evt::Presence, evt::Unsubscribe, stanzaPayload<PresencePayload>(s));
    if (type == "unsubscribed")
        return new IMEvent(evt::Presence, evt::Unsubscribed, stanzaPayload<PresencePayload>(s));
    // Presence without a type means available. It matters here only when it comes from a room and
    // tells an occupant's real address; ordinary contact presence, and types not listed above, end
    // in null.
    if (type.empty()) {
        const XMPPNode* x = s.child("x", ns::kMucUser);
        const XMPPNode* item = x ? x->child("item") : nullptr;
        if (item && item->attribute("jid")) {
            auto* p = stanzaPayload<RoomPayload>(s);
            // Room presence comes from room@host/nick, and the event is about the room.
            p->from = jid::bare(p->from);
            p->name = item->attributeOr("nick");
            p->memberJid = item->attributeOr("jid");
            return new IMEvent(evt::Message, evt::MemberEntered, p);
        }
    }
    return nullptr;
}

// requestType is what the caller asked for: 1 our own info, 2 a room's configuration, 3 a room's
// members. Roster stanzas are recognised by their namespace alone, since the server also pushes
// them unasked.
IMEvent* StanzaReader::readIq(const XMPPNode& s, int requestType) const
{
    const std::string type = s.attributeOr("type");
    // Tested before the payload is looked at, because a plain result for this request may have no
    // child element to recognise it by.
    if (requestType == 1 && (type == "result" || type == "error")) {
        auto* p = stanzaPayload<ResultPayload>(s);
        if (type == "error") {
            const XMPPNode* error = s.child("error");
            // A missing error element or code gives -1. A code of "403" gives 403, while one that
            // is no number reads as 0 and is corrected next.
            p->result = error && error->attribute("code") ? intOf(error->attributeOr("code")) : -1;
            if (p->result == 0)
                p->result = -1;  // an error is never success
        }
        return new IMEvent(evt::Presence, evt::SetMyInfoResult, p);
    }
    if (const XMPPNode* q = s.child("query", ns::kRoster)) {
        // A get or an error may carry the same query element but holds no roster to take.
        if (type != "result" && type != "set")
            return nullptr;
        auto* p = stanzaPayload<RosterPayload>(s);
        for (const auto& item : q->children) {
            if (item->name != "item")
                continue;
            RosterItemData r;
            r.jid = item->attributeOr("jid");
            r.name = item->attributeOr("name");
            // An overlong remark is shortened where an overlong message is refused: dropping the
            // stanza would lose the whole roster for one contact's remark.
            r.remark = cutToLimit(item->attributeOr("remark"));
            r.remark2 = item->attributeOr("beizhu");
            r.subscription = item->attributeOr("subscription");
            r.photoUrl = item->attributeOr("photo");
            r.sortKey1 = item->attributeOr("pyq");
            r.sortKey2 = item->attributeOr("pyf");
            r.sex = item->attributeOr("sex");
            p->items.push_back(r);
        }
        return new IMEvent(evt::Presence, type == "set" ? evt::RosterPush : evt::Roster, p);
    }
    if (type != "result")
        return nullptr;
    const XMPPNode* q = s.child("query", ns::kMucExtra);
    if (!q)
        return nullptr;
    if (requestType == 2) {
        auto* p = stanzaPayload<RoomPayload>(s);
        // A room without a configured name still gives an event, with an empty name.
        p->name = cutRoomName(textOf(q->child("roomconfig") ? q->child("roomconfig")->child("name") : nullptr));
        return new IMEvent(evt::Message, evt::RoomAddress, p);
    }
    if (requestType == 3) {
        auto* p = stanzaPayload<RoomMembersPayload>(s);
        // An answer without a members element still gives an event, with an empty list, so the
        // request does not go unanswered.
        if (const XMPPNode* members = q->child("members")) {
            for (const auto& m : members->children) {
                if (m->name != "member")
                    continue;
                p->items.push_back({m->attributeOr("jid"), m->attributeOr("nick"), m->attributeOr("presence")});
            }
        }
        return new IMEvent(evt::Message, evt::RoomMembers, p);
    }
    return nullptr;
}

IMEvent* StanzaReader::readMessage(const XMPPNode& s) const
{
    // Measured before any branch is chosen, so the limit holds whichever kind of message this
    // turns out to be.
    if (const char* text = overlongText(s)) {
        Notice("message refused: its %s is over %zu bytes", text, kMaxTextBytes);
        return nullptr;
    }
    // A bulletin is read as one and as nothing else: the bulletin service
    // relays what a member wrote beside the envelope.
    if (s.child("bulletin", ns::kBulletin))
        return s.child("body") ? readChatMessage(s, evt::Bulletin) : nullptr;
    const std::string type = s.attributeOr("type");
    // The server's and the rooms' own notices come from a bare address. A
    // full one is a user's or, relayed by a room, an occupant's: whatever
    // such a notice it holds, it is read by its type and body alone.
    const bool fromBare = s.attributeOr("from").find('/') == std::string::npos;
    if (const XMPPNode* r = fromBare ? s.child("received", ns::kReceiptsServer) : nullptr) {
        auto* p = stanzaPayload<ReceiptPayload>(s);
        p->ackId = r->attributeOr("id");
        p->singleChat = type == "groupchat" ? 0 : 1;
        // The stanza itself is addressed to us; the receipt names the peer.
        p->peer = r->attributeOr("to");
        return new IMEvent(evt::Message, evt::Receipt, p);
    }
    // Not limited to bare addresses, unlike the server's receipt above: this one comes from the
    // peer's own client, whose address normally has a resource.
    if (const XMPPNode* r = s.child("received", ns::kReadClient)) {
        auto* p = new PeerReadPayload();
        p->msgId = r->attributeOr("id");
        p->toJid = s.attributeOr("to");
        p->fromJid = s.attributeOr("from");
        return new IMEvent(evt::Message, evt::PeerRead, p);
    }
    if (const XMPPNode* o = s.child("orgchange", ns::kOrgChange)) {
        auto* p = stanzaPayload<OrgChangePayload>(s);
        p->values[0] = intOf(o->attributeOr("orgid"));
        p->values[1] = intOf(o->attributeOr("grpid"));
        p->values[2] = intOf(o->attributeOr("arg3"));
        p->values[3] = intOf(o->attributeOr("arg4"));
        return new IMEvent(evt::Message, evt::OrgChanged, p);
    }
    // The invitation's text is in its own element, so it becomes the body here and a body element
    // beside it is not read.
    if (const XMPPNode* inv = s.child("orginvite", ns::kOrgInvite)) {
        auto* p = stanzaPayload<MessagePayload>(s);
        p->body = inv->text;
        if (const XMPPNode* d = s.child("delay", ns::kDelay)) {
            p->delayed = 1;
            p->delayStamp = d->attributeOr("stamp");
        }
        return new IMEvent(evt::Message, evt::OrgInvite, p);
    }
    if (const XMPPNode* e = s.child("event", ns::kPubsubEvent)) {
        const XMPPNode* items = e->child("items");
        const XMPPNode* item = items ? items->child("item") : nullptr;
        const XMPPNode* entry = item ? item->child("entry", "http://www.w3.org/2005/Atom") : nullptr;
        // A notification can carry items without an entry, such as a retraction; there is nothing
        // published to report then.
        if (!entry)
            return nullptr;
        auto* p = stanzaPayload<PubsubPayload>(s);
        p->publisherJid = item->attributeOr("publisher");
        p->itemType = textOf(entry->child("type"));
        p->value = textOf(entry->child("data"));
        return new IMEvent(evt::Message, evt::Published, p);
    }
    if (const XMPPNode* a = s.child("auth", ns::kAuth)) {
        const std::string authType = a->attributeOr("type");
        if (authType == "revoked")
            return new IMEvent(evt::Message, evt::AuthRevoked);
        if (authType == "password-changed")
            return new IMEvent(evt::Connection, evt::PasswordChanged);
        // An auth element of another type ends the reading here, even if the message has a body.
        return nullptr;
    }
    // A match below returns. Anything else falls through, so a message with this element and a
    // body can still be read as chat.
    if (const XMPPNode* x = fromBare ? s.child("x", ns::kMucUser) : nullptr) {
        if (const XMPPNode* leave = x->child("leave")) {
            auto* p = stanzaPayload<RoomPayload>(s);
            p->memberJid = leave->attributeOr("to");
            p->actorJid = leave->attributeOr("from");
            return new IMEvent(evt::Message, evt::MemberLeft, p);
        }
        if (const XMPPNode* invite = x->child("invite")) {
            auto* p = stanzaPayload<RoomPayload>(s);
            p->creatorJid = invite->attributeOr("from");
            p->memberJid = invite->attributeOr("to");
            p->name = cutRoomName(textOf(x->child("roomname")));
            return new IMEvent(evt::Message, evt::RoomEntry, p);
        }
        // A member's new affiliation, told to those present when he is not.
        if (const XMPPNode* item = x->child("item")) {
            const std::string affiliation = item->attributeOr("affiliation");
            const std::string member = jid::bare(item->attributeOr("jid"));
            // Other affiliations, such as none or outcast, are not additions, and without an
            // address there is nobody to name.
            if ((affiliation == "member" || affiliation == "admin" || affiliation == "owner") && !member.empty()) {
                auto* p = stanzaPayload<RoomPayload>(s);
                p->memberJid = member;
                return new IMEvent(evt::Message, evt::MemberAdded, p);
            }
        }
    }
    // In a room, a subject without a body is a change of subject; with a body beside it the
    // message is ordinary chat.
    if (type == "groupchat" && s.child("subject") && !s.child("body")) {
        auto* p = stanzaPayload<RoomPayload>(s);
        p->from = jid::bare(p->from);
        p->name = cutRoomName(textOf(s.child("subject")));
        // The sender's address is the room's, so whoever renamed it is known only from the relayed
        // address, and stays empty without one.
        p->memberJid = originalSender(s);
        return new IMEvent(evt::Message, evt::RoomRenamed, p);
    }
    // Cards, pictures, voice and files need a body too: without one they are dropped here, before
    // their elements are looked at.
    if (!s.child("body"))
        return nullptr;
    if (type == "groupchat")
        return readChatMessage(s, evt::Room);
    return readChatMessage(s, evt::OneToOne);
}

IMEvent* StanzaReader::readChatMessage(const XMPPNode& s, int envelope) const
{
    auto* p = stanzaPayload<MessagePayload>(s);
    p->body = textOf(s.child("body"));
    p->nick = textOf(s.child("nick", ns::kNick));
    if (envelope != evt::OneToOne)
        p->senderJid = originalSender(s);
    // A room or bulletin message comes from the relaying address, so its author is the ofrom
    // address, which has to be filled in before this line.
    const std::string& sender = envelope == evt::OneToOne ? p->from : p->senderJid;
    // Marks our own message coming back, from whichever device: for ann@host, a room message with
    // ofrom ann@host/phone gives 1. The empty check keeps a message without a known sender from
    // matching when our own address is unknown.
    p->echo = !m_ownBare.empty() && jid::bare(sender) == m_ownBare ? 1 : 0;
    if (const XMPPNode* d = s.child("delay", ns::kDelay)) {
        p->delayed = 1;
        p->delayStamp = d->attributeOr("stamp");
    }
    if (const XMPPNode* m = s.child("mention", ns::kMention)) {
        p->mention = 1;
        p->mentionList = m->text;
    }
    if (const XMPPNode* b = s.child("bulletin", ns::kBulletin)) {
        p->orgCode = textOf(b->child("orgCode"));
        p->orgName = textOf(b->child("orgName"));
    }

    // Stays Text unless an element below says otherwise. The order matters where elements come
    // together: a picture has a thumbnail and usually a file element as well, so the thumbnail is
    // tested before the file.
    evt::Content content = evt::Text;
    const XMPPNode* file = s.child("file", ns::kFileSharing);
    const XMPPNode* oob = file ? file->child("x", ns::kOob) : nullptr;
    // One link serves pictures, voice and files alike; it is empty when the file element has none.
    const std::string url = oob ? textOf(oob->child("url")) : std::string();
    if (const XMPPNode* card = s.child("card", ns::kCard)) {
        // A card of any type but "org" is taken as a person's.
        content = card->attributeOr("type") == "org" ? evt::OrgCard : evt::FriendCard;
        CardData& c = p->card;
        c.jid = card->attributeOr("jid");
        c.name = card->attributeOr("name");
        c.icon = card->attributeOr("icon");
        c.department = card->attributeOr("department");
        c.position = card->attributeOr("position");
        c.mobile = card->attributeOr("mobile");
        c.showMobile = intOf(card->attributeOr("show_mobile"));
        c.phone = card->attributeOr("phone");
        c.email = card->attributeOr("email");
        c.mid = intOf(card->attributeOr("mid"));
        c.groupid = intOf(card->attributeOr("groupid"));
        c.orgid = intOf(card->attributeOr("orgid"));
        c.parentid = intOf(card->attributeOr("parentid"));
    } else if (s.child("emotion", ns::kEmotion)) {
        content = evt::Emoticon;
    } else if (const XMPPNode* data = s.child("data", ns::kBob)) {
        content = evt::Picture;
        p->thumbnail = data->text;
        p->pictureUrl = url;
        // The thumbnail can come without a file element, and then both size and link are empty.
        p->fileSize = file ? file->attributeOr("size") : std::string();
    } else if (file && file->attributeOr("mime-type").compare(0, 6, "audio/") == 0) {
        // The prefix decides: audio/amr comes here, while video/mp4 or a missing type goes on as a
        // plain file.
        content = evt::Voice;
        p->voiceDuration = file->attributeOr("duration");
        p->voiceUrl = url;
        p->fileSize = file->attributeOr("size");
    } else if (file) {
        content = evt::File;
        p->fileName = file->attributeOr("name");
        p->fileSize = file->attributeOr("size");
        p->fileId = file->attributeOr("file-id");
        p->fileExpires = file->attributeOr("expires");
        p->fileHostPort = url;
    }
    // Envelope and content combine into one kind, so a picture in a room and one sent directly
    // arrive as different events.
    return new IMEvent(evt::Message, evt::MessageKindOf(static_cast<evt::Envelope>(envelope), content), p);
}

}  // namespace chatcore
