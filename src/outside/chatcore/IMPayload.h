#pragma once

#include <list>
#include <string>

namespace chatcore {

// Payloads of client events (see IMEvent.h for which event carries which).
// Every text is UTF-8 as received.
class IMPayload {
public:
    virtual ~IMPayload() = default;
};

// A received stanza: answers the packet accessors.
class StanzaPayload : public IMPayload {
public:
    const char* GetId() const { return id.c_str(); }
    const char* GetTo() const { return to.c_str(); }
    const char* GetFrom() const { return from.c_str(); }

    std::string id;
    std::string to;
    std::string from;
};

class ServerTimePayload : public IMPayload {
public:
    std::string serverTime;  // milliseconds since 1970, decimal
    int tick = 0;            // millisecond tick count when it was received
};

// Subscription presences.
class PresencePayload : public StanzaPayload {
public:
    std::string nick;
    std::string text;  // the request's greeting
};

// Answer to an own-profile change.
class ResultPayload : public StanzaPayload {
public:
    int result = 0;  // 0 accepted
};

class RosterItemData {
public:
    std::string jid;
    std::string name;
    std::string remark;        // the contact's signature
    std::string remark2;       // the remark the user gave the contact
    std::string subscription;  // "both", "to", "from", "none"
    std::string photoUrl;
    std::string sortKey1;  // full pinyin
    std::string sortKey2;  // pinyin initials
    std::string sex;       // the directory's number as text, empty when not given
};

class RosterPayload : public StanzaPayload {
public:
    std::list<RosterItemData> items;
};

class OrgChangePayload : public StanzaPayload {
public:
    int values[4] = {0, 0, 0, 0};  // organisation id, group id, two more
};

class CardData {
public:
    std::string jid;
    std::string name;
    std::string icon;
    std::string department;
    std::string position;
    std::string mobile;
    int showMobile = 0;
    std::string phone;
    std::string email;
    int mid = 0;
    int groupid = 0;
    int orgid = 0;
    int parentid = 0;
};

// A received chat message (any envelope and content) or an organisation
// invitation.
class MessagePayload : public StanzaPayload {
public:
    std::string body;
    std::string nick;
    std::string delayStamp;  // ISO 8601 UTC, with or without milliseconds
    std::string senderJid;   // the member's own address (room and bulletin)
    int delayed = 0;         // 1: delayStamp holds the original time
    int echo = 0;            // 1: sent by the own account from another device
    std::string mentionList;
    int mention = 0;
    std::string orgCode;
    std::string orgName;
    CardData card;
    std::string thumbnail;  // Base64
    std::string pictureUrl;
    std::string voiceDuration;  // decimal seconds
    std::string voiceUrl;
    std::string fileName;
    std::string fileSize;  // decimal bytes
    std::string fileId;
    std::string fileHostPort;
    std::string fileExpires;
};

// Room notices; which fields are set depends on the kind.
class RoomPayload : public StanzaPayload {
public:
    std::string name;        // room name, the entering member's name, or the new name
    std::string creatorJid;  // room entry
    std::string memberJid;   // who entered, who renamed, or who left
    std::string actorJid;    // member left: who removed them (themselves when they left)
};

class RoomMemberData {
public:
    std::string jid;
    std::string nick;
    std::string presence;  // "available", "unavailable" or empty
};

class RoomMembersPayload : public StanzaPayload {
public:
    std::list<RoomMemberData> items;
};

class PubsubPayload : public StanzaPayload {
public:
    std::string publisherJid;
    std::string itemType;  // "status", "avatar"
    std::string value;
};

// The server's receipt of a sent message.
class ReceiptPayload : public StanzaPayload {
public:
    std::string ackId;
    int singleChat = 0;  // 1 one-to-one, else room
    std::string peer;    // one-to-one: the bare JID the message went to
};

// An own chat message the server or its receiver sent back as an error:
// id is the message's, from who sent it back.
class BouncePayload : public StanzaPayload {
public:
    std::string sentTo;     // bare JID the message went to
    std::string condition;  // the error's condition, e.g. "not-acceptable"
    std::string text;       // the error's text, when it has one
};

// A peer has read own messages. The addresses as the stanza gave them: who
// read is decided by the chat layer, which knows the user's domain.
class PeerReadPayload : public StanzaPayload {
public:
    std::string msgId;
    std::string toJid;
    std::string fromJid;
};

class IdentityPayload : public IMPayload {
public:
    std::string first;
    std::string second;  // the node of own publications
};

class TrafficPayload : public IMPayload {
public:
    std::string text;
};

}  // namespace chatcore
