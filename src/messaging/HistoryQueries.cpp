/*
 * Answers the windows' direct questions about stored conversations on the calling thread: it reads
 * pages of messages and rooms from the account's store, deletes conversations and turns time
 * stamps into the short texts shown beside them. The store is asked for anew on each query and may
 * be null; the queries then still answer true, with nothing read or deleted there. Deleting keeps
 * store, picture files and session list in step, in that order. The time texts depend on stamps
 * being normalised first, and "now" comes from the server's clock once that is set, from the local
 * one until then.
 */
#include "messaging/HistoryQueries.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "directory/CardJson.h"
#include "foundation/CSServerClock.h"
#include "foundation/CSTime.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "messaging/MediaFolders.h"
#include "platform/SystemTime.h"
#include "store/CSImDB.h"

HistoryQueries::HistoryQueries(MessagingHost& hostRef, MediaFolders& foldersRef, CSServerClock& clock)
    : host(hostRef), folders(foldersRef), serverClock(clock)
{}

bool HistoryQueries::GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                                    int& total)
{
    // Cleared before the store is asked for, so a caller without a store sees an empty page, not
    // the previous one; total is written only when there is a store.
    msgs.clear();
    CSImDB* db = host.ImDB();
    if (!db)
        return true;
    // The page holds the kinds a history shows (ShownInHistory,
    // records/MsgKinds.h), so that a page as long as the unread count holds
    // every unread message; the total is the count the store keeps with each
    // room (CountsInHistory).
    db->SelectShownRoomMsgPage(roomid, pageSize, page, msgs);
    total = 0;
    db->CountShownRoomMsgs(roomid, &total);
    for (MsgInfo& msg : msgs)
        CardJson::Read(msg.msgtype, msg.msgdata, &msg.card);
    return true;
}

bool HistoryQueries::GetSelfInfo(UserInfo& out)
{
    out = host.OwnInfo();
    return true;
}

namespace {

// A path a stored row names is removed only inside the account's picture
// folder.
bool insideFolder(const std::string& path, const std::string& folder)
{
    // A plain text comparison that resolves nothing, hence the refusal of "/../": under "a/pict/",
    // "a/pict/x.jpg" passes and "a/pict/../x.jpg" does not. The folder itself fails for want of a
    // longer path, and an empty folder lets nothing through.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path.find("/../") == std::string::npos;
}

}  // namespace

bool HistoryQueries::DeleteRoom(const std::string& roomid)
{
    std::list<MsgInfo> pictures;
    std::set<std::string> stillNamed;
    // The rows go first, because the store hands back both the pictures they named and the names
    // other rows still use; the file removal below rests on these two lists.
    if (CSImDB* db = host.ImDB())
        db->DeleteRoomAll(roomid, pictures, &stillNamed);
    const std::string pictFolder = folders.GetPictDir();
    // An address still named keeps its file, whichever path names it.
    for (const MsgInfo& pict : pictures) {
        // This pass must finish before any file is removed: a path in one row may be the shared
        // file of an address that only a later row carries.
        if (stillNamed.count(pict.picturl) != 0)
            stillNamed.insert(MediaFolders::ReceivedPictPath(pictFolder, pict.picturl));
    }
    const auto removeUnnamed = [&](const std::string& path) {
        if (insideFolder(path, pictFolder) && stillNamed.count(path) == 0)
            deleteFile(path);
    };
    for (const MsgInfo& pict : pictures) {
        // The preview and the full picture the row names: the conversation's
        // own, or one named by its address that other messages may share.
        removeUnnamed(pict.pictpath);
        removeUnnamed(pict.voicepath);
        removeUnnamed(MediaFolders::EarlierReceivedPictPath(pictFolder, pict.picturl, pict.roomid, pict.msgid));
        // The address's picture is there also when the user opened one whose
        // row names no path.
        removeUnnamed(MediaFolders::ReceivedPictPath(pictFolder, pict.picturl));
    }
    // The conversation's folders go when nothing is left in them.
    if (!pictFolder.empty()) {
        // With no picture folder known these names would be relative to the working directory, so
        // the whole step is skipped.
        const std::string emptied[] = {
            DocumentsLayout::ConversationPictFolder(pictFolder, roomid, DocumentsLayout::kFullPictFolder),
            DocumentsLayout::ConversationPictFolder(pictFolder, roomid, DocumentsLayout::kPreviewFolder),
            pictFolder + DocumentsLayout::SafeName(roomid),
            DocumentsLayout::EarlierReceivedPictFolder(pictFolder, roomid),
            pictFolder + DocumentsLayout::EarlierName(roomid),
        };
        for (const std::string& folder : emptied) {
            std::error_code ignored;
            // Removes a directory only when it is empty; one that still holds files, or is absent,
            // is left alone and the error dropped.
            std::filesystem::remove(folder, ignored);
        }
    }
    host.SessionRemove(roomid);
    return true;
}

