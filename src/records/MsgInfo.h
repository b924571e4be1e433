#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "records/CardInfo.h"
#include "records/MsgType.h"
#include "records/OrgInvitedInfo.h"
#include "records/SubAskData.h"

// Values of MsgInfo::cache, a LumoMsgTable column: what a room's rows kept
// back until the server makes the room are.
constexpr int kCacheNone = 0;           // an ordinary row
constexpr int kCacheKeptMsg = 1;        // an own message kept back; shown meanwhile
constexpr int kCacheKeptOperation = 2;  // a kept-back room operation: no history shows or counts it

// One message; also the job record of the engine's send and receive queues.
// Fields named after a LumoMsgTable column hold that column; the others live
// only in memory. The -1 defaults tell an unfilled record from a real type 0.
struct MsgInfo {
    int msgtype = -1;   // MsgType numbering
    int msgstate = -1;  // MsgState
    std::string msgid;
    std::string tojid;
    std::string msgdata;   // free text arrives XML-escaped
    std::string auxtext;   // bulletin board id in bulletin jobs; actor's address in a leave notice
    double msgtime = 0.0;  // OLE automation date (days since 1899-12-30)
    std::string fromjid;
    std::string picturl;
    std::string voiceurl;
    std::string roomid;
    std::string pictpath;
    std::string voicepath;
    int isroomchat = -1;
    int isread = -1;
    std::string msgdate;  // yyyy-mm-ddThh:mm:ss.mmmZ
    std::string touid;
    std::string fromuid;
    int unread = 0;  // unread count of the conversation, set by the receive path
    // Mark-read job: the newest message row it covers; -1 every row.
    long long readupto = -1;
    std::string spare1;
    std::string spare2;
    std::string roomsrv;  // full chat address of the message's room
    std::string pictext;
    int delay = 0;
    CardInfo card;
    std::string sendnick;
    std::string boardid;  // bulletin board id (decimal text)
    std::string boardname;
    int voicelen = 0;
    int tellpeerread = 0;
    bool isecho = false;
    int noticearg3 = 0;
    int noticearg4 = 0;
    std::uint64_t session = 0;  // a queued job's mark of the session it belongs to (GroupHost::SessionMark)
    int cache = kCacheNone;
    std::list<SubAskData> subasks;
    OrgInvitedInfo orginvite;
    std::string filename;
    std::string filestore;
    std::string filehash;
    std::string filetransid;
    std::string fileexpires;
    std::string filehostport;
    std::string filesize;  // decimal text
    // filesize as a number, filled on every row read; a received picture's
    // or voice clip's announced length, kept nowhere
    std::uint64_t filesizevalue = 0;
    int fileup = 0;
    int filedown = 0;
    int nat = 0;
    std::string szatlst;
};
