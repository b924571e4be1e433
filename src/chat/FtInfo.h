#pragma once

#include <cstdint>
#include <string>

#include "records/MsgType.h"

// What a file-transfer notice tells (FtInfo::kind). A chat window's file
// object is in the state of the last notice it had: Other (nothing there
// yet, or failed), Progress (going) or Finished (the file is there). The
// switches over it name every value, so a new one fails to build
// ("not handled in switch") where nobody handles it.
enum class FtNotice : int {
    Other = 0,
    Started = 2,
    Progress = 9,
    Finished = 10,
    Failed = 11,
    Closed = 13,  // the module is done with the transfer's handler
};

// Which way a file goes (FtInfo::direction).
enum FtDirection : int {
    FT_UPLOAD = 1,
    FT_DOWNLOAD = 2,
};

// One file-transfer notice: the handler's context plus the module's figures.
// A value record, copied whole into engine events. Its chatType is the
// conversation's RoomType (records/MsgType.h).
struct FtInfo {
    std::int64_t fileSize = 0;
    std::string fileHash;  // stored as the message's filehash
    std::string fileName;
    std::string filePath;
    int progressInt = 0;
    std::int64_t progressCount = 0;
    double percent = 0.0;  // shown by the chat windows
    double progressReal1 = 0.0;
    double progressReal2 = 0.0;
    double progressReal3 = 0.0;
    FtNotice kind = FtNotice::Other;
    int extraInt = 0;
    int direction = 0;  // FtDirection
    std::string roomId;
    std::string msgId;  // the chat windows find their transfer row by it
    int chatType = ROOMTYPE_SINGLE;
    std::string fromJid;
    std::string toJid;
    int msgType = MSG_SINGLE_FILE_SENT;
    std::string fromUid;
    std::string toUid;
    std::string fileExpires;   // ISO time
    std::string fileHostPort;  // "host:port" of the file server
    double sentTime = 0.0;     // set by the engine when an upload finishes (OLE date)
    std::string sentDate;      // set by the engine at the same moment
    std::string fileTransId;   // stored as the message's filetransid
    std::string orgCode;
    std::string orgName;
    std::string msgDate;
    double msgTime = 0.0;   // OLE date
    bool kindFlag = false;  // the failed notice's flag
};
