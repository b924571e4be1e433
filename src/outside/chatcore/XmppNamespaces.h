#pragma once

// Every XML namespace the chat client writes or reads, named once for the
// client and the chat layer above it.
namespace chatcore::ns {

// XMPP names, and the server's own extensions written in the same forms
// (muc#extra, muc#mucAuto, muc#roomadd, roster#invite, jabber:iq:extramuc).
inline constexpr char kAddress[] = "http://jabber.org/protocol/address";
inline constexpr char kMuc[] = "http://jabber.org/protocol/muc";
inline constexpr char kMucExtra[] = "http://jabber.org/protocol/muc#extra";
inline constexpr char kMucAuto[] = "http://jabber.org/protocol/muc#mucAuto";
inline constexpr char kMucRoomAdd[] = "http://jabber.org/protocol/muc#roomadd";
inline constexpr char kMucUser[] = "http://jabber.org/protocol/muc#user";
inline constexpr char kNick[] = "http://jabber.org/protocol/nick";
inline constexpr char kPubsub[] = "http://jabber.org/protocol/pubsub";
inline constexpr char kPubsubEvent[] = "http://jabber.org/protocol/pubsub#event";
inline constexpr char kRosterInvite[] = "http://jabber.org/protocol/roster#invite";
inline constexpr char kExtraMuc[] = "jabber:iq:extramuc";
inline constexpr char kRoster[] = "jabber:iq:roster";
inline constexpr char kData[] = "jabber:x:data";
inline constexpr char kOob[] = "jabber:x:oob";
inline constexpr char kSasl[] = "urn:ietf:params:xml:ns:xmpp-sasl";
inline constexpr char kStanzaErrors[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
inline constexpr char kBob[] = "urn:xmpp:bob";
inline constexpr char kDelay[] = "urn:xmpp:delay";
inline constexpr char kPing[] = "urn:xmpp:ping";
inline constexpr char kStreamManagement[] = "urn:xmpp:sm:3";
inline constexpr char kTime[] = "urn:xmpp:time";

// The bulletin service's envelope.
inline constexpr char kBulletin[] = "com.lumo.notification";

// The server's own extensions under urn:lumo.
inline constexpr char kAuth[] = "urn:lumo:auth";
inline constexpr char kCard[] = "urn:lumo:card";
inline constexpr char kEmotion[] = "urn:lumo:emotion";
inline constexpr char kFileSharing[] = "urn:lumo:filesharing";
inline constexpr char kMention[] = "urn:lumo:mention";
inline constexpr char kOrgChange[] = "urn:lumo:orgchange";
inline constexpr char kOrgInvite[] = "urn:lumo:orginvite";
inline constexpr char kReadClient[] = "urn:lumo:read:client";
inline constexpr char kReceiptsServer[] = "urn:lumo:receipts:server";

}  // namespace chatcore::ns
