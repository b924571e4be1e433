#pragma once

#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;
class MessageQueues;
class OutgoingMedia;
class SentMessages;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// Posts into an organisation's bulletin conversation ("bulletin" + the
// organisation id): texts, custom emoticons and pictures, each stored as an
// own message and sent in the bulletin envelope to the bulletin service;
// and the recount of the conversation's unread messages. The queued post
// carries the organisation id in `auxtext` and its name in `sendnick`.
class BulletinSends {
public:
    BulletinSends(MessagingHost& host, MessageQueues& queues, SentMessages& sent, OutgoingMedia& media,
                  chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // False, out untouched, for an empty organisation id.
    static bool MakeBulletinRoomId(const std::string& orgid, std::string& roomid);

    // 0 queued, 1 offline; pictures also 6 when they could not be prepared.
    int ClearBulletinUnread(const std::string& orgid, const std::string& displayName);
    int SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid, const std::string& orgName,
                         const std::string& text);
    int SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid, const std::string& orgName,
                            const std::string& text);
    int SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid, const std::string& orgName,
                         const std::string& path);
    // The pasted picture is scaled in memory; nothing is left behind.
    int SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid, const std::string& orgName,
                             const char* bytes, const int* length);
    // Converts, uploads and stores a voice recording; nothing is sent.
    bool SendBulletinVoiceFile(const std::string& orgid, const std::string& orgName, const std::string& wavPath);

    // SendMsg thread: jobs 41, 13, 14, 15.
    bool DealClearBulletinUnread(MsgInfo& job);
    bool DealSendBulletinText(MsgInfo& job);
    bool DealSendBulletinEmotion(MsgInfo& job);
    bool DealSendBulletinPict(MsgInfo& job);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MsgInfo NewPost(int msgtype, std::string& msgid, double& oleTime, const std::string& orgid,
                    const std::string& orgName);
    int QueuePicture(MsgInfo& job, bool made, const std::string& full, const std::string& preview,
                     const std::string& format);
    RoomInfo Conversation(const MsgInfo& job, const std::string& orgName);
    // Stores the post with its conversation and lists it with that summary.
    void Store(MsgInfo& stored, const std::string& orgName, const std::string& summary);

    MessagingHost& host;
    MessageQueues& queues;
    SentMessages& sent;
    OutgoingMedia& media;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    std::string bulletinHead;  // nothing sets it
};
