#pragma once

#include <string>

#include "records/MsgInfo.h"
#include "records/SendAnswer.h"

class JobHandlers;
class OutgoingMedia;
class OutgoingText;
class OwnMessages;

// Posts into an organisation's bulletin conversation (BulletinRoomId of the
// organisation id): texts, custom emoticons, pictures and voice recordings,
// each an own message (OwnMessages) sent in the bulletin envelope to the
// bulletin service by the worker of its kind; and the recount of the
// conversation's unread messages.
class BulletinSends {
public:
    BulletinSends(OwnMessages& own, OutgoingText& text, OutgoingMedia& media);

    // False, out untouched, for an empty organisation id.
    static bool MakeBulletinRoomId(const std::string& orgid, std::string& roomid);

    // Queued or offline; a picture also why it could not be prepared.
    SendAnswer ClearBulletinUnread(const std::string& orgid, const std::string& displayName);
    SendAnswer SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& text);
    SendAnswer SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                   const std::string& orgName, const std::string& text);
    SendAnswer SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& path);
    // The pasted picture is scaled in memory; nothing is left behind.
    SendAnswer SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                    const std::string& orgName, const char* bytes, const int* length);
    // Converts, uploads and stores a voice recording; nothing is sent.
    bool SendBulletinVoiceFile(const std::string& orgid, const std::string& orgName, const std::string& wavPath);

    // SendMsg thread: job 41.
    bool DealClearBulletinUnread(MsgInfo& job);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MsgInfo NewPost(int msgtype, std::string& msgid, double& oleTime, const std::string& orgid,
                    const std::string& orgName);

    OwnMessages& own;
    OutgoingText& text;
    OutgoingMedia& media;
};
