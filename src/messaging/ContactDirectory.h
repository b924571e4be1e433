#pragma once

#include <string>

#include "records/RoomUserInfo.h"
#include "records/UidAppearInfo.h"

// The contacts model as the messaging topics see it: who a uid is, its
// avatar-map entry, and the picture downloads.
class ContactDirectory {
public:
    virtual ~ContactDirectory() = default;

    // The person's card (display name in `name`, local avatar in
    // `photourllocalstore`); false, out left with empty fields, when unknown.
    virtual bool FillContactInfo(const std::string& uid, RoomUserInfo& out) = 0;
    // The avatar-map entry of a uid; false when there is none.
    virtual bool GetUidAppear(int uid, UidAppearInfo& out) = 0;
    // Asks the chat server for the uid's appearance; the answer comes later.
    virtual bool RequestUidAppear(int uid) = 0;
    // Local path of the full picture of a message, empty when the fetch failed.
    virtual std::string DownloadMsgPict(const std::string& url, const std::string& roomid,
                                        const std::string& msgid) = 0;
    // Local path of an avatar or card icon, empty when the fetch failed.
    virtual std::string DownloadAppearPict(const std::string& url) = 0;
};
