#pragma once

#include <cstdint>
#include <string>

// One file-transfer notice: the handler's context plus the module's figures.
// A value record, copied whole into engine events.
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
    int kind = 0;  // 2 started, 9 progress, 10 finished, 11 failed, 13 closed, 0 other
    int extraInt = 0;
    int direction = 0;  // 1 upload, 2 download
    std::string roomId;
    std::string msgId;  // the chat windows find their transfer row by it
    int chatType = 2;   // 2 one-to-one, 3 room, 5 bulletin
    std::string fromJid;
    std::string toJid;
    int msgType = 33;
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
