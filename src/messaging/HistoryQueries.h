#pragma once

#include <list>
#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"

class CSServerClock;
class MediaFolders;

// The direct queries of the windows (caller's thread, no queue): history
// pages with their cards decoded, deleting a conversation, and the time
// texts of the session list and the chat windows.
class HistoryQueries {
public:
    HistoryQueries(MessagingHost& host, MediaFolders& folders, CSServerClock& serverClock);

    // Page `page` (from 1) newest first, notices and voice messages taken
    // out; total counts the conversation's messages (notices left out).
    bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs, int& total);
    bool GetSelfInfo(UserInfo& out);
    bool DeleteRoom(const std::string& roomid);
    bool DeleteRoomById(const std::string& roomid) { return DeleteRoom(roomid); }
    bool RemoveRoomRecord(const std::string& roomid);
    void NotifySomeoneEnterRoom(const std::string& roomid, const std::string& uid, const std::string& name);
    bool GetRecentRooms(std::list<RoomInfo>& out, int roomtype, int pageSize, int page, int days);

    static std::string NormalizeTime(const std::string& text);
    std::string GetDisplayTime(const std::string& stamp);
    std::string FormatSessionTime(const std::string& time);
    // The same against a given normalised "now".
    static std::string FormatSessionTimeAt(const std::string& time, const std::string& now);
    static std::string FormatOleTime(const double& oleDate);
    // 0 empty, 1 today (local date), 2 otherwise.
    static int IsSameDay(const std::string& text);
    // 0 empty, 1 this year (local), 2 otherwise.
    static int IsSameYear(const std::string& text);

private:
    std::string NowNormalized();

    MessagingHost& host;
    MediaFolders& folders;
    CSServerClock& serverClock;
};
