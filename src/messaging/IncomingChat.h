#pragma once

#include <map>
#include <string>
#include <vector>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"

class CSServerClock;
class ContactDirectory;
class MediaFolders;
class ReadReceipts;
class SentMessages;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// Incoming one-to-one messages and the server's receipts of own messages
// (RecvMsg thread): completes the message (pictures, voice, card JSON),
// stores it with its conversation, answers with a read receipt while its
// window is open and tells the windows.
class IncomingChat {
public:
    IncomingChat(MessagingHost& host, ContactDirectory& contacts, MediaFolders& folders, ReadReceipts& reads,
                 SentMessages& sent, chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // False when the message could not be stored: it is not raised.
    bool DealSingleChatMsg(MsgInfo& msg);
    // Received texts of a burst, each dealt with as DealSingleChatMsg would,
    // but stored in one transaction (messaging/ReceivedBatch.h). False when
    // they could not be stored: none is raised.
    bool DealSingleChatTexts(std::vector<MsgInfo>& msgs);
    void DealSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid);
    void DealRoomChatBack(const std::string& roomJid, const std::string& msgid);

    // The card JSON stored for a received card (keys sorted, one per line).
    std::string BuildCardJson(MsgInfo& msg);
    // The thumbnail into the conversation's picture folder and the full
    // picture's path; the room worker shares them.
    void CompletePicture(MsgInfo& msg);
    // The thumbnail the message carries written to msg.pictpath, unless it
    // announces more than a thumbnail is drawn at, and the full picture's
    // path; the bulletin worker names its own path.
    void KeepPicture(MsgInfo& msg);
    // The voice file's path. A voice off the file servers is kept without
    // its file (voicepath empty).
    void CompleteVoice(MsgInfo& msg);
    // What FetchFile needs of a received message: its file's address and
    // path where it is a picture or voice clip with a path.
    static MsgInfo FileOf(const MsgInfo& msg);
    // The file of a stored picture or voice message asked for beside the
    // receive path; the windows are told when it is there.
    void FetchFile(const MsgInfo& file);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    using People = std::map<std::string, RoomUserInfo>;
    // The steps before the store: read flag, files, people, conversation, at
    // the server time `now` (read once per message or batch).
    void Prepare(MsgInfo& msg, RoomInfo& room, People& people, const std::string& now);
    // The user's read receipt of a stored message that was read as it came.
    void SendReceipt(const RoomInfo& room);
    // The steps after the store of a message that was not there yet; the
    // message and its conversation go to the windows' event (moved).
    void Report(MsgInfo& msg, RoomInfo& room, bool updateSession);
    // The contact's details, looked up once per message or batch.
    const RoomUserInfo& Person(const std::string& uid, People& people);

    MessagingHost& host;
    ContactDirectory& contacts;
    MediaFolders& folders;
    ReadReceipts& reads;
    SentMessages& sent;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    // RecvMsg thread: the conversations of the batch being stored.
    std::vector<RoomInfo> batchRooms;
};
