#pragma once

#include <string>

#include "chatcore/IMEvent.h"
#include "modhub/XMPPNode.h"

namespace chatcore {

// Turns a received stanza into the client event it stands for.
//
// Incoming stanza forms. They mirror what our own packets send; texts are
// plain element text or attribute values (the XML parser has already undone
// the escaping). "me" is the own JID, "room" a room's bare JID.
//
// Presence and roster (category 1)
//   0  <presence type="subscribe" id from to>
//        <x xmlns="http://jabber.org/protocol/roster#invite"><nick/><echo/></x>
//      </presence>                                  nick; text = echo
//   1  <presence type="subscribed" from to/>
//   2  <presence type="unsubscribe" from to/>
//   3  <presence type="unsubscribed" from to/>
//   4  <iq type="result|error" id/> answering an own signature or picture
//      change (request type 1); result 0, or the error's code (-1 without one)
//      <iq type="error" id><error code="403"/></iq>
//   5  <iq type="result"><query xmlns="jabber:iq:roster">
//        <item jid name subscription remark beizhu photo pyq pyf/>...
//      </query></iq>                                the whole roster
//   6  the same with <iq type="set">                a roster push
//
// Messages and rooms (category 2)
//   1..21 chat messages, exactly as the message packets write them, with
//      one-to-one  <message type="chat" from="peer/res" to="me">
//      room        <message type="groupchat" from="room/nick" to="me">
//      bulletin    <message type="chat" from="bulletin service" to="me">
//                    <bulletin xmlns="com.lumo.notification">
//                      <orgCode/><orgName/></bulletin>
//                  a message with the bulletin element is a bulletin or
//                  nothing, whatever else it holds
//      and, where they apply:
//        <addresses xmlns="http://jabber.org/protocol/address">
//          <address type="ofrom" jid="sender's JID"/></addresses>
//                                                   the member who sent a room
//                                                   message or bulletin
//        <delay xmlns="urn:xmpp:delay" stamp="2026-03-01T20:30:00.123Z"/>
//                                                   stored offline; milliseconds
//                                                   optional
//        <mention xmlns="urn:lumo:mention">10001,10002</mention>
//      The content decides the kind: <card xmlns="urn:lumo:card" type=
//      "friend|org"/>, <emotion xmlns="urn:lumo:emotion" src/>, <data
//      xmlns="urn:xmpp:bob"> (picture; the file element's URL is the picture),
//      <file xmlns="urn:lumo:filesharing"> with an "audio/" mime type (voice)
//      or any other (file: name, size, file-id, expires, the URL is the file
//      server's host:port), else text. A message whose sender (one-to-one:
//      from; others: the ofrom address) has the own bare JID is an echo.
//   0  <message from to><orgchange xmlns="urn:lumo:orgchange"
//        orgid grpid arg3 arg4/></message>
//   22 <message from="room" to="me"><x xmlns="http://jabber.org/protocol/muc#user">
//        <invite from="creator JID" to="member JID"/><roomname>name</roomname>
//      </x></message>                               brought into a room
//   23 <presence from="room/nick" to="me"><x xmlns="http://jabber.org/protocol/muc#user">
//        <item jid="member JID" nick="name"/></x></presence>
//   24 <message id from="room" to="me"><x xmlns="http://jabber.org/protocol/muc#user">
//        <leave to="member who left" from="who made them leave"/></x></message>
//   25 <message id from to><orginvite xmlns="urn:lumo:orginvite">JSON</orginvite>
//        [delay]</message>
//   26 <message from to><event xmlns="http://jabber.org/protocol/pubsub#event">
//        <items node><item id publisher="JID">
//          <entry xmlns="http://www.w3.org/2005/Atom"><type/><data/></entry>
//        </item></items></event></message>
//   30 <message from to><auth xmlns="urn:lumo:auth" type="revoked"/></message>
//   34 <iq type="result" from="room"> answering a room-information query
//      (request type 2): <query xmlns="http://jabber.org/protocol/muc#extra">
//        <roomconfig><name>room name</name></roomconfig></query></iq>
//   35 <iq type="result" from="room"> answering a member query (request
//      type 3): <query xmlns="http://jabber.org/protocol/muc#extra">
//        <members affiliation="all"><member jid nick presence/>...</members>
//      </query></iq>
//   36 <message type="groupchat" from="room/nick" to="me"><subject>name</subject>
//        [addresses with the ofrom of who renamed it]</message>   (no body;
//      the client drops the subjects that are no rename, such as the one
//      that ends a join)
//   37 <message type="chat|groupchat" from to><received
//        xmlns="urn:lumo:receipts:server" id="acknowledged id"/></message>
//      the server's receipt; "chat" is one-to-one
//   38 <message id from to><received xmlns="urn:lumo:read:client" id/></message>
//      the peer read own messages: uids of to and from, the conversation is
//      the peer's uid
//
// Connection (category 0)
//   5  <message from="domain" to="me"><auth xmlns="urn:lumo:auth"
//        type="password-changed"/></message>        the password was changed
//                                                   on another device
//
// Connection (category 0), identity (3) and traffic (4) events come from the
// connection itself, not from stanzas; kind 5 above is the one exception.
//   identity 1  raised once signed in (after the server time): first = the
//               bound full JID, second = "node/" + the own JID's local part,
//               the node the own status and picture are published to
//
// Kinds 22, 24 and 37 are read only from a bare address (the room's, the
// server's): a message from a full one (a user's resource, a room's
// occupant) is read by its type and body, whatever muc#user element or
// server receipt it holds beside them.
//
// A message whose body, subject, invitation, mention list or published
// value is longer than kMaxTextBytes is refused (null, with a line on
// stderr): no window shows such a text, and nothing stores it. A roster
// item's signature (remark) is cut to the same length, at a whole character,
// so a signature is bounded alike whichever way it comes.
//
// A room's name (a subject, an invitation's or a room query's) is cut to
// kMaxRoomNameChars characters: anyone in a room may set its subject, and
// the name is a title and a list row. Three people's names of at most 16
// characters, as a room is named after its members, fit.
class StanzaReader {
public:
    static constexpr size_t kMaxTextBytes = 64 * 1024;
    static constexpr size_t kMaxRoomNameChars = 64;

    explicit StanzaReader(std::string ownJid);

    // The event for the stanza, or null when it is none of the above.
    // requestType is the packet type of the own request an iq answers (the
    // client remembers them by id), 0 when it answers none.
    IMEvent* Read(const modhub::xmpp::XMPPNode& stanza, int requestType = 0) const;
    // The same for stanza text; null also when it does not parse.
    IMEvent* Read(const std::string& xml, int requestType = 0) const;

private:
    IMEvent* readPresence(const modhub::xmpp::XMPPNode& s) const;
    IMEvent* readIq(const modhub::xmpp::XMPPNode& s, int requestType) const;
    IMEvent* readMessage(const modhub::xmpp::XMPPNode& s) const;
    IMEvent* readChatMessage(const modhub::xmpp::XMPPNode& s, int envelope) const;

    std::string m_ownBare;
};

}  // namespace chatcore
