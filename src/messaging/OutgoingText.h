#pragma once

#include <string>

#include "records/MsgInfo.h"
#include "records/SendAnswer.h"

class JobHandlers;
class OwnMessages;

// Sending text: the entries give the message its id and time, show it in
// the session list and queue it; the SendMsg thread stores it and only then
// hands it to the chat client. Bulletin posts take the same worker.
class OutgoingText {
public:
    explicit OutgoingText(OwnMessages& own);

    // Offline (nothing done, outs untouched), else queued with the id and
    // OLE time of the message.
    SendAnswer SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body);
    SendAnswer SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomJid,
                            const std::string& body);

    // SendMsg thread worker of jobs 0, 1 and 13: one-to-one, room and
    // bulletin texts.
    bool DealSendText(MsgInfo& job);

    // Own texts are stored and sent with apostrophes and double quotes as
    // entities, apostrophes first.
    static std::string EscapeText(const std::string& text);
    // Received texts are resolved for the windows: "&quot;" first, then "&apos;".
    static std::string UnescapeText(const std::string& text);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    OwnMessages& own;
};
