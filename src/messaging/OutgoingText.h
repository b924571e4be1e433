#pragma once

#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;
class MessageQueues;
class SentMessages;
class ContactDirectory;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// Sending text: the entries give the message its id and time, show it in
// the session list and queue it; the SendMsg thread stores it and only then
// hands it to the chat client.
class OutgoingText {
public:
    OutgoingText(MessagingHost& host, MessageQueues& queues, SentMessages& sent, ContactDirectory& contacts,
                 chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // 1 while offline (nothing done, outs untouched), else 0 with the id and
    // OLE time of the queued message.
    int SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body);
    int SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomJid,
                     const std::string& body);

    // SendMsg thread workers of jobs 0 and 1.
    bool DealSendSingleText(MsgInfo& job);
    bool DealSendRoomText(MsgInfo& job);

    // Own texts are stored and sent with apostrophes and double quotes as
    // entities, apostrophes first.
    static std::string EscapeText(const std::string& text);
    // Received texts are resolved for the windows: "&quot;" first, then "&apos;".
    static std::string UnescapeText(const std::string& text);

    static std::string NewMsgId();

    // The session list shows a send at once, before it goes out: a
    // one-to-one conversation by its peer, a room by its address.
    static void ShowQueuedSend(MessagingHost& host, const MsgInfo& job);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MsgInfo NewJob(int msgtype, const std::string& body, std::string& msgid, double& oleTime);

    MessagingHost& host;
    MessageQueues& queues;
    SentMessages& sent;
    ContactDirectory& contacts;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
};
