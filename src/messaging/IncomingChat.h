#pragma once

#include <mutex>
#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;
class ContactDirectory;
class MediaFolders;
class ReadReceipts;
class SentMessages;
namespace chatcore {
class IMLogic;
}

// Incoming one-to-one messages and the server's receipts of own messages
// (RecvMsg thread): completes the message (pictures, voice, card JSON),
// answers with a read receipt while its window is open, stores it with its
// conversation and tells the windows.
class IncomingChat {
public:
    IncomingChat(MessagingHost& host, ContactDirectory& contacts, MediaFolders& folders, ReadReceipts& reads,
                 SentMessages& sent, chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // False when the message could not be stored: it is not raised.
    bool DealSingleChatMsg(MsgInfo& msg);
    void DealSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid);
    void DealRoomChatBack(const std::string& roomJid, const std::string& msgid);

    // The card JSON stored for a received card (keys sorted, one per line).
    std::string BuildCardJson(MsgInfo& msg);
    // The thumbnail into the conversation's picture folder and the full
    // picture fetched; the room worker shares them.
    void CompletePicture(MsgInfo& msg);
    // False, nothing written, when the voice file cannot be fetched. A voice
    // off the file servers is kept without its file (voicepath empty).
    bool CompleteVoice(MsgInfo& msg);
    // The voice file of a stored voice message, fetched when the user plays
    // one whose address was off the file servers as it arrived: written where
    // an arriving voice's file goes and stored as the message's voicepath.
    // Blocks for the fetch. Only a 2xx answer that is an AMR file counts; ""
    // (nothing written, the message unchanged, so a later play tries again)
    // otherwise, and for a message that is no voice or not stored.
    std::string DownloadMsgVoice(const std::string& msgid);

private:
    // Where a received voice's file goes: named by its address.
    std::string VoicePathOf(const MsgInfo& msg) const;

    MessagingHost& host;
    ContactDirectory& contacts;
    MediaFolders& folders;
    ReadReceipts& reads;
    SentMessages& sent;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    std::mutex voiceFetch;  // one on-request voice fetch at a time
};