// Unlike DeleteRoom, this touches no picture file or folder.
bool HistoryQueries::RemoveRoomRecord(const std::string& roomid)
{
    if (CSImDB* db = host.ImDB())
        db->DeleteRoom(roomid);
    host.SessionRemove(roomid);
    return true;
}

void HistoryQueries::NotifySomeoneEnterRoom(const std::string& roomid, const std::string& uid, const std::string& name)
{
    host.RaiseSomeoneEnterRoom(roomid, uid, name);
}

bool HistoryQueries::GetRecentRooms(std::list<RoomInfo>& out, int roomtype, int pageSize, int page, int days)
{
    // Stays empty for days of 0 or less, so no starting date is handed to the store. With 7 days
    // on 10 May, it is 3 May.
    std::string since;
    if (days > 0) {
        std::string now;
        double ole = 0;
        if (serverClock.IsSet())
            serverClock.Now(now, ole);
        else
            CSTime::NowIso(now, ole);
        since = CSTime::SubtractDaysIso(NormalizeTime(now), days);
    }
    if (CSImDB* db = host.ImDB())
        db->SelectRoomPage(&out, roomtype, pageSize, page, since);
    return true;
}

std::string HistoryQueries::NormalizeTime(const std::string& text)
{
    if (text.empty())
        return text;
    return CSImDB::FormatMsgDate(text);
}

std::string HistoryQueries::GetDisplayTime(const std::string& stamp)
{
    return FormatSessionTime(CSImDB::FormatMsgDate(stamp));
}

std::string HistoryQueries::NowNormalized()
{
    std::string now;
    double ole = 0;
    if (serverClock.IsSet())
        serverClock.Now(now, ole);
    else
        CSTime::NowIso(now, ole);
    return NormalizeTime(now);
}

std::string HistoryQueries::FormatSessionTime(const std::string& time)
{
    return FormatSessionTimeAt(time, NowNormalized());
}

namespace {

std::string upToBlank(const std::string& text)
{
    // The blank is kept, or added when missing, so that a clock time can be appended directly:
    // "2024-5-10 9:30:00" gives "2024-5-10 ".
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? text + " " : text.substr(0, blank + 1);
}

}  // namespace

// Picks the shortest text that still tells the day, testing from the oldest case to the newest;
// each test relies on the earlier ones having failed. With now at 9:30 on 10 May 2024, a stamp of
// 2023 shows its full date, 8 May shows "5-8", 9 May shows "昨天" and five past nine today shows
// "9:05".
std::string HistoryQueries::FormatSessionTimeAt(const std::string& t, const std::string& now)
{
    SYSTEMTIME nowFields{};
    SYSTEMTIME fields{};
    CSTime::ParseDateTime(now, &nowFields);
    // A text that does not parse keeps its fields 0.
    if (!CSTime::ParseDateTime(t, &fields))
        fields = SYSTEMTIME{};
    char buffer[64];
    // The year is tested before yesterday, so on 1 January the day before shows as a full date. An
    // unparsed stamp has year 0 and ends here as "0-0-0" whenever now itself parses.
    if (nowFields.wYear > fields.wYear) {
        std::snprintf(buffer, sizeof buffer, "%d-%d-%d", fields.wYear, fields.wMonth, fields.wDay);
        return buffer;
    }
    const std::string yesterdayStart = upToBlank(NormalizeTime(CSTime::PreviousDayIso(now))) + "0:0:0";
    double seconds = 0;
    // A negative difference means the stamp lies before that midnight; when no difference can be
    // had, the code falls through towards the time of day.
    if (CSTime::DiffSeconds(t, yesterdayStart, &seconds) && seconds < 0) {
        std::snprintf(buffer, sizeof buffer, "%d-%d", fields.wMonth, fields.wDay);
        return buffer;
    }
    const std::string todayStart = upToBlank(now) + "0:0:0";
    if (CSTime::DiffSeconds(t, todayStart, &seconds) && seconds < 0)
        return "昨天";
    if (fields.wMinute < 10)
        std::snprintf(buffer, sizeof buffer, "%d:0%d", fields.wHour, fields.wMinute);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%d", fields.wHour, fields.wMinute);
    return buffer;
}

std::string HistoryQueries::FormatOleTime(const double& oleDate)
{
    SYSTEMTIME fields{};
    // OLE dates count days from 30 December 1899, the fraction being the time of day: 1.5 is noon
    // on 31 December 1899.
    VariantTimeToSystemTime(oleDate, &fields);
    std::string text;
    CSTime::FormatIso(&fields, &text);
    return text;
}

int HistoryQueries::IsSameDay(const std::string& text)
{
    if (text.empty())
        return 0;
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return 2;
    std::string today;
    CSTime::Today(&today);
    // Compared as text, so the date must be written just as CSTime::Today writes it; the same day
    // with other zero padding counts as another day.
    return text.substr(0, blank) == today ? 1 : 2;
}

int HistoryQueries::IsSameYear(const std::string& text)
{
    if (text.empty())
        return 0;
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return 2;
    std::string year;
    CSTime::ThisYear(&year);
    return text.substr(0, dash) == year ? 1 : 2;
}
