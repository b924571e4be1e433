/*
 * Keeps an account's conversations, their members, messages and message files in im.db, over one
 * open connection that CreateTables sets up before other calls can prepare anything. Operations
 * take connLock, run cached statements from Prepare and turn exceptions into false through
 * guarded; compound ones add a Transaction and pass each helper's bool to must, so a failed step
 * undoes the rest. Received chat messages go through SaveReceived, singly or in batches. Shown and
 * unread counts are kept by triggers that CreateShownCount puts into the file, which is why saves
 * insert the message row first and read the count afterwards.
 */
#include "store/CSImDB.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>

#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "records/MsgKinds.h"
#include "store/StoreTable.h"

namespace {

using cmssql::col;
using cmssql::decimal;
using cmssql::unused;

// The stored layouts: column order, types and names as files on disk have them.
const cmssql::Table<RoomInfo> kRooms("LumoRoom",
                                     {col("roomid", "VARCHAR NOT NULL", &RoomInfo::roomid),
                                      col("roomname", "VARCHAR", &RoomInfo::roomname),
                                      col("creator", "VARCHAR ", &RoomInfo::creator),
                                      col("uid", "VARCHAR", &RoomInfo::uid),
                                      col("name", "VARCHAR", &RoomInfo::name),
                                      decimal("roomtype", "VARCHAR", &RoomInfo::roomtype),
                                      col("roomdesc", "VARCHAR", &RoomInfo::roomdesc),
                                      col("roominvite", "VARCHAR", &RoomInfo::roominvite),
                                      col("roomsrv", "VARCHAR", &RoomInfo::roomsrv),
                                      col("roomorg", "VARCHAR", &RoomInfo::roomorg),
                                      col("roomgrp", "VARCHAR", &RoomInfo::roomgrp),
                                      decimal("roomstate", "VARCHAR", &RoomInfo::roomstate),
                                      decimal("iscreator", "VARCHAR", &RoomInfo::iscreator),
                                      col("roomdate", "VARCHAR", &RoomInfo::roomdate),
                                      col("hide", "int", &RoomInfo::hide),
                                      col("ntop", "int", &RoomInfo::ntop),
                                      col("topdate", "VARCHAR", &RoomInfo::topdate),
                                      col("roomheadappear", "VARCHAR", &RoomInfo::roomheadappear),
                                      col("unread", "int", &RoomInfo::unread),
                                      col("updatedroomname", "int", &RoomInfo::updatedroomname),
                                      col("nat", "int", &RoomInfo::nat, true)},
                                     ",primary key(roomid)");

// The key is the pair of roomid and jid, so a person has one row in each room that lists him. A
// uid is no key: two rows of a room may carry the same one, or none, and look-ups by uid lean on
// the index CreateRoomUserTable adds. The state column is text, though UpdateRoomUserState takes
// an int.
const cmssql::Table<RoomUserInfo> kUsers(
    "LumoRoomUser",
    {col("roomid", "VARCHAR NOT NULL", &RoomUserInfo::roomid), col("jid", "VARCHAR NOT NULL", &RoomUserInfo::jid),
     col("uid", "VARCHAR", &RoomUserInfo::uid), col("name", "VARCHAR", &RoomUserInfo::name),
     col("affiliation", "VARCHAR", &RoomUserInfo::affiliation), col("role", "VARCHAR", &RoomUserInfo::role),
     col("state", "VARCHAR", &RoomUserInfo::state), col("photourl", "VARCHAR", &RoomUserInfo::photourl),
     col("photourllocalstore", "VARCHAR", &RoomUserInfo::photourllocalstore),
     col("photostatus", "int", &RoomUserInfo::photostatus), col("pyqname", "VARCHAR", &RoomUserInfo::pyqname),
     col("pyfname", "VARCHAR", &RoomUserInfo::pyfname)},
    ",primary key(roomid,jid)");

// msgid alone is the key, so an id can be stored once in the whole table and not once in each
// room. That is why InsertNewMsg asks for the id without a room, and why SaveReceived has to find
// out where a refused message lives. The key is text, so SQLite still numbers the rows by a rowid
// of its own, which NewestMsgRow and MarkRoomMsgsReadUpTo use as a position.
const cmssql::Table<MsgInfo> kMsgs("LumoMsgTable",
                                   {col("roomid", "VARCHAR", &MsgInfo::roomid),
                                    col("msgid", "VARCHAR NOT NULL ", &MsgInfo::msgid),
                                    col("msgdata", "VARCHAR", &MsgInfo::msgdata),
                                    col("fromjid", "VARCHAR", &MsgInfo::fromjid),
                                    col("tojid", "VARCHAR", &MsgInfo::tojid),
                                    col("fromuid", "VARCHAR", &MsgInfo::fromuid),
                                    col("touid", "VARCHAR", &MsgInfo::touid),
                                    col("msgtype", "int", &MsgInfo::msgtype),
                                    col("msgstate", "int", &MsgInfo::msgstate),
                                    col("picturl", "VARCHAR", &MsgInfo::picturl),
                                    col("voiceurl", "VARCHAR", &MsgInfo::voiceurl),
                                    col("pictpath", "VARCHAR", &MsgInfo::pictpath),
                                    col("voicepath", "VARCHAR", &MsgInfo::voicepath),
                                    col("isroomchat", "int", &MsgInfo::isroomchat),
                                    col("isread", "int", &MsgInfo::isread),
                                    col("msgdate", "VARCHAR", &MsgInfo::msgdate),
                                    col("pictext", "VARCHAR", &MsgInfo::pictext),
                                    col("delay", "int", &MsgInfo::delay),
                                    col("sendnick", "VARCHAR", &MsgInfo::sendnick),
                                    col("voicelen", "int", &MsgInfo::voicelen),
                                    col("tellpeerread", "int", &MsgInfo::tellpeerread),
                                    col("cache", "int", &MsgInfo::cache),
                                    col("filename", "VARCHAR", &MsgInfo::filename),
                                    col("filestore", "VARCHAR", &MsgInfo::filestore),
                                    col("filehash", "VARCHAR", &MsgInfo::filehash),
                                    col("filetransid", "VARCHAR", &MsgInfo::filetransid),
                                    col("fileexpires", "VARCHAR", &MsgInfo::fileexpires),
                                    col("filehostport", "VARCHAR", &MsgInfo::filehostport),
                                    col("filesize", "VARCHAR", &MsgInfo::filesize),
                                    unused<MsgInfo>("szwnd", "VARCHAR"),
                                    col("isecho", "int", &MsgInfo::isecho, true),
                                    col("fileup", "int", &MsgInfo::fileup, true),
                                    col("filedown", "int", &MsgInfo::filedown, true),
                                    col("nat", "int", &MsgInfo::nat, true),
                                    col("szatlst", "VARCHAR", &MsgInfo::szatlst, true)},
                                   ",primary key(msgid)");

// Received messages' files, one row a local path (store/MsgFileRow.h).
const cmssql::Table<MsgFileRow> kMsgFiles(
    "LumoMsgFile",
    {col("path", "VARCHAR NOT NULL", &MsgFileRow::path), col("url", "VARCHAR", &MsgFileRow::url),
     col("fromuid", "VARCHAR", &MsgFileRow::fromuid), col("msgid", "VARCHAR", &MsgFileRow::msgid),
     col("roomid", "VARCHAR", &MsgFileRow::roomid), col("msgtype", "int", &MsgFileRow::msgtype),
     col("state", "int", &MsgFileRow::state)},
    ",primary key(path)");

// These strings are built from the tables above while the program starts, in the order they stand
// here, so they have to stay below the tables. The last two names have no Table object: their
// columns are spelled out in CreateMsgDealTable and CreateShownCount.
const std::string kRoomTable = kRooms.Name();
const std::string kUserTable = kUsers.Name();
const std::string kMsgTable = kMsgs.Name();
const std::string kDealTable = "LumoMsgDeal";
const std::string kCountTable = "LumoRoomMsgCount";

const std::string kSelectRooms = kRooms.Select();
const std::string kSelectMsgs = kMsgs.Select();
const std::string kSelectUsers = kUsers.Select();

bool isPicture(int msgtype)
{
    return MsgContentOf(msgtype) == MsgContent::Picture;
}
bool isVoice(int msgtype)
{
    return MsgContentOf(msgtype) == MsgContent::Voice;
}

// The picture kinds (records/MsgKinds.h) as a condition on the msgtype column.
std::string pictureCondition()
{
    // The list is made from isPicture, so the SQL and the C++ test cannot drift apart. If 2 and 5
    // were the picture kinds, the loop would go from "" to "2" to "2,5" and the result would be
    // "msgtype in (2,5)".
    std::string kinds;
    for (int kind = 0; kind < MSG_TYPE_END; ++kind) {
        if (isPicture(kind))
            kinds += (kinds.empty() ? "" : ",") + std::to_string(kind);
    }
    return "msgtype in (" + kinds + ")";
}

// records/MsgKinds.h's CountsInHistory and ShownInHistory as conditions on
// the msgtype column of a row (prefix "new." or "old." in a trigger).
std::string countedCondition(const std::string& prefix)
{
    // The SQL below states the rule as a plain boundary at 0, while the C++ rule is a function.
    // The check at -1 and 0 stops the build if that boundary moves, since the triggers and the
    // queries would then count other rows than the C++ code does.
    static_assert(!CountsInHistory(-1) && CountsInHistory(0), "the counted kinds are the ones from 0 on");
    return prefix + "msgtype>=0";
}
std::string shownCondition(const std::string& prefix)
{
    // Collects the kinds that are counted but not shown, and excludes them by number. With prefix
    // "new." and hidden kinds 7 and 9 the result is "new.msgtype>=0 and new.msgtype not in (7,9)";
    // with none hidden the second half is dropped. A null msgtype fails the comparison, so such a
    // row is neither counted nor shown.
    std::string hidden;
    for (int kind = 0; kind < MSG_TYPE_END; ++kind) {
        if (!ShownInHistory(kind))
            hidden += (hidden.empty() ? "" : ",") + std::to_string(kind);
    }
    return countedCondition(prefix) + (hidden.empty() ? "" : " and " + prefix + "msgtype not in (" + hidden + ")");
}

// The rows a history and the room's counts take: all but the kept-back
// room operations, as a condition on the cache column (prefix as above).
std::string notKeptOperation(const std::string& prefix)
{
    // The comparison is not true for a null cache either, so a row without a cache value is left
    // out along with the kept-back ones. SelectOwnSending, which wants such rows, wraps the column
    // in ifnull instead.
    return prefix + "cache<" + std::to_string(kCacheKeptOperation);
}

// ---- binding and running ----

using cmssql::exec;
using cmssql::forEachRow;
using cmssql::hasRow;

// Runs a query for one number: the first column of the first row, or 0 when there is no row or the
// value is null. Later rows are walked over without effect. Errors come out as exceptions, so
// callers stand inside guarded.
template <class... A>
int scalar(CppSQLite3Statement& st, const A&... values)
{
    int result = 0;
    bool seen = false;
    forEachRow(
        st,
        [&](CppSQLite3Query& q) {
            if (!seen)
                result = q.getInt(0, 0);
            seen = true;
        },
        values...);
    return result;
}

// Ends the exception path: whatever the body throws becomes false. A Transaction declared in the
// body is destroyed while the stack unwinds, before the catch is reached, so an uncommitted change
// is already undone when the caller sees false. Results the body wrote to its caller's variables
// before the throw are not undone, which is why several methods fill locals and copy them out
// after the commit.
template <class F>
bool guarded(F&& body)
{
    try {
        body();
        return true;
    } catch (...) {
        return false;
    }
}

// A step of a compound operation whose helper reported a failure: the
// operation stops, its transaction rolls back and it returns false.
void must(bool ok)
{
    if (!ok)
        cmssql::fail("A step of the operation failed");
}

// ---- rows ----

std::uint64_t parseFileSize(const std::string& text)
{
    // Only a text that starts with a digit is converted, because strtoull would skip leading
    // blanks and accept a sign, turning "-5" into a huge number. "120 KB" gives 120, "" and "-5"
    // give 0, and a number too large for the type gives the largest value it holds.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

enum class MsgRead {
    Full,     // picture bodies emptied, times as stored
    Summary,  // picture and voice bodies replaced by labels, escapes undone, times for display
    Cached,   // bodies as stored, times for display
};

// The one place where a full message row becomes a record, so each reader gets the same treatment
// for its mode. Look-ups by id or path and the peer pages use Full, the room pages Summary,
// SelectCachedMsgs Cached. filesizevalue is no column: it is worked out from the filesize text on
// each read.
void readMsgRow(CppSQLite3Query& q, MsgInfo& m, MsgRead how)
{
    kMsgs.Read(q, m);
    m.filesizevalue = parseFileSize(m.filesize);
    switch (how) {
    case MsgRead::Full:
        if (isPicture(m.msgtype))
            m.msgdata.clear();
        break;
    // The text of a summary is meant for display: "it&apos;s" comes out as "it's", and a voice or
    // picture body gives way to its label. A record read this way no longer holds the stored body,
    // so writing it back with InsertOrUpdateMsg would replace the body by the label.
    case MsgRead::Summary:
        if (isVoice(m.msgtype))
            m.msgdata = MsgPageVoiceSummary;
        else if (isPicture(m.msgtype))
            m.msgdata = MsgSummaryLabel(m.msgtype);
        else
            m.msgdata = replaceAll(replaceAll(m.msgdata, "&apos;", "'"), "&quot;", "\"");
        m.msgdate = CSImDB::FormatMsgDate(m.msgdate);
        break;
    case MsgRead::Cached:
        m.msgdate = CSImDB::FormatMsgDate(m.msgdate);
        break;
    }
}

void readRoomRow(CppSQLite3Query& q, RoomInfo& r)
{
    kRooms.Read(q, r);
}

void readUserRow(CppSQLite3Query& q, RoomUserInfo& u)
{
    kUsers.Read(q, u);
}

// Appends one fresh record per row.
template <class R, class F, class... A>
void appendRows(CppSQLite3Statement& st, std::list<R>& out, F&& read, const A&... values)
{
    // A new record is made for each row, so a field the reader does not set keeps its default and
    // not the value of the row before. Rows go straight into the caller's list; when reading fails
    // part-way, those already appended stay there although the caller gets false.
    forEachRow(
        st,
        [&](CppSQLite3Query& q) {
            R record;
            read(q, record);
            out.push_back(std::move(record));
        },
        values...);
}

// Binds one text, then the limit, then the offset, so it fits only statements whose parameters
// stand in that order. The peer pages bind their text twice and go through appendPeerPage.
void appendMsgs(CppSQLite3Statement& st, std::list<MsgInfo>& out, MsgRead how, const std::string& a, int limit,
                int offset)
{
    appendRows(
        st, out, [how](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, how); }, a, limit, offset);
}

int pageOffset(int pageSize, int page)
{
    // Pages count from 1: page 1 starts at offset 0, and page 3 of 20 rows at (3 - 1) * 20 = 40.
    // Page 0 gives a negative offset, which SQLite treats as 0, so it reads the same rows as page
    // 1.
    return (page - 1) * pageSize;
}

// "pic_12345.jpg" -> "pic_small.jpg": the thumbnail of a stored picture.
// Empty when the path has no '_' or too little after it to hold the tag.
std::string thumbnailPath(const std::string& pictpath)
{
    // The last '_' and the five characters after it give way to "_small". In "pic_12345.jpg" the
    // '_' is at 3, so "pic" is kept, the six characters up to 9 go, and ".jpg" follows. A path
    // shorter than '_' plus six, such as "a_1.x", has no five characters to replace and gives an
    // empty result, which DeleteRoomWithFiles skips.
    std::string::size_type pos = pictpath.rfind('_');
    if (pos == std::string::npos || pictpath.size() < pos + 6)
        return std::string();
    return pictpath.substr(0, pos) + "_small" + pictpath.substr(pos + 6);
}

}  // namespace

// Runs one statement that returns no rows, binding the values in the order of its question marks.
// True means that it ran, not that it changed anything: an update for an unknown room or message
// also returns true. Callers that must know whether the row exists ask first, as AddOrTouchRoom
// does with HasRoom.
template <class... A>
bool CSImDB::Exec(const std::string& sql, const A&... values)
{
    // Methods here call one another while holding connLock, and each takes it anew, so it has to
    // be a lock that lets its owner in again. A plain mutex would stop the first nested call, for
    // instance InsertMsg calling InsertMsgRow.
    Hold hold(connLock);
    return guarded([&] { exec(Prepare(sql), values...); });
}

template <class... A>
bool CSImDB::Count(const std::string& sql, int* count, const A&... values)
{
    Hold hold(connLock);
    return guarded([&] {
        // The number goes into a local first, so a query that fails leaves the caller's count as
        // it was. A null pointer is accepted and the query still runs.
        int n = scalar(Prepare(sql), values...);
        if (count)
            *count = n;
    });
}

CSImDB::CSImDB() : CSStoreFrame("im.db", {"LumoRoom", "LumoRoomUser", "LumoMsgTable", "LumoMsgDeal"})
{}

// Waits for the lock, so an operation running on another thread ends before its statements and
// connection go.
CSImDB::~CSImDB()
{
    Hold hold(connLock);
    CloseConnection();
}

// Hands out a compiled statement for the text, compiling it on first use. The text is the key and
// entries stay until CloseConnection, so values belong in parameters: a value written into the SQL
// would add one more statement for each value. The caller holds connLock while it uses the result,
// and must not keep the reference past CloseConnection; that is why methods keep the SQL text in a
// static and not the statement.
CppSQLite3Statement& CSImDB::Prepare(const std::string& sql)
{
    // One text means one statement object. A row callback must therefore not run the SQL it is
    // being called from, since that would restart the walk it is in.
    auto it = statements.find(sql);
    if (it != statements.end())
        return *it->second;
    auto statement = std::make_unique<CppSQLite3Statement>(db.makeStatement(sql));
    return *statements.emplace(sql, std::move(statement)).first->second;
}

void CSImDB::CloseConnection()
{
    // The statements go first: SQLite does not fully close a connection that still has live ones.
    // References handed out by Prepare are dead from here on. The close itself may fail without
    // notice, because this also runs in the destructor, where an exception would end the program.
    statements.clear();
    try {
        db.close();
    } catch (...) {
    }
}

// ======================= file, schema and upgrades =======================

bool CSImDB::Init(std::string id)
{
    // The connection lock first: no operation runs while the store moves.
    Hold hold(connLock);
    return CSStoreFrame::Init(std::move(id));
}

bool CSImDB::CreateTables()
{
    Hold hold(connLock);
    // A new account replaces the previous account's connection.
    CloseConnection();
    try {
        OpenConnection(db);
        // SQLite opens lazily: read the schema now so a file that is not a
        // database fails here rather than in the first operation.
        db.hasTable(kRoomTable.c_str());
        // Every message is its own transaction: with a rollback journal each
        // one costs several fsyncs, and an offline storm crawls. A write-ahead
        // log with NORMAL sync keeps every committed message when the process
        // dies and never corrupts the file on power loss (the newest commits
        // may be lost then).
        db.execute("PRAGMA journal_mode=WAL;");
        db.execute("PRAGMA synchronous=NORMAL;");
    } catch (...) {
        CloseConnection();
        return false;
    }

    const int codePage = CP_UTF8_PAGE;
    return guarded([&] {
        // The whole schema is one transaction: tables, indexes, the purge of file offers, counts
        // and triggers appear together or not at all. A failed upgrade thus leaves the file as it
        // was, and the next start tries it again from the same state.
        cmssql::Transaction txn(db);
        must(CreateRoomTable(&db, codePage));
        must(CreateRoomUserTable(&db, codePage));
        // Has to run before CreateMsgDealTable. The message step takes the absence of LumoMsgDeal
        // as the sign that the old file offers are still to be deleted; with the order reversed
        // the sign would be gone and the purge skipped.
        must(CreateMsgTable(&db, codePage));
        must(CreateMsgDealTable(&db, codePage));
        kMsgFiles.CreateOrUpgrade(db);
        txn.commit();
    });
}

bool CSImDB::CreateRoomTable(CppSQLite3DB* conn, int)
{
    return guarded([&] { kRooms.CreateOrUpgrade(*conn); });
}

bool CSImDB::CreateRoomUserTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        kUsers.CreateOrUpgrade(*conn);
        // An index only: a person named anew finds the rooms that list him
        // without scanning every room's members.
        conn->execute("CREATE INDEX IF NOT EXISTS LumoRoomUser_uid ON " + kUserTable + " (uid);");
    });
}

bool CSImDB::CreateMsgTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        // A file of an earlier version: its file offers go once, before
        // LumoMsgDeal marks the purge as done.
        if (conn->hasTable(kMsgTable.c_str()) && !conn->hasTable(kDealTable.c_str()))
            conn->execute("delete from " + kMsgTable + " where msgtype in(33,34,35,36,43,44);");
        kMsgs.CreateOrUpgrade(*conn);
        // Indexes only, the tables stay as they are: history pages go by room and
        // time, unread counts by room and read flag. Without them every save and
        // every page would scan the whole message table.
        conn->execute("CREATE INDEX IF NOT EXISTS LumoMsgTable_roomid_msgdate ON " + kMsgTable + " (roomid,msgdate);");
        conn->execute("CREATE INDEX IF NOT EXISTS LumoMsgTable_roomid_isread ON " + kMsgTable + " (roomid,isread);");
        // Comes last because it counts the rows that are left after the purge, and because its
        // queries and triggers name columns such as cache that CreateOrUpgrade has only just made
        // sure of.
        CreateShownCount(*conn);
    });
}

// Each room's count of messages a history counts (CountsInHistory, not a
// kept-back operation) and of those still unread (isread 0), kept by
// triggers in the same transaction as the row change: a conversation of a
// million messages, or ten thousand unread ones arriving, needs no count
// over the rows.
// Made and filled once, the first time a file is opened; the triggers live
// in the file, so every writer of it keeps the counts.
void CSImDB::CreateShownCount(CppSQLite3DB& conn)
{
    // The table's existence stands for the whole set: table, first count and three triggers are
    // made in the transaction of CreateTables, so a file has all of them or none. A change to the
    // counting conditions therefore does not reach a file that has the table already; it would
    // need a step here that drops the old triggers and counts again.
    if (conn.hasTable(kCountTable.c_str()))
        return;
    // The count table's roomid may not be null, so a message without a room has to be kept out of
    // the insert. The condition on the old row needs no such test: "roomid=old.roomid" matches
    // nothing when the old roomid is null.
    const std::string shownNew =
        "new.roomid is not null and " + countedCondition("new.") + " and " + notKeptOperation("new.");
    const std::string shownOld = countedCondition("old.") + " and " + notKeptOperation("old.");
    const std::string unreadNew = "(case when new.isread=0 then 1 else 0 end)";
    const std::string unreadOld = "(case when old.isread=0 then 1 else 0 end)";
    // Adds one message to its room's counts. The first counted message of a room inserts the row
    // with shown 1; later ones run into the primary key and take the update branch. A room at
    // shown 4 and unread 2 goes to 5 and 3 for an unread message, and to 5 and 2 for a read one. A
    // row the conditions refuse selects nothing and changes nothing.
    const std::string addNew = "insert into " + kCountTable + "(roomid,shown,unread) select new.roomid,1," + unreadNew +
                               " where " + shownNew +
                               " on conflict(roomid) do update set shown=shown+1,unread=unread+" + unreadNew + ";";
    // The exact reverse of addNew, under the same conditions, so that what was added for a row is
    // what is taken away for it. A room whose messages are all deleted keeps its row with both
    // counts at 0.
    const std::string takeOld = "update " + kCountTable + " set shown=shown-1,unread=unread-" + unreadOld +
                                " where roomid=old.roomid and " + shownOld + ";";
    conn.execute("CREATE TABLE " + kCountTable +
                 " (roomid VARCHAR NOT NULL,shown int NOT NULL,unread int NOT NULL,primary key(roomid));");
    // Counts the messages already in the file, once. A room with no counted message gets no row,
    // so readers of this table wrap the look-up in ifnull and take 0.
    conn.execute("insert into " + kCountTable +
                 "(roomid,shown,unread) select roomid,count(*),"
                 "sum(case when isread=0 then 1 else 0 end) from " +
                 kMsgTable + " where roomid is not null and " + countedCondition("") + " and " + notKeptOperation("") +
                 " group by roomid;");
    conn.execute("CREATE TRIGGER " + kCountTable + "_insert AFTER INSERT ON " + kMsgTable + " BEGIN " + addNew +
                 " END;");
    conn.execute("CREATE TRIGGER " + kCountTable + "_delete AFTER DELETE ON " + kMsgTable + " BEGIN " + takeOld +
                 " END;");
    // An update is handled as the old row leaving and the new one arriving, which covers a read
    // flag, a change of kind and a move to another room alike. Marking one message read in a room
    // at shown 5 and unread 3 goes to 4 and 2, then to 5 and 2. The column list keeps the trigger
    // out of updates that set only other columns, such as a new msgstate or a path.
    conn.execute("CREATE TRIGGER " + kCountTable + "_update AFTER UPDATE OF roomid,msgtype,cache,isread ON " +
                 kMsgTable + " BEGIN " + takeOld + " " + addNew + " END;");
}

bool CSImDB::CreateMsgDealTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        // What matters about this table is that it exists: CreateMsgTable reads its presence as
        // "purge done", and no method here puts a row into it.
        if (!conn->hasTable(kDealTable.c_str()))
            conn->execute("CREATE TABLE " + kDealTable + " (roomid VARCHAR NOT NULL,primary key(roomid));");
    });
}

// ======================= connection helpers: LumoMsgTable =======================

bool CSImDB::InsertMsgRow(CppSQLite3DB&, int, const MsgInfo* m)
{
    // Here and in the row helpers that follow, the connection and code page arguments have no
    // names and no effect: the work runs on the member db through Prepare. Callers pass
    // CP_UTF8_PAGE or 0 alike.
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kMsgs.Insert();
        CppSQLite3Statement& st = Prepare(sql);
        kMsgs.Bind(st, *m);
        // A msgid that is stored already breaks the primary key, so the insert throws and the
        // method returns false. InsertNewMsg and InsertOrUpdateMsg deal with a known id before
        // they come here.
        st.execute();
    });
}

bool CSImDB::MsgExistsInRoom(CppSQLite3DB&, int, std::string roomid, std::string msgid, int* found)
{
    if (found)
        *found = 0;
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = "select msgid from " + kMsgTable + " where roomid = ? and msgid = ?;";
        bool row = hasRow(Prepare(sql), roomid, msgid);
        if (found && row)
            *found = 1;
    });
}

bool CSImDB::SelectRoomSummaryPage(CppSQLite3DB&, int, std::string roomid, int pageSize, int page,
                                   std::list<MsgInfo>& msgs)
{
    // Leaves out kept-back operations and nothing else: kinds that a history hides or does not
    // count are still in these pages. SelectShownRoomMsgPage is the narrower one. Rows of equal
    // msgdate have no fixed order between them.
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where roomid = ? and " + notKeptOperation("") + " order by msgdate desc limit ? offset ?;";
        appendMsgs(Prepare(sql), msgs, MsgRead::Summary, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::SelectShownRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectMsgs + " where roomid = ? and " + notKeptOperation("") + " and " +
                                       shownCondition("") + " order by msgdate desc limit ? offset ?;";
        appendMsgs(Prepare(sql), msgs, MsgRead::Summary, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::CountUnreadShownMsgs(CppSQLite3DB&, int, std::string roomid, int* count)
{
    // Kept with the room (see CreateShownCount).
    static const std::string kept = "select ifnull((select unread from " + kCountTable + " where roomid = ?),0);";
    // Right only for what has already been written: the trigger counts a message when its row goes
    // in, so a save that wants its own message included inserts first and asks afterwards.
    return Count(kept, count, roomid);
}

// Goes over the rows, where CountShownRoomMsgs reads the kept figure. Both use the same two
// conditions and have to change together.
bool CSImDB::CountShownMsgs(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable + " where roomid = ? and " +
                                   countedCondition("") + " and " + notKeptOperation("") + ";";
    return Count(sql, count, roomid);
}

// Wider than CountUnreadShownMsgs: the kind is not tested, so unread rows with a msgtype below 0
// count here too. RefreshRoomUnread stores this figure in the room row, while SaveReceived and
// SaveEntry store the narrower one.
bool CSImDB::CountRoomUnread(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql =
        "select count(*) from " + kMsgTable + " where roomid = ? and isread = 0 and " + notKeptOperation("") + ";";
    return Count(sql, count, roomid);
}

bool CSImDB::MarkRoomMsgsRead(CppSQLite3DB&, int, std::string roomid)
{
    Hold hold(connLock);
    return guarded([&] {
        // Rows already read are left alone (same result), so a long history is
        // not rewritten on every message the account sends. Each case of "not
        // read" is its own range of the (roomid,isread) index: a "<>" would
        // walk every row of the room on every send.
        static const std::string sql = "update " + kMsgTable +
                                       " set isread = 1 where (roomid = ? and isread is null) or"
                                       " (roomid = ? and isread < 1) or (roomid = ? and isread > 1);";
        // The room is bound once for each of the three ranges. A flag of null, 0 or 2 becomes 1,
        // and a row at 1 is not touched, so it does not fire the update trigger either.
        exec(Prepare(sql), roomid, roomid, roomid);
    });
}

bool CSImDB::MarkRoomMsgsReadUpTo(CppSQLite3DB&, int, std::string roomid, long long upto)
{
    // upto is a rowid, as NewestMsgRow gives it. SQLite numbers a new row one above the table's
    // highest, so messages that come in after that position was taken lie beyond the cut and stay
    // unread.
    Hold hold(connLock);
    return guarded([&] {
        // The ranges of MarkRoomMsgsRead, each cut at the row.
        static const std::string sql = "update " + kMsgTable +
                                       " set isread = 1 where (roomid = ? and isread is null and rowid <= ?) or"
                                       " (roomid = ? and isread < 1 and rowid <= ?) or"
                                       " (roomid = ? and isread > 1 and rowid <= ?);";
        exec(Prepare(sql), roomid, upto, roomid, upto, roomid, upto);
    });
}

bool CSImDB::SelectRoomPictMsgs(CppSQLite3DB&, int, std::string roomid, std::list<MsgInfo>& msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        // Reads seven columns in place of the whole row, so the other fields of each record keep
        // their defaults, msgtype among them. The lambda takes the columns by number: a change to
        // this list has to be made there in the same order.
        static const std::string sql = "select roomid,msgid,pictpath,voicepath,picturl,voiceurl,pictext from " +
                                       kMsgTable + " where roomid = ? and " + pictureCondition() + ";";
        appendRows(
            Prepare(sql), msgs,
            [](CppSQLite3Query& q, MsgInfo& m) {
                m.roomid = q.getText(0);
                m.msgid = q.getText(1);
                m.pictpath = q.getText(2);
                m.voicepath = q.getText(3);
                m.picturl = q.getText(4);
                m.voiceurl = q.getText(5);
                m.pictext = q.getText(6);
            },
            roomid);
    });
}

bool CSImDB::DeleteRoomMsgRows(CppSQLite3DB&, int, std::string roomid)
{
    // The delete trigger runs for each row removed, so the room's kept counts come down with them
    // and need no reset.
    static const std::string sql = "delete from " + kMsgTable + " where roomid = ?;";
    return Exec(sql, roomid);
}

// ======================= connection helpers: LumoRoom =======================

bool CSImDB::HasRoom(CppSQLite3DB&, int, std::string roomid, bool* exists)
{
    // Cleared before the query, so a caller that overlooks a false return reads "no such room" and
    // not an old value.
    if (exists)
        *exists = false;
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = "select roomid from " + kRoomTable + " where roomid = ?;";
        bool row = hasRow(Prepare(sql), roomid);
        if (exists)
            *exists = row;
    });
}

// An unknown room is no failure: the method returns true and leaves room and roomname as they
// were. Callers that must tell the difference pass a fresh record and look whether its roomid is
// still empty, as MergeRoom does, or ask HasRoom beforehand.
bool CSImDB::LoadRoom(CppSQLite3DB&, int, std::string roomid, std::string* roomname, RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " where roomid = ?;";
        forEachRow(
            Prepare(sql),
            [&](CppSQLite3Query& q) {
                readRoomRow(q, room);
                if (roomname)
                    *roomname = room.roomname;
            },
            roomid);
    });
}

bool CSImDB::AddRoom(CppSQLite3DB&, int, const RoomInfo& r)
{
    // The roomid is the primary key, so adding a stored room fails and returns false. The compound
    // saves ask HasRoom first and choose between this and an update.
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kRooms.Insert();
        CppSQLite3Statement& st = Prepare(sql);
        kRooms.Bind(st, r);
        st.execute();
    });
}

bool CSImDB::UpdateRoomDateUnread(CppSQLite3DB&, int, std::string roomid, std::string roomdate, int unread)
{
    static const std::string sql = "update " + kRoomTable + " set roomdate = ?,unread = ? where roomid = ?;";
    return Exec(sql, roomdate, unread, roomid);
}

bool CSImDB::UpdateRoomNameDateUnread(CppSQLite3DB&, int, std::string roomid, std::string roomname,
                                      std::string roomdate, int unread)
{
    static const std::string sql =
        "update " + kRoomTable + " set roomname = ?,roomdate = ?,unread = ? where roomid = ?;";
    return Exec(sql, roomname, roomdate, unread, roomid);
}

bool CSImDB::UpdateRoomHeadAppear(CppSQLite3DB&, int, std::string roomid, std::string roomheadappear)
{
    static const std::string sql = "update " + kRoomTable + " set roomheadappear = ? where roomid = ?;";
    return Exec(sql, roomheadappear, roomid);
}

bool CSImDB::SetRoomNat(CppSQLite3DB&, int, std::string roomid, int nat)
{
    static const std::string sql = "update " + kRoomTable + " set nat = ? where roomid = ?;";
    return Exec(sql, nat, roomid);
}

bool CSImDB::SetRoomName(CppSQLite3DB&, int, std::string roomid, const std::string& roomname)
{
    static const std::string sql = "update " + kRoomTable + " set roomname = ? where roomid = ?;";
    return Exec(sql, roomname, roomid);
}

bool CSImDB::SetRoomState(CppSQLite3DB&, int, std::string roomid, RoomState roomstate)
{
    static const std::string sql = "update " + kRoomTable + " set roomstate = ? where roomid = ?;";
    // The roomstate column holds decimal text, so the number is written as a string.
    // RoomStateNumber gives the stored number of each state, and the queries that select by state
    // use it too.
    return Exec(sql, std::to_string(RoomStateNumber(roomstate)), roomid);
}

bool CSImDB::SetRoomNameUpdated(CppSQLite3DB&, int, std::string roomid, int updatedroomname)
{
    static const std::string sql = "update " + kRoomTable + " set updatedroomname = ? where roomid = ?;";
    return Exec(sql, updatedroomname, roomid);
}

bool CSImDB::UpdateRoomSrvState(CppSQLite3DB&, int, std::string roomid, std::string roomsrv)
{
    static const std::string sql = "update " + kRoomTable + " set roomsrv = ?,roomstate = ? where roomid = ?;";
    return Exec(sql, roomsrv, std::to_string(RoomStateNumber(RoomState::Active)), roomid);
}

bool CSImDB::ClearRoomUnread(CppSQLite3DB&, int, std::string roomid)
{
    static const std::string sql = "update " + kRoomTable + " set unread = 0 where roomid = ?;";
    return Exec(sql, roomid);
}

bool CSImDB::SetRoomUnread(CppSQLite3DB&, int, std::string roomid, int unread)
{
    static const std::string sql = "update " + kRoomTable + " set unread = ? where roomid = ?;";
    return Exec(sql, unread, roomid);
}

bool CSImDB::DeleteRoomRow(CppSQLite3DB&, int, std::string roomid)
{
    static const std::string sql = "delete from " + kRoomTable + " where roomid = ?;";
    return Exec(sql, roomid);
}

// ======================= connection helpers: LumoRoomUser =======================

namespace {

// Three methods insert members with this one text, so Prepare gives them the same compiled
// statement.
const std::string& userInsertSql()
{
    static const std::string sql = kUsers.Insert();
    return sql;
}

void bindUser(CppSQLite3Statement& st, const RoomUserInfo& u)
{
    kUsers.Bind(st, u);
}

}  // namespace

bool CSImDB::AddRoomUsers(CppSQLite3DB&, int, std::list<RoomUserInfo>& users)
{
    // Not wrapped in guarded: a failure leaves as an exception, and the return value is true or
    // nothing. That is why SyncRoomUsers and InsertRoomWithUsers call it without must. The list is
    // stored whole or not at all, so two entries with the same roomid and jid undo the entire
    // call. It also runs inside the transaction SyncRoomUsers has open, so Transaction has to
    // allow nesting.
    Hold hold(connLock);
    cmssql::Transaction txn(db);
    CppSQLite3Statement& st = Prepare(userInsertSql());
    for (const RoomUserInfo& u : users) {
        bindUser(st, u);
        st.execute();
    }
    txn.commit();
    return true;
}

bool CSImDB::DeleteRoomUserRows(CppSQLite3DB&, int, std::string roomid)
{
    // Throws on failure like AddRoomUsers. Callers that wrap it in must and callers that do not
    // are stopped in the same way, by the exception. DeleteRoomUsers, which has no result, passes
    // that exception on to its own caller.
    Hold hold(connLock);
    static const std::string sql = "delete from " + kUserTable + " where roomid = ?;";
    exec(Prepare(sql), roomid);
    return true;
}

void CSImDB::DeleteRoomUsers(CppSQLite3DB& conn, int codePage, std::string roomid)
{
    DeleteRoomUserRows(conn, codePage, std::move(roomid));
}

bool CSImDB::LoadRoomUsers(CppSQLite3DB&, int, std::string roomid, std::list<RoomUserInfo>& users)
{
    Hold hold(connLock);
    return guarded([&] {
        // The order by pyqname is more than looks: SetAutoRoomName takes the first three members
        // of this list for a room's name, so another order would give rooms other names.
        static const std::string sql = kSelectUsers + " where roomid = ? order by pyqname asc;";
        appendRows(Prepare(sql), users, readUserRow, roomid);
    });
}

bool CSImDB::HasRoomUser(CppSQLite3DB&, int, std::string roomid, std::string key, int keyKind, bool* found)
{
    if (found)
        *found = false;
    Hold hold(connLock);
    return guarded([&] {
        static const std::string byUid = "select roomid from " + kUserTable + " where roomid = ? and uid = ?;";
        static const std::string byJid = "select roomid from " + kUserTable + " where roomid = ? and jid = ?;";
        // keyKind chooses the column that key is compared with: 0 for uid, 1 for jid. Any other
        // number runs no query and ends as a success with found false.
        if (keyKind != 0 && keyKind != 1)
            return;
        bool row = hasRow(Prepare(keyKind == 0 ? byUid : byJid), roomid, key);
        if (found)
            *found = row;
    });
}

bool CSImDB::AddRoomUser(CppSQLite3DB&, int, RoomUserInfo& user)
{
    Hold hold(connLock);
    return guarded([&] {
        // A pair of roomid and jid that is stored already makes the insert fail and the method
        // return false. AddNewRoomUser asks first and treats such a member as done.
        CppSQLite3Statement& st = Prepare(userInsertSql());
        bindUser(st, user);
        st.execute();
    });
}

std::string CSImDB::FormatMsgDate(std::string text)
{
    // Splits at the 'T' between day and time. "T0" is looked for first, which finds the place for
    // hours before ten even when another 'T' stands earlier; later hours fall back to the first
    // 'T'. Both cut one character after the 'T', so the 0 is kept: a day, T and 08:30:15.250
    // become the day, a blank and 08:30:15. A text without 'T' comes back unchanged, so formatting
    // twice does no harm.
    std::string::size_type pos = text.find("T0");
    if (pos == std::string::npos)
        pos = text.find('T');
    if (pos == std::string::npos)
        return text;
    std::string date = text.substr(0, pos) + " ";
    std::string time = text.substr(pos + 1);
    std::string::size_type dot = time.find('.');
    if (dot != std::string::npos)
        time.erase(dot);
    return date + time;
}

// ======================= message rows: storing, pages and look-ups =======================

bool CSImDB::InsertMsg(const MsgInfo* msg)
{
    Hold hold(connLock);
    return InsertMsgRow(db, CP_UTF8_PAGE, msg);
}

bool CSImDB::InsertOrUpdateMsg(const MsgInfo* msg)
{
    Hold hold(connLock);
    return guarded([&] {
        // Update first, insert when no row changed. An "insert or replace" would be shorter, but
        // in SQLite's default setting it removes the old row without firing the delete trigger,
        // and the room's counts would take the message twice.
        static const std::string sql = kMsgs.Update("where msgid = ?;");
        CppSQLite3Statement& st = Prepare(sql);
        // Bind fills the parameters of the set list and returns the number of the next one, which
        // is the msgid of the where clause. The two calls must stay nested in this way, or the key
        // would land on a column's place.
        st.bindText(kMsgs.Bind(st, *msg), msg->msgid);
        if (st.execute() == 0)
            must(InsertMsgRow(db, CP_UTF8_PAGE, msg));
    });
}

bool CSImDB::SelectRoomMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs, int* total)
{
    Hold hold(connLock);
    return guarded([&] {
        // Page and total leave out the same rows, so the total can be used to work out the pages:
        // 45 rows at 20 a page make three, the last with 5. Both run under one lock, so no other
        // thread's save falls between them.
        if (msgs)
            must(SelectRoomSummaryPage(db, CP_UTF8_PAGE, roomid, pageSize, page, *msgs));
        // A caller without a total is spared the count.
        if (total)
            must(CountRoomMsgRows(db, CP_UTF8_PAGE, roomid, total));
    });
}

bool CSImDB::CountRoomMsgRows(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql =
        "select count(*) from " + kMsgTable + " where roomid = ? and " + notKeptOperation("") + ";";
    return Count(sql, count, roomid);
}

bool CSImDB::CountShownRoomMsgs(const std::string& roomid, int* count)
{
    static const std::string sql = "select ifnull((select shown from " + kCountTable + " where roomid = ?),0);";
    return Count(sql, count, roomid);
}

bool CSImDB::SelectMsgById(const std::string& msgid, MsgInfo& msg)
{
    Hold hold(connLock);
    return guarded([&] {
        // With an unknown msgid the record stays as the caller passed it and the method returns
        // true. Whoever needs to tell passes a fresh record and looks at its msgid.
        static const std::string sql = kSelectMsgs + " where msgid = ?;";
        forEachRow(
            Prepare(sql), [&](CppSQLite3Query& q) { readMsgRow(q, msg, MsgRead::Full); }, msgid);
    });
}

bool CSImDB::SaveMsgFile(const MsgFileRow& row)
{
    if (!isLocalPath(row.path))
        return false;
    Hold hold(connLock);
    return guarded([&] {
        // The path is the key, and a second save for the same path replaces the row, its state
        // included. The seven question marks have to match the number of columns in kMsgFiles.
        // Replacing is harmless here because no trigger watches this table.
        static const std::string sql = "insert or replace into " + std::string(kMsgFiles.Name()) + "(" +
                                       kMsgFiles.List() + ") values(?,?,?,?,?,?,?);";
        CppSQLite3Statement& st = Prepare(sql);
        kMsgFiles.Bind(st, row);
        st.execute();
    });
}

bool CSImDB::SetMsgFileState(const std::string& path, MsgFileState state)
{
    static const std::string sql = "update " + std::string(kMsgFiles.Name()) + " set state = ? where path = ?;";
    return Exec(sql, static_cast<int>(state), path);
}

bool CSImDB::SelectMsgFile(const std::string& path, MsgFileRow& row)
{
    Hold hold(connLock);
    // Unlike the message and room look-ups, this one returns false when there is no row. It also
    // returns false for a stored path that isLocalPath refuses; row has been filled by then, so
    // only the return value tells whether to use it.
    bool found = false;
    const bool ok = guarded([&] {
        static const std::string sql = kMsgFiles.Select() + " where path = ?;";
        forEachRow(
            Prepare(sql),
            [&](CppSQLite3Query& q) {
                kMsgFiles.Read(q, row);
                found = true;
            },
            path);
    });
    return ok && found && isLocalPath(row.path);
}

static_assert(MsgFileStatesWithoutGap(),
              "a MsgFileState is numbered past a gap: SelectUnfetchedMsgFiles walks the states from 0 to the first "
              "number that is none and would never ask its files again at sign-in");

bool CSImDB::SelectUnfetchedMsgFiles(std::list<MsgFileRow>& rows)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = [] {
            std::string states;
            // The loop's condition asks whether the optional holds an answer at all, and the body
            // asks what the answer is. If the states 0 to 3 answered yes, no, yes and nothing, the
            // loop would stop at 3 and the SQL would say "state in(0,2)". The list is built once,
            // on the first call.
            for (int number = 0; const std::optional<bool> again = FetchedAgainAtSignIn(MsgFileState(number));
                 ++number) {
                if (*again)
                    states += (states.empty() ? "" : ",") + std::to_string(number);
            }
            return kMsgFiles.Select() + " where state in(" + states + ");";
        }();
        forEachRow(Prepare(sql), [&](CppSQLite3Query& q) {
            MsgFileRow row;
            kMsgFiles.Read(q, row);
            // Earlier versions wrote an own picture's preview text as a path.
            if (isLocalPath(row.path))
                rows.push_back(std::move(row));
        });
    });
}

bool CSImDB::DeleteRoomMsgs(std::string roomid)
{
    Hold hold(connLock);
    return DeleteRoomMsgRows(db, CP_UTF8_PAGE, std::move(roomid));
}

bool CSImDB::CountRoomMsgs(std::string roomid, int* count)
{
    return CountRoomMsgRows(db, CP_UTF8_PAGE, std::move(roomid), count);
}

bool CSImDB::SelectRoomMsgsOldestFirst(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    // Reads messages whose cache is 0, so cached ones and rows with a null cache are left out.
    // CountRoomMsgs counts by a wider condition, and its figure may be higher than the number of
    // rows these pages give.
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectMsgs + " where roomid = ? and cache=0 order by msgdate limit ? offset ?;";
        if (msgs)
            appendMsgs(Prepare(sql), *msgs, MsgRead::Full, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::CountPeerMsgs(std::string jid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable + " where fromjid = ? or tojid = ?;";
    return Count(sql, count, jid, jid);
}

namespace {

// The peer statements compare one jid with both the sender and the receiver column, so it is bound
// twice before limit and offset. The order of the rows comes from the statement passed in.
void appendPeerPage(CppSQLite3Statement& st, std::list<MsgInfo>& msgs, const std::string& jid, int pageSize, int page)
{
    appendRows(
        st, msgs, [](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, MsgRead::Full); }, jid, jid, pageSize,
        pageOffset(pageSize, page));
}

}  // namespace

bool CSImDB::SelectPeerMsgPage(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where fromjid = ? or tojid = ? order by msgdate limit ? offset ?;";
        if (msgs)
            appendPeerPage(Prepare(sql), *msgs, jid, pageSize, page);
    });
}

bool CSImDB::SelectPeerMsgPageNewestFirst(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where fromjid = ? or tojid = ? order by msgdate desc limit ? offset ?;";
        if (msgs)
            appendPeerPage(Prepare(sql), *msgs, jid, pageSize, page);
    });
}

bool CSImDB::DeletePeerMsgs(std::string jid)
{
    static const std::string sql = "delete from " + kMsgTable + " where fromjid = ? or tojid = ?;";
    return Exec(sql, jid, jid);
}

bool CSImDB::SelectMsgByPictPath(std::string pictpath, MsgInfo* msg)
{
    Hold hold(connLock);
    return guarded([&] {
        // A path is no key. When several messages name the same picture, each row read overwrites
        // the record and the last one stays; when none does, the record is unchanged and the
        // result is still true.
        static const std::string sql = kSelectMsgs + " where pictpath = ?;";
        if (msg)
            forEachRow(
                Prepare(sql), [&](CppSQLite3Query& q) { readMsgRow(q, *msg, MsgRead::Full); }, pictpath);
    });
}

// ======================= message rows: state, unread counts and deletion =======================

bool CSImDB::UpdateMsgState(std::string msgid, int msgstate)
{
    // msgstate is not among the columns the update trigger watches, so this leaves the room's
    // counts alone. The same holds for the three single-column updates that follow.
    static const std::string sql = "update " + kMsgTable + " set msgstate = ? where msgid = ?;";
    return Exec(sql, msgstate, msgid);
}

bool CSImDB::UpdatePictUrl(std::string msgid, std::string picturl)
{
    static const std::string sql = "update " + kMsgTable + " set picturl = ? where msgid = ?;";
    return Exec(sql, picturl, msgid);
}

bool CSImDB::UpdatePictPath(std::string msgid, std::string pictpath)
{
    static const std::string sql = "update " + kMsgTable + " set pictpath = ? where msgid = ?;";
    return Exec(sql, pictpath, msgid);
}

bool CSImDB::UpdateVoicePath(std::string msgid, std::string voicepath)
{
    static const std::string sql = "update " + kMsgTable + " set voicepath = ? where msgid = ?;";
    return Exec(sql, voicepath, msgid);
}

bool CSImDB::SetRoomRead(std::string roomid)
{
    Hold hold(connLock);
    return guarded([&] {
        // The messages' flags and the unread number in the room row change together, so a failure
        // between the two cannot leave a room that says 0 with unread messages in it.
        cmssql::Transaction txn(db);
        must(MarkRoomMsgsRead(db, CP_UTF8_PAGE, roomid));
        must(ClearRoomUnread(db, CP_UTF8_PAGE, roomid));
        txn.commit();
    });
}

bool CSImDB::SetRoomRead(std::string roomid, long long upto, int* unread)
{
    Hold hold(connLock);
    // The count is taken after the marking and covers what lies beyond the cut. With unread rows
    // 10, 11 and 12 and upto 11, two are marked and 1 is left, and that 1 is stored in the room
    // row. It is kept in a local until the commit has gone through, so a failed call does not
    // touch the caller's number.
    int left = 0;
    const bool ok = guarded([&] {
        cmssql::Transaction txn(db);
        must(MarkRoomMsgsReadUpTo(db, CP_UTF8_PAGE, roomid, upto));
        must(CountUnreadShownMsgs(db, CP_UTF8_PAGE, roomid, &left));
        must(SetRoomUnread(db, CP_UTF8_PAGE, roomid, left));
        txn.commit();
    });
    if (ok && unread)
        *unread = left;
    return ok;
}

bool CSImDB::NewestMsgRow(long long* rowid)
{
    Hold hold(connLock);
    return guarded([&] {
        // max(rowid) is one step to the table's last row.
        static const std::string sql = "select ifnull(max(rowid),0) from " + kMsgTable + ";";
        // Covers the whole table and not one room, and gives 0 for an empty one. The result is the
        // position to pass as upto to SetRoomRead: take it when the messages are displayed, and
        // what arrives later stays unread.
        long long newest = 0;
        forEachRow(Prepare(sql), [&](CppSQLite3Query& q) { newest = q.getInt64(0, 0); });
        if (rowid)
            *rowid = newest;
    });
}

void CSImDB::ReloadRoom(const std::string& roomid, RoomInfo& room)
{
    // roomid may be room.roomid itself: copied before room is overwritten.
    const std::string id = roomid;
    // The stored row is read into a fresh record and then copied over room as a whole. Fields that
    // are no columns, such as lastmsg and member, are therefore back at their defaults afterwards;
    // SaveEntry uses room.member before it calls this. Failures leave as exceptions, so the caller
    // needs guarded around it.
    RoomInfo stored;
    must(LoadRoom(db, CP_UTF8_PAGE, id, nullptr, stored));
    room = stored;
    // An updatedroomname of 0 means that the name may still be made from the members. RenameRoom
    // and MergeRoom set it to 1, and from then on the stored name is left as it is.
    if (stored.updatedroomname == 0)
        room.roomname = SetAutoRoomName(id);
}

void CSImDB::LoadNewestMsg(RoomInfo& room)
{
    std::list<MsgInfo> newest;
    // One page of one row, newest first, gives the latest message. It comes in summary form: a
    // picture or voice message carries its label as text. A room without messages leaves lastmsg
    // untouched.
    must(SelectRoomSummaryPage(db, CP_UTF8_PAGE, room.roomid, 1, 1, newest));
    if (!newest.empty())
        room.lastmsg = newest.front();
}

bool CSImDB::MsgAlreadyStored(const RoomInfo& room, int* duplicate)
{
    int found = 0;
    // Compares the id of room.lastmsg within this room only. A message stored under another room
    // is no duplicate here; InsertNewMsg then skips the insert while the conversation is still
    // brought up to date.
    must(MsgExistsInRoom(db, 0, room.roomid, room.lastmsg.msgid, &found));
    if (duplicate)
        *duplicate = found;
    return found == 1;
}

void CSImDB::InsertNewMsg(const MsgInfo& msg)
{
    // Asks for the id in any room, because msgid is the key of the whole table. A known message is
    // passed over in silence, so the caller does not learn whether a row was added. Call it inside
    // guarded: errors are thrown.
    static const std::string sql = "select msgid from " + kMsgTable + " where msgid = ?;";
    if (!hasRow(Prepare(sql), msg.msgid))
        must(InsertMsgRow(db, 0, &msg));
}

void CSImDB::AddNewRoomUser(RoomUserInfo& user)
{
    // Tests the pair that forms the primary key. Callers that looked for the member by uid still
    // come through here, since a row with the same jid may exist under another uid and would make
    // the insert fail.
    static const std::string sql = "select roomid from " + kUserTable + " where roomid = ? and jid = ?;";
    if (!hasRow(Prepare(sql), user.roomid, user.jid))
        must(AddRoomUser(db, 0, user));
}

std::string CSImDB::SetAutoRoomName(const std::string& roomid)
{
    std::list<RoomUserInfo> users;
    must(LoadRoomUsers(db, CP_UTF8_PAGE, roomid, users));
    std::string name;
    int n = 0;
    // Joins the names of the first three members. An empty name adds nothing but uses up one of
    // the three places: "A", "", "B", "C" gives "A,B", because the loop stops after the third
    // member. A room without members gets an empty name. The result is written to the room row and
    // returned for the caller's record.
    for (const RoomUserInfo& u : users) {
        if (n == 0)
            name = u.name;
        else if (!u.name.empty())
            name += "," + u.name;
        if (++n == 3)
            break;
    }
    must(SetRoomName(db, CP_UTF8_PAGE, roomid, name));
    return name;
}

// Deletes one file named by a message row, provided that it lies below the folder of the signed-in
// account. Each doubtful case ends in a plain return: an empty path, no documents folder, an
// account id that is not usable, a path that cannot be resolved. Nothing is reported, so
// DeleteRoomWithFiles cannot tell whether a file is gone.
void CSImDB::DeleteAccountFile(const std::string& path)
{
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    std::string documents;
    getMyDocumentsPath(documents);
    if (documents.empty() || !UsableAccountId(m_accountId))
        return;
    std::error_code ec;
    // Both paths are resolved in the same way before they are compared, so that ".." parts and
    // links do not decide the outcome: what counts is where the path really leads.
    // weakly_canonical also accepts a path whose last parts do not exist.
    fs::path account = fs::weakly_canonical(fs::path(documents + DocumentsLayout::AccountFolder(m_accountId)), ec);
    if (ec)
        return;
    fs::path target = fs::weakly_canonical(fs::path(path), ec);
    if (ec || !target.is_absolute())
        return;
    // Component-wise prefix test: the resolved file must lie below the account folder.
    auto a = account.begin();
    auto t = target.begin();
    // Walks both paths part by part. With an account folder ending in "12", a file under "123" is
    // turned away because the parts differ, where a comparison of the plain strings would have
    // found a common beginning. The test for the end of t comes first, since a shorter target has
    // no part left to read.
    for (; a != account.end(); ++a, ++t) {
        if (t == target.end() || *a != *t)
            return;
    }
    if (t == target.end())
        return;  // the account folder itself
    // Only an ordinary file is removed, so a row that names a folder has no effect. The error code
    // form is used in both calls, which keeps a file in use or already gone from raising an
    // exception.
    if (fs::is_regular_file(fs::symlink_status(target, ec)))
        fs::remove(target, ec);
}

bool CSImDB::DeleteRoomWithFiles(std::string roomid)
{
    Hold hold(connLock);
    std::list<std::string> files;
    bool ok = guarded([&] {
        cmssql::Transaction txn(db);
        must(DeleteRoomRow(db, CP_UTF8_PAGE, roomid));
        must(DeleteRoomUserRows(db, CP_UTF8_PAGE, roomid));
        const int pageSize = 100;
        // The message rows are read before they are deleted, since they hold the only list of the
        // files. Nothing is removed while paging, so the offsets stay true. A page shorter than
        // 100 is the last: 250 messages take three pages, and 200 also take three, the third one
        // empty.
        for (int page = 1;; ++page) {
            std::list<MsgInfo> msgs;
            must(SelectRoomSummaryPage(db, CP_UTF8_PAGE, roomid, pageSize, page, msgs));
            for (const MsgInfo& m : msgs) {
                if (isPicture(m.msgtype)) {
                    files.push_back(m.pictpath);
                    // The thumbnail has no column of its own, so its name is worked out from the
                    // picture's. Empty paths may enter the list; DeleteAccountFile passes over
                    // them.
                    std::string thumb = thumbnailPath(m.pictpath);
                    if (!thumb.empty() && thumb != m.pictpath)
                        files.push_back(thumb);
                } else if (isVoice(m.msgtype)) {
                    files.push_back(m.voicepath);
                }
            }
            if (static_cast<int>(msgs.size()) < pageSize)
                break;
        }
        must(DeleteRoomMsgRows(db, CP_UTF8_PAGE, roomid));
        txn.commit();
    });
    // Files go only once the rows naming them are gone for good.
    if (ok) {
        for (const std::string& file : files)
            DeleteAccountFile(file);
    }
    // Tells whether the rows were deleted. A file that could not be removed does not change the
    // result.
    return ok;
}

bool CSImDB::SaveOwnMsg(MsgInfo* msg)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        // Inserted before the marking, so that the account's own message is marked read with the
        // others and does not count as unread.
        InsertNewMsg(*msg);
        must(MarkRoomMsgsRead(db, 0, msg->roomid));
        txn.commit();
    });
}

bool CSImDB::DeleteMsg(std::string msgid)
{
    static const std::string sql = "delete from " + kMsgTable + " where msgid = ?;";
    return Exec(sql, msgid);
}

bool CSImDB::CountRoomUndelayedUnread(std::string roomid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable +
                                   " where roomid = ? and isread = 0 and delay = 0 and " + notKeptOperation("") + ";";
    return Count(sql, count, roomid);
}

bool CSImDB::CountPeerUndelayedUnread(std::string fromjid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable +
                                   " where fromjid = ? and isread = 0 and delay = 0 and " + notKeptOperation("") + ";";
    return Count(sql, count, fromjid);
}

bool CSImDB::CountRoomDelayedUnread(std::string roomid, int* count)
{
    static const std::string sql =
        "select count(*) from " + kMsgTable + " where roomid = ? and isread = 0 and delay = 1;";
    return Count(sql, count, roomid);
}

bool CSImDB::DeleteRoomPeerMsgs(std::string roomid, std::string uid)
{
    static const std::string sql = "delete from " + kMsgTable + " where roomid = ? and ( fromuid = ? or touid = ?);";
    return Exec(sql, roomid, uid, uid);
}

bool CSImDB::SelectDelayedMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where roomid = ? and delay = 1 and isread = 0 order by msgdate desc limit ? offset ?;";
        if (msgs)
            appendMsgs(Prepare(sql), *msgs, MsgRead::Full, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::DeleteMsgInRoom(CppSQLite3DB&, int, std::string roomid, std::string msgid)
{
    static const std::string sql = "delete from " + kMsgTable + " where roomid = ? and msgid = ?;";
    return Exec(sql, roomid, msgid);
}

// ======================= conversation rows =======================

bool CSImDB::UpdateRoomState(std::string roomid, RoomState roomstate)
{
    Hold hold(connLock);
    return SetRoomState(db, CP_UTF8_PAGE, std::move(roomid), roomstate);
}

bool CSImDB::UpdateRoom(std::string, RoomInfo r)
{
    Hold hold(connLock);
    return guarded([&] {
        // The columns through roomdate; both the new key and the row chosen
        // are the record's own roomid.
        static const cmssql::Table<RoomInfo> head = kRooms.Through("roomdate");
        // The update covers the leading columns only, so hide, ntop, topdate, unread, nat and the
        // others after roomdate keep their stored values whatever the record says. Bind returns
        // the number of the parameter after the last column, which takes the roomid of the where
        // clause.
        static const std::string sql = head.Update("where roomid = ?;");
        CppSQLite3Statement& st = Prepare(sql);
        st.bindText(head.Bind(st, r), r.roomid);
        st.execute();
    });
}

bool CSImDB::UpdateRoomName(std::string roomid, std::string roomname)
{
    Hold hold(connLock);
    return SetRoomName(db, CP_UTF8_PAGE, std::move(roomid), roomname);
}

bool CSImDB::SetRoomTop(std::string roomid, int top, std::string topdate)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = "update " + kRoomTable + " set ntop = ?,topdate = ? where roomid = ?;";
        // Any number but 0 is stored as 1. Taking a room off the top also empties topdate, so the
        // topdate argument has no effect in that case.
        if (top != 0)
            exec(Prepare(sql), 1, topdate, roomid);
        else
            exec(Prepare(sql), 0, std::string(), roomid);
    });
}

bool CSImDB::DeleteRoomAll(std::string roomid, std::list<MsgInfo>& pictures, std::set<std::string>* stillNamed)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        std::list<MsgInfo> found;
        // Has to come before the deletes, because afterwards no row tells which files the room
        // had.
        must(SelectRoomPictMsgs(db, CP_UTF8_PAGE, roomid, found));
        must(DeleteRoomRow(db, CP_UTF8_PAGE, roomid));
        must(DeleteRoomUserRows(db, CP_UTF8_PAGE, roomid));
        must(DeleteRoomMsgRows(db, CP_UTF8_PAGE, roomid));
        std::set<std::string> named;
        // Finds the paths and links of this room that picture messages elsewhere still name. It
        // runs after the delete, so each row it meets belongs to another room. If two rooms hold a
        // picture with the same pictpath, deleting one puts that path into stillNamed. The pass
        // over the table is spared when the caller does not ask or the room had no pictures.
        if (stillNamed && !found.empty()) {
            std::set<std::string> theirs;
            for (const MsgInfo& m : found)
                theirs.insert({m.pictpath, m.voicepath, m.picturl});
            // Most picture rows leave some of the three columns empty, and with "" in the set any
            // of them would match and report an empty path as still in use.
            theirs.erase(std::string());
            // One pass over the pictures left, whatever their number.
            static const std::string sql =
                "select pictpath,voicepath,picturl from " + kMsgTable + " where " + pictureCondition() + ";";
            forEachRow(Prepare(sql), [&](CppSQLite3Query& q) {
                for (int column = 0; column < 3; ++column) {
                    const std::string value = q.getText(column);
                    if (theirs.count(value) != 0)
                        named.insert(value);
                }
            });
        }
        txn.commit();
        // Both results are handed over after the commit, so a failed call leaves the caller's list
        // and set as they were. The pictures are added to the end of the list, while stillNamed is
        // replaced.
        pictures.splice(pictures.end(), found);
        if (stillNamed)
            stillNamed->swap(named);
    });
}

bool CSImDB::InsertRoomWithUsers(RoomInfo& room, std::list<RoomUserInfo>& users)
{
    Hold hold(connLock);
    return guarded([&] {
        // A stored row is kept as it is. The room stays when its member list
        // cannot be stored whole (that list is written in a transaction of its own).
        bool exists = false;
        must(HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists));
        if (!exists)
            must(AddRoom(db, CP_UTF8_PAGE, room));
        AddRoomUsers(db, CP_UTF8_PAGE, users);
    });
}

bool CSImDB::InsertRoom(RoomInfo room)
{
    Hold hold(connLock);
    return AddRoom(db, CP_UTF8_PAGE, room);
}

bool CSImDB::SelectRoom(std::string roomid, RoomInfo& room)
{
    Hold hold(connLock);
    return LoadRoom(db, CP_UTF8_PAGE, std::move(roomid), nullptr, room);
}

bool CSImDB::RoomExists(std::string roomid, bool* exists)
{
    return HasRoom(db, CP_UTF8_PAGE, std::move(roomid), exists);
}

bool CSImDB::SelectActiveRooms(std::list<RoomInfo>& rooms, std::string defaultHead)
{
    Hold hold(connLock);
    return guarded([&] {
        // roomstate is a text column and the numbers stand bare in the SQL; SQLite turns them into
        // text for the comparison, so 3 matches a stored "3". Rooms in other states, removed ones
        // among them, are left out.
        static const std::string sql = kSelectRooms +
                                       " where roomstate = " + std::to_string(RoomStateNumber(RoomState::Active)) +
                                       " or roomstate = " + std::to_string(RoomStateNumber(RoomState::Created)) + ";";
        appendRows(Prepare(sql), rooms, [&](CppSQLite3Query& q, RoomInfo& r) {
            readRoomRow(q, r);
            // The default picture goes into the record only. The stored row keeps its empty value,
            // so another default applies at the next call.
            if (r.roomheadappear.empty() && r.roomtype == ROOMTYPE_GROUP)
                r.roomheadappear = defaultHead;
        });
    });
}

bool CSImDB::SelectRoomsByHide(std::list<RoomInfo>& rooms, int hide)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " where hide = ?;";
        appendRows(Prepare(sql), rooms, readRoomRow, hide);
    });
}

bool CSImDB::SelectRecentRooms(std::list<RoomInfo>& rooms, int pageSize, int page)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " order by roomdate desc limit ? offset ?;";
        appendRows(Prepare(sql), rooms, readRoomRow, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::DeleteRoom(std::string roomid)
{
    Hold hold(connLock);
    return DeleteRoomRow(db, CP_UTF8_PAGE, std::move(roomid));
}

bool CSImDB::UpdateRoomSrv(std::string roomid, std::string roomsrv)
{
    static const std::string sql = "update " + kRoomTable + " set roomsrv = ? where roomid = ?;";
    return Exec(sql, roomsrv, roomid);
}

bool CSImDB::UpdateRoomNameDateSrv(std::string roomid, std::string roomname, std::string roomdate, std::string roomsrv)
{
    static const std::string sql =
        "update " + kRoomTable + " set roomname = ?,roomdate = ?, roomsrv = ? where roomid = ?;";
    return Exec(sql, roomname, roomdate, roomsrv, roomid);
}

bool CSImDB::UpdateRoomDate(std::string roomid, std::string roomdate)
{
    static const std::string sql = "update " + kRoomTable + " set roomdate = ? where roomid = ?;";
    return Exec(sql, roomdate, roomid);
}

bool CSImDB::SetRoomHide(std::string roomid, int hide)
{
    static const std::string sql = "update " + kRoomTable + " set hide = ? where roomid = ?;";
    return Exec(sql, hide, roomid);
}

bool CSImDB::AddOrTouchRoom(RoomInfo& room, int* outcome)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        bool exists = false;
        must(HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists));
        if (!exists)
            must(AddRoom(db, CP_UTF8_PAGE, room));
        else
            must(UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, 0));
        txn.commit();
        // 1 means that the room was there and got the new date with unread 0, 2 that it was added
        // as the record says. It is set after the commit, so a failure leaves the caller's value
        // alone.
        if (outcome)
            *outcome = exists ? 1 : 2;
    });
}

bool CSImDB::AddOrRefreshRoom(std::string roomid, std::string roomname, RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        bool exists = false;
        must(HasRoom(db, CP_UTF8_PAGE, roomid, &exists));
        must(CountUnreadShownMsgs(db, CP_UTF8_PAGE, roomid, &room.unread));
        if (exists) {
            // An existing room takes the record's date and the counted unread. roomname serves
            // only to fill a stored name that is empty, so a name already there survives. For a
            // new room the argument is not used: the row is added with the record's own roomname.
            must(UpdateRoomDateUnread(db, CP_UTF8_PAGE, roomid, room.roomdate, room.unread));
            RoomInfo stored;
            std::string storedName;
            must(LoadRoom(db, CP_UTF8_PAGE, roomid, &storedName, stored));
            if (storedName.empty())
                must(SetRoomName(db, CP_UTF8_PAGE, roomid, roomname));
        } else {
            must(AddRoom(db, CP_UTF8_PAGE, room));
        }
        txn.commit();
    });
}

// ======================= incoming room traffic =======================

bool CSImDB::MergeRoom(RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        RoomInfo stored;
        must(LoadRoom(db, CP_UTF8_PAGE, room.roomid, nullptr, stored));
        // A room that is not stored leaves the fresh record empty, which is how the three cases
        // are told apart. A Created room receives its server and becomes Active; an unknown one is
        // added; one known only from earlier traffic takes the incoming name, if there is one. Any
        // other stored room stays as it is, and the call still returns true.
        if (stored.roomid == room.roomid && stored.roomstate == RoomState::Created) {
            must(UpdateRoomSrvState(db, CP_UTF8_PAGE, room.roomid, room.roomsrv));
        } else if (stored.roomid.empty()) {
            must(AddRoom(db, CP_UTF8_PAGE, room));
        } else if (!room.roomname.empty() &&
                   (stored.roomstate == RoomState::FirstSeen || stored.roomstate == RoomState::Entered ||
                    stored.roomstate == RoomState::SenderUnlisted)) {
            must(SetRoomName(db, CP_UTF8_PAGE, room.roomid, room.roomname));
            // Marks the name as settled, so ReloadRoom and SyncRoomUsers do not replace it by one
            // made from the members. The caller's record is given the same mark.
            must(SetRoomNameUpdated(db, CP_UTF8_PAGE, room.roomid, 1));
            room.updatedroomname = 1;
        }
        txn.commit();
    });
}

bool CSImDB::SaveMsgToRoom(RoomInfo& room, MsgInfo& msg, int* duplicate)
{
    Hold hold(connLock);
    return guarded([&] {
        // A duplicate ends here with true and duplicate at 1, before a transaction is opened and
        // without touching the room row. The test goes by room.lastmsg.msgid while the insert
        // below stores msg, so the two have to carry the same id.
        if (MsgAlreadyStored(room, duplicate))
            return;
        cmssql::Transaction txn(db);
        // This kind gets no message row, but the room's name, date and unread are refreshed all
        // the same, since the send still counts as activity in the room.
        if (msg.msgtype != MSG_BULLETIN_FILE_SENT)
            InsertNewMsg(msg);
        must(RefreshRoomUnread(room));
        txn.commit();
    });
}

bool CSImDB::RefreshRoomUnread(RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        // Also opened inside the transaction of SaveMsgToRoom, which depends on Transaction being
        // able to nest. Called by itself, it keeps the look-up and the write together.
        cmssql::Transaction txn(db);
        bool exists = false;
        must(HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists));
        must(CountRoomUnread(db, CP_UTF8_PAGE, room.roomid, &room.unread));
        if (exists)
            must(UpdateRoomNameDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomname, room.roomdate, room.unread));
        else
            must(AddRoom(db, CP_UTF8_PAGE, room));
        txn.commit();
    });
}

bool CSImDB::RenameRoom(std::string roomid, std::string name)
{
    static const std::string sql = "update " + kRoomTable + " set roomname = ?,updatedroomname=1 where roomid = ?;";
    return Exec(sql, name, roomid);
}

bool CSImDB::SelectCachedMsgs(std::string roomid, std::list<MsgInfo>& msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        // Oldest first, so that the messages can be gone through in the order they were written.
        // The 0 bound at the end is the msgstate, which drops cached messages whose state has
        // moved on.
        static const std::string sql = kSelectMsgs + " where roomid = ? and cache>0 and msgstate = ? order by msgdate;";
        appendRows(
            Prepare(sql), msgs, [](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, MsgRead::Cached); }, roomid, 0);
    });
}

bool CSImDB::SelectOwnSending(const std::string& ownUid, std::list<MsgInfo>& msgs)
{
    Hold hold(connLock);
    return guarded([&] {
        // Finds the account's messages that were still being sent. ifnull counts a row without a
        // cache value as not cached; a bare "cache = 0" would lose it. Messages with a cache above
        // 0 belong to SelectCachedMsgs.
        static const std::string sql =
            kSelectMsgs + " where fromuid = ? and msgstate = ? and ifnull(cache,0) = 0 order by msgdate;";
        appendRows(
            Prepare(sql), msgs, [](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, MsgRead::Full); }, ownUid,
            static_cast<int>(MSGSTATE_SENDING));
    });
}

// ======================= chat saves, room pages and read receipts =======================

bool CSImDB::SaveOwnSingleChatMsg(RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        // The insert stands before MarkRoomMsgsRead, so the new message is marked as well. A file
        // offer of this kind gets no row, but what follows still brings the conversation up to
        // date. Sending counts as having read the room, hence unread 0 in the record and in the
        // row.
        if (room.lastmsg.msgtype != MSG_SINGLE_FILE_SENT)
            InsertNewMsg(room.lastmsg);
        must(MarkRoomMsgsRead(db, 0, room.roomid));
        room.unread = 0;
        bool exists = false;
        must(HasRoom(db, 0, room.roomid, &exists));
        if (exists) {
            must(UpdateRoomDateUnread(db, 0, room.roomid, room.roomdate, 0));
            must(UpdateRoomHeadAppear(db, 0, room.roomid, room.roomheadappear));
        } else {
            must(AddRoom(db, 0, room));
            // The row was added with the state the record came with, and is then set to Active.
            // The record's own roomstate is not changed, so a caller that goes on using it holds
            // the earlier state.
            must(SetRoomState(db, 0, room.roomid, RoomState::Active));
        }
        if (room.roomtype != ROOMTYPE_SINGLE) {
            // Looked up by uid here and by jid in AddNewRoomUser. A member stored with the same
            // jid but another uid passes the first test and is stopped by the second, before it
            // could break the primary key.
            bool found = false;
            must(HasRoomUser(db, 0, room.roomid, room.member.uid, 0, &found));
            if (!found)
                AddNewRoomUser(room.member);
        }
        txn.commit();
    });
}

bool CSImDB::SaveSingleChatMsg(RoomInfo& room, ReceivedSave* outcome)
{
    return SaveReceivedOne(room, outcome, false);
}

bool CSImDB::SaveRoomChatMsg(RoomInfo& room, ReceivedSave* outcome)
{
    return SaveReceivedOne(room, outcome, true);
}

bool CSImDB::SaveReceivedOne(RoomInfo& room, ReceivedSave* outcome, bool roomChat)
{
    std::vector<RoomInfo> one;
    // A single message goes through the batch code, so both ways of saving follow the same rules.
    // The record is moved into the vector and back, which avoids copying it, and the way back is
    // taken on failure too, so the caller does not end up with an emptied record.
    one.push_back(std::move(room));
    std::vector<ReceivedSave> outcomes;
    const bool saved = SaveReceived(one, outcomes, roomChat);
    // Given back as the batch leaves it: unchanged unless stored.
    room = std::move(one[0]);
    // After a failure outcomes is empty, so its first entry may be read only when saved is true.
    if (saved && outcome)
        *outcome = outcomes[0];
    return saved;
}

bool CSImDB::SelectAllRooms(CppSQLite3DB&, int, std::list<RoomInfo>& rooms)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string sql = kSelectRooms + ";";
        appendRows(Prepare(sql), rooms, readRoomRow);
    });
}

bool CSImDB::SelectRoomsWithLastMsg(std::list<RoomInfo>& rooms)
{
    Hold hold(connLock);
    return guarded([&] {
        must(SelectAllRooms(db, CP_UTF8_PAGE, rooms));
        // A room's row is not written when the user sends to the room: its
        // time is its newest message's when that one is later.
        static const std::string newest =
            "select ifnull(max(msgdate),'') from " + kMsgTable + " where roomid = ? and " + notKeptOperation("") + ";";
        // One statement serves all rooms and is bound anew for each. LoadNewestMsg runs other SQL
        // in between, so it does not disturb this one.
        CppSQLite3Statement& newestDate = Prepare(newest);
        for (RoomInfo& room : rooms) {
            LoadNewestMsg(room);
            forEachRow(
                newestDate,
                [&](CppSQLite3Query& q) {
                    const std::string date = q.getText(0);
                    // The dates are compared as text, which works as long as both are written in
                    // the same form with the largest unit first. A room without messages yields
                    // '', which is greater than no date, so its roomdate stays. The later date
                    // goes into the record and is not written to the row.
                    if (date > room.roomdate)
                        room.roomdate = date;
                },
                room.roomid);
        }
    });
}

bool CSImDB::SelectRoomPage(std::list<RoomInfo>* rooms, int roomtype, int pageSize, int page, const std::string& since)
{
    Hold hold(connLock);
    return guarded([&] {
        if (!rooms)
            return;
        const std::string tail = " order by roomdate desc limit ? offset ?;";
        static const std::string all = kSelectRooms + tail;
        static const std::string byType = kSelectRooms + " where roomtype = ?" + tail;
        static const std::string bySince = kSelectRooms + " where roomdate > ?" + tail;
        static const std::string byTypeSince = kSelectRooms + " where roomtype = ? and roomdate > ?" + tail;
        const int offset = pageOffset(pageSize, page);
        // roomtype is a VARCHAR column holding decimal text.
        const std::string type = std::to_string(roomtype);
        // A roomtype of 0 and an empty since each mean "no filter", which gives four statements.
        // The values are bound in the order of the question marks: type, since, limit, offset,
        // less those the statement lacks. since is exclusive: a room with exactly that date is not
        // returned.
        if (since.empty() && roomtype == 0)
            appendRows(Prepare(all), *rooms, readRoomRow, pageSize, offset);
        else if (since.empty())
            appendRows(Prepare(byType), *rooms, readRoomRow, type, pageSize, offset);
        else if (roomtype == 0)
            appendRows(Prepare(bySince), *rooms, readRoomRow, since, pageSize, offset);
        else
            appendRows(Prepare(byTypeSince), *rooms, readRoomRow, type, since, pageSize, offset);
    });
}

bool CSImDB::UpdateReadReceipt(MsgInfo* receipt)
{
    Hold hold(connLock);
    return guarded([&] {
        // Only a message to the reader, in his conversation: an id names
        // nothing of anybody else's.
        static const std::string one =
            "update " + kMsgTable + " set msgstate = ? where msgid = ? and roomid = ? and touid = ?;";
        // A read tells of the messages that reached the reader: one that
        // failed (a file whose upload failed) keeps its state until it is
        // sent again, or its own receipt comes.
        static const std::string earlier = "update " + kMsgTable +
                                           " set msgstate = ?,tellpeerread = 1 where roomid = ? and touid = ? "
                                           "and msgdate<? and ifnull(msgstate,0) <> ?;";
        cmssql::Transaction txn(db);
        const int confirmed = MSGSTATE_CONFIRMED;
        const int failed = MSGSTATE_TIMEOUT;
        // The receipt comes from the reader, so its fromuid is the touid of the messages it
        // confirms. The message it names is confirmed whatever state it was in, a failed one
        // included.
        exec(Prepare(one), confirmed, receipt->msgid, receipt->roomid, receipt->fromuid);
        // Everything sent to the same reader before the receipt's date counts as read too, except
        // failed messages. The comparison is strict, so another message with the same date is not
        // covered. ifnull lets a row with a null msgstate through, which the "<>" alone would
        // drop.
        exec(Prepare(earlier), confirmed, receipt->roomid, receipt->fromuid, receipt->msgdate, failed);
        txn.commit();
    });
}

bool CSImDB::HasUnreportedMsgs(const std::string& peer, std::string& newestMsgid, bool* found)
{
    if (found)
        *found = false;
    Hold hold(connLock);
    return guarded([&] {
        static const std::string count =
            "select count(*) from " + kMsgTable + " where roomid = ? and fromuid = ? and tellpeerread=0;";
        static const std::string newest = "select msgid from " + kMsgTable +
                                          " where roomid = ? and fromuid = ? order by msgdate desc limit 2 "
                                          "offset 0;";
        // Nothing left to report ends the call with true, found false and newestMsgid untouched.
        // peer is bound as the room and as the sender, since a one-to-one conversation has the
        // peer's id as its roomid. Otherwise newestMsgid gets the latest message from the peer,
        // whether or not that one was reported before.
        if (scalar(Prepare(count), peer, peer) <= 0)
            return;
        if (found)
            *found = true;
        bool first = true;
        forEachRow(
            Prepare(newest),
            [&](CppSQLite3Query& q) {
                if (first)
                    newestMsgid = q.getText(0);
                first = false;
            },
            peer, peer);
    });
}

bool CSImDB::SetPeerRead(const std::string& peer, const std::string& msgid)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string dateOf = "select msgdate from " + kMsgTable + " where roomid = ? and msgid = ?;";
        static const std::string before =
            "update " + kMsgTable + " set tellpeerread = 1 where roomid = ? and fromuid = ? and msgdate<?;";
        static const std::string all =
            "update " + kMsgTable + " set tellpeerread = 1 where roomid = ? and fromuid = ?;";
        // The first row's date; a message without one marks everything, as
        // an unknown msgid does.
        std::string date;
        bool first = true;
        forEachRow(
            Prepare(dateOf),
            [&](CppSQLite3Query& q) {
                if (first)
                    date = q.getText(0);
                first = false;
            },
            peer, msgid);
        if (!date.empty())
            exec(Prepare(before), peer, peer, date);
        else
            exec(Prepare(all), peer, peer);
    });
}

bool CSImDB::UpdateRoomNat(const std::string& roomid, int nat)
{
    Hold hold(connLock);
    return SetRoomNat(db, CP_UTF8_PAGE, roomid, nat);
}

bool CSImDB::UpdateFileState(const std::string& roomid, const std::string& msgid, const std::string& filestore,
                             int mode, int value)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string up = "update " + kMsgTable + " set fileup = ? where roomid = ? and msgid = ?;";
        static const std::string down =
            "update " + kMsgTable + " set filedown = ?,filestore = ? where roomid = ? and msgid = ?;";
        // mode picks the column. An upload state touches fileup alone and ignores filestore, a
        // download state also stores where the file went. Any other mode changes nothing and
        // returns true.
        if (mode == kSetFileUp)
            exec(Prepare(up), value, roomid, msgid);
        else if (mode == kSetFileDown)
            exec(Prepare(down), value, filestore, roomid, msgid);
    });
}

bool CSImDB::CountActiveRooms(int* count)
{
    return CountActiveRoomRows(db, CP_UTF8_PAGE, count);
}

bool CSImDB::CountActiveRoomRows(CppSQLite3DB&, int, int* count)
{
    Hold hold(connLock);
    return guarded([&] {
        // Counts rooms that are Active. SelectActiveRooms also returns Created ones, so its list
        // may be longer than this number.
        static const std::string sql = "select count(*) from " + kRoomTable +
                                       " where roomstate = " + std::to_string(RoomStateNumber(RoomState::Active)) + ";";
        int n = scalar(Prepare(sql));
        if (count)
            *count = n;
    });
}

bool CSImDB::SaveMsgAndRefreshRoom(RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        // The insert comes first, because the count read next is the one its trigger has just
        // raised. The room row must exist already: the update below adds none, and for an unknown
        // room the message alone is stored.
        InsertNewMsg(room.lastmsg);
        must(CountUnreadShownMsgs(db, 0, room.roomid, &room.unread));
        must(UpdateRoomDateUnread(db, 0, room.roomid, room.roomdate, room.unread));
        txn.commit();
    });
}

// ======================= room members =======================

bool CSImDB::SyncRoomUsers(RoomUserList& list, RoomInfo& room, RoomUsersSynced& synced)
{
    // Taken out before LoadRoom overwrites the record with the stored row, after which the name
    // the caller proposed would be lost.
    const std::string proposed = room.roomname;
    synced = RoomUsersSynced();
    Hold hold(connLock);
    return guarded([&] {
        // Old rows are replaced only when the whole new list is stored, and
        // the room row changes with them.
        cmssql::Transaction txn(db);
        // Both calls throw on failure, so neither needs must. Since they run in this transaction,
        // a list that cannot be stored brings the old members back.
        DeleteRoomUserRows(db, CP_UTF8_PAGE, list.roomid);
        AddRoomUsers(db, CP_UTF8_PAGE, list.members);
        std::string storedName;
        bool exists = false;
        must(HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists));
        must(LoadRoom(db, CP_UTF8_PAGE, room.roomid, &storedName, room));
        // The state before this call, read before it is set to Active below. Without a stored row
        // LoadRoom leaves the record alone, and its roomstate would be the caller's own, so None
        // is reported instead.
        const RoomState previous = exists ? room.roomstate : RoomState::None;
        bool kept = false;
        // A name marked with 1 is left alone. Otherwise a stored name wins and the proposed one
        // only fills a gap: with "" stored and "Team" proposed, the row and the record become
        // "Team"; with "Old" stored, both stay "Old" and kept is true.
        if (room.updatedroomname != 1) {
            kept = !storedName.empty();
            if (!kept)
                must(SetRoomName(db, CP_UTF8_PAGE, room.roomid, proposed));
            room.roomname = kept ? storedName : proposed;
        }
        int shown = 0;
        int unread = 0;
        must(CountShownMsgs(db, CP_UTF8_PAGE, room.roomid, &shown));
        must(CountUnreadShownMsgs(db, CP_UTF8_PAGE, room.roomid, &unread));
        must(SetRoomState(db, CP_UTF8_PAGE, room.roomid, RoomState::Active));
        if (unread > 0)
            LoadNewestMsg(room);
        txn.commit();
        if (exists)
            room.roomstate = RoomState::Active;
        // Filled after the commit. A call that fails returns the defaults set at the start, not
        // figures from changes that were undone.
        synced.previousState = previous;
        synced.shownCount = shown;
        synced.unreadCount = unread;
        synced.storedNameKept = kept;
    });
}

bool CSImDB::SelectRoomUsers(std::string roomid, std::list<RoomUserInfo>& users)
{
    return LoadRoomUsers(db, CP_UTF8_PAGE, std::move(roomid), users);
}

bool CSImDB::DeleteRoomUser(std::string roomid, std::string key, int keyKind)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string byUid = "delete from " + kUserTable + " where roomid = ? and uid = ?;";
        static const std::string byJid = "delete from " + kUserTable + " where roomid = ? and jid = ?;";
        if (keyKind == 0)
            exec(Prepare(byUid), roomid, key);
        else if (keyKind == 1)
            exec(Prepare(byJid), roomid, key);
    });
}

bool CSImDB::SaveUserEntered(RoomInfo& room, RoomEntrySaved& saved)
{
    return SaveEntry(room, saved, false);
}

bool CSImDB::SaveUserEnteredOrAddRoom(RoomInfo& room, RoomEntrySaved& saved)
{
    return SaveEntry(room, saved, true);
}

bool CSImDB::SaveEntry(RoomInfo& room, RoomEntrySaved& saved, bool mayAddRoom)
{
    saved = RoomEntrySaved();
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        // Stored before the count for the trigger's sake, and stored in each of the cases below.
        // For an unknown room that may not be added, this row is all the call writes, and
        // roomKnown false tells the caller so.
        InsertNewMsg(room.lastmsg);
        must(CountUnreadShownMsgs(db, CP_UTF8_PAGE, room.roomid, &saved.unreadCount));
        must(HasRoom(db, CP_UTF8_PAGE, room.roomid, &saved.roomKnown));
        if (mayAddRoom && !saved.roomKnown) {
            // A room first seen through an entry: stored with its own unread, no member row.
            room.roomstate = RoomState::Entered;
            must(AddRoom(db, CP_UTF8_PAGE, room));
        } else if (mayAddRoom) {
            // With mayAddRoom a known room goes to Entered; without it, the branch below sets it
            // to Active and also works out shownCount and the name. Both take the date and the
            // counted unread, and add the member if he is missing.
            must(UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, saved.unreadCount));
            AddNewRoomUser(room.member);
            must(SetRoomState(db, CP_UTF8_PAGE, room.roomid, RoomState::Entered));
        } else if (saved.roomKnown) {
            must(UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, saved.unreadCount));
            AddNewRoomUser(room.member);
            // Filled in this branch only; in the other cases shownCount keeps the default that the
            // reset at the start gave it.
            must(CountShownMsgs(db, CP_UTF8_PAGE, room.roomid, &saved.shownCount));
            must(SetRoomState(db, CP_UTF8_PAGE, room.roomid, RoomState::Active));
            // The record becomes the stored row, renamed unless a user named it.
            ReloadRoom(room.roomid, room);
        }
        txn.commit();
    });
}

bool CSImDB::RefreshRoomName(std::string roomid, RoomInfo& room)
{
    Hold hold(connLock);
    return guarded([&] {
        // ReloadRoom may write the new name to the room row, so even this refresh runs as a
        // transaction and not as a mere read.
        cmssql::Transaction txn(db);
        ReloadRoom(roomid, room);
        txn.commit();
    });
}

bool CSImDB::InsertRoomUser(RoomUserInfo user)
{
    return AddRoomUser(db, CP_UTF8_PAGE, user);
}

bool CSImDB::InsertRoomUsers(RoomUserList list)
{
    Hold hold(connLock);
    return guarded([&] {
        // The rows are inserted one by one without a transaction around them, unlike in
        // AddRoomUsers. If one fails, the loop ends with false and the members before it stay
        // stored.
        CppSQLite3Statement& st = Prepare(userInsertSql());
        for (const RoomUserInfo& u : list.members) {
            bindUser(st, u);
            st.execute();
        }
    });
}

bool CSImDB::SelectRoomsOfMember(std::string uid, std::list<std::string>& roomids)
{
    Hold hold(connLock);
    return guarded([&] {
        // Served by the uid index from CreateRoomUserTable. distinct matters because a room may
        // list the same uid under two jids and would otherwise appear twice.
        static const std::string sql = "select distinct roomid from " + kUserTable + " where uid = ?;";
        forEachRow(
            Prepare(sql), [&](CppSQLite3Query& q) { roomids.push_back(q.getText(0)); }, uid);
    });
}

bool CSImDB::SelectRoomUser(std::string roomid, std::string key, int keyKind, RoomUserInfo& user)
{
    Hold hold(connLock);
    return guarded([&] {
        static const std::string byUid = kSelectUsers + " where roomid = ? and uid = ?;";
        static const std::string byJid = kSelectUsers + " where roomid = ? and jid = ?;";
        if (keyKind != 0 && keyKind != 1)
            return;
        // No matching member leaves user unchanged and still returns true. Several rows with the
        // same uid overwrite one another, and the last one read stays.
        forEachRow(
            Prepare(keyKind == 0 ? byUid : byJid), [&](CppSQLite3Query& q) { readUserRow(q, user); }, roomid, key);
    });
}

bool CSImDB::LoadRoomUserByUid(CppSQLite3DB&, int, std::string roomid, std::string uid, RoomUserInfo& user)
{
    return SelectRoomUser(std::move(roomid), std::move(uid), 0, user);
}

namespace {

// "update LumoRoomUser set <column> = ?[, <column> = ?...] where roomid = ? and uid|jid = ?;"
std::string userUpdateSql(std::initializer_list<const char*> columns, int keyKind)
{
    // For the columns name and pyqname with keyKind 0 this gives "update LumoRoomUser set name =
    // ?, pyqname = ? where roomid = ? and uid = ?;". Callers bind the new values in column order,
    // then the room, then the key. The column names become part of the SQL, so they are to be
    // literals from the code. A keyKind other than 0 means jid here, so callers test for 0 or 1
    // beforehand.
    std::string set;
    for (const char* column : columns)
        set += (set.empty() ? "" : ", ") + std::string(column) + " = ?";
    return "update " + kUserTable + " set " + set + " where roomid = ? and " + (keyKind == 0 ? "uid" : "jid") + " = ?;";
}

}  // namespace

bool CSImDB::UpdateRoomUserName(std::string roomid, std::string key, std::string name, int keyKind)
{
    Hold hold(connLock);
    return guarded([&] {
        // Another keyKind is passed over with true, as in HasRoomUser. Without the test,
        // userUpdateSql would take it for a jid.
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql({"name"}, keyKind)), name, roomid, key);
    });
}

bool CSImDB::RenameRoomUser(std::string roomid, std::string key, int keyKind, std::string name, std::string pyqname,
                            std::string pyfname)
{
    Hold hold(connLock);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql({"name", "pyqname", "pyfname"}, keyKind)), name, pyqname, pyfname, roomid, key);
    });
}

bool CSImDB::UpdateRoomUserState(std::string roomid, std::string key, int keyKind, int state)
{
    Hold hold(connLock);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql({"state"}, keyKind)), std::to_string(state), roomid, key);
    });
}

bool CSImDB::UpdateRoomUserAffiliation(std::string roomid, std::string key, int keyKind, std::string affiliation)
{
    Hold hold(connLock);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql({"affiliation"}, keyKind)), affiliation, roomid, key);
    });
}

bool CSImDB::ClearRoomUsers(std::string roomid)
{
    Hold hold(connLock);
    return guarded([&] { DeleteRoomUserRows(db, CP_UTF8_PAGE, roomid); });
}

bool CSImDB::SaveRoomStateAndUser(RoomInfo& room, int flag)
{
    Hold hold(connLock);
    return guarded([&] {
        cmssql::Transaction txn(db);
        // A flag of 0 marks the room as Removed, any other value sets it to None. The member row
        // is added in both cases if it is missing.
        must(SetRoomState(db, CP_UTF8_PAGE, room.roomid, flag == 0 ? RoomState::Removed : RoomState::None));
        AddNewRoomUser(room.member);
        txn.commit();
    });
}

namespace {

// The received saves' insert: a message whose key is stored already is
// left as it is, and the insert then changes no row. Only such a message
// needs the look-up of where it is stored: a storm of new ones runs one
// insert each.
std::string insertNewMsgSql()
{
    // The conflict clause names msgid, so it depends on that column being the table's key. A
    // refused row raises no error and fires no insert trigger: execute reports 0 changed rows and
    // the counts stay right.
    std::string sql = kMsgs.Insert();
    sql.pop_back();  // its ';'
    return sql + " on conflict(msgid) do nothing;";
}

// A conversation as the messages of one received save find it, kept through
// the save so that each message finds what the ones before it left: the
// row's existence, the stored name and which senders have a member row
// (nothing here adds one).
struct Conversation {
    bool exists = false;
    // Says that storedName has been loaded. An empty name is a valid result, so the string itself
    // could not tell "not asked yet" from "has no name".
    bool named = false;
    std::string storedName;
    // Holds refusals too: a uid maps to false when the room has no row for it, so the second
    // message of the same unlisted sender costs no query either.
    std::map<std::string, bool> listed;
    // The last message that updates the row: the row takes its values.
    std::optional<size_t> last;
};

// One message of a received save: what became of it, and what its record
// is given back once the save is committed.
struct Received {
    // The default doubles as the verdict for a duplicate: SaveReceived leaves such a message with
    // a bare continue, and this value is what the caller is told.
    ReceivedSave outcome = ReceivedSave::Duplicate;
    int unread = 0;
    RoomState roomstate = RoomState::None;
    // Points into a Conversation held in a std::map, whose entries keep their address while others
    // are added. It stays null for one-to-one chats, duplicates and rooms just added, whose
    // records then keep their own name.
    const std::string* roomname = nullptr;  // a room's stored name
};

}  // namespace

// Saves a batch in one transaction. Each message is inserted, checked against its conversation and
// given a result; the conversation rows are written once at the end, and the records and outcomes
// change only after the commit. Order matters: later messages build on what earlier ones of the
// same conversation left. If any step fails, nothing is stored, rooms is as before and outcomes is
// empty.
bool CSImDB::SaveReceived(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes, bool roomChat)
{
    std::vector<Received> results(rooms.size());
    // Declared outside the lambda together with results, because both are read after the commit
    // and the results hold pointers into this map.
    std::map<std::string, Conversation> touched;
    Hold hold(connLock);
    const bool saved = guarded([&] {
        // A message the insert leaves out is looked up by its key, which
        // answers both questions of a save: stored in this conversation (a
        // duplicate) or elsewhere (not inserted, the conversation updated).
        static const std::string storedIn = "select roomid from " + kMsgTable + " where msgid = ?;";
        static const std::string insertSql = insertNewMsgSql();
        // The count the insert trigger keeps (see CreateShownCount).
        static const std::string unreadSql =
            "select ifnull((select unread from " + kCountTable + " where roomid = ?),0);";
        static const std::string memberSql = "select roomid from " + kUserTable + " where roomid = ? and uid = ?;";
        static const std::string singleRow =
            "update " + kRoomTable + " set roomdate = ?,unread = ?,roomheadappear = ? where roomid = ?;";
        static const std::string roomRow = "update " + kRoomTable +
                                           " set roomdate = ?,unread = ?,roomheadappear = ?,nat = ?,roomstate = ? "
                                           "where roomid = ?;";
        // The statements are fetched once for the whole batch, which saves a look-up by text for
        // each message. The references stay good because the lock is held to the end and the
        // connection cannot be closed meanwhile.
        CppSQLite3Statement& lookUp = Prepare(storedIn);
        CppSQLite3Statement& insert = Prepare(insertSql);
        CppSQLite3Statement& unreadOf = Prepare(unreadSql);
        CppSQLite3Statement& memberOf = Prepare(memberSql);
        cmssql::Transaction txn(db);
        // The message whose binding the insert's parameters keep: each
        // message binds only what differs from it (all stay in `rooms` until
        // the save is done). None at first: the statement's bindings from an
        // earlier save point into records gone since.
        const MsgInfo* bound = nullptr;
        for (size_t i = 0; i < rooms.size(); ++i) {
            const RoomInfo& room = rooms[i];
            const MsgInfo& msg = room.lastmsg;
            Received& result = results[i];

            // 1. The message row, unless its conversation holds it already.
            bool inserted = false;
            // A one-to-one file offer the account sent is not a history row.
            if (roomChat || msg.msgtype != MSG_SINGLE_FILE_SENT) {
                kMsgs.BindKeptChanged(insert, msg, bound);
                bound = &msg;
                // One changed row means that the message is new. 0 means its msgid was stored
                // already, here or in another conversation, and the look-up below settles which.
                inserted = insert.execute() == 1;
            }
            bool duplicate = false;
            // Also reached by a file offer that was not inserted on purpose. Its id normally finds
            // no row, so it is no duplicate and still updates the conversation. A message repeated
            // within the batch is caught here as well, since its first copy is already in the
            // table.
            if (!inserted) {
                forEachRow(
                    lookUp, [&](CppSQLite3Query& q) { duplicate = duplicate || room.roomid == q.getText(0); },
                    msg.msgid);
            }
            if (duplicate)
                continue;

            // 2. What it finds: its conversation, and a room's member row of its sender.
            auto known = touched.find(room.roomid);
            // The first message of a conversation asks the database whether the room exists; the
            // others use the answer kept here, which is brought up to date when the batch adds the
            // room.
            if (known == touched.end()) {
                known = touched.emplace(room.roomid, Conversation()).first;
                must(HasRoom(db, 0, room.roomid, &known->second.exists));
            }
            Conversation& conv = known->second;
            bool listed = false;
            if (roomChat && conv.exists) {
                auto sender = conv.listed.find(room.member.uid);
                if (sender == conv.listed.end())
                    sender = conv.listed.emplace(room.member.uid, hasRow(memberOf, room.roomid, room.member.uid)).first;
                listed = sender->second;
            }
            result.outcome = ReceivedSaveOf(roomChat, false, conv.exists, listed);

            // 3. The conversation as it leaves it.
            if (result.outcome == ReceivedSave::RoomAdded) {
                // Added with the values it came with, its unread among them.
                RoomInfo added = room;
                added.roomstate = RoomStateAfter(result.outcome, room.roomstate);
                must(AddRoom(db, 0, added));
                conv.exists = true;
                // A room added here keeps the unread it arrived with, in the row and in the
                // record, in place of the counted figure.
                result.unread = room.unread;
                result.roomstate = added.roomstate;
                // Leaves without setting conv.last, so the row just added is not rewritten at the
                // end unless a later message of the batch updates the room.
                continue;
            }
            // Read after the insert, so it includes this message. With 2 unread before and two
            // unread messages in the batch, the records get 3 and then 4, and the room row is
            // written once, with 4.
            result.unread = scalar(unreadOf, room.roomid);
            result.roomstate = roomChat ? RoomStateAfter(result.outcome, room.roomstate) : room.roomstate;
            if (!conv.exists) {
                // A new one-to-one conversation: added as its first message
                // leaves it, later ones update it.
                RoomInfo added = room;
                added.unread = result.unread;
                added.roomstate = RoomStateAfter(result.outcome, room.roomstate);
                must(AddRoom(db, 0, added));
                conv.exists = true;
            }
            if (roomChat) {
                // The name is loaded once for each conversation, on its first update, and later
                // messages share it. scratch takes the rest of the row, which is not needed.
                if (!conv.named) {
                    RoomInfo scratch;
                    must(LoadRoom(db, 0, room.roomid, &conv.storedName, scratch));
                    conv.named = true;
                }
                result.roomname = &conv.storedName;
            } else if (room.roomtype != ROOMTYPE_SINGLE) {
                // A chat that is neither a room save nor of the single type gets a member row for
                // its sender. uid is tested here and jid in AddNewRoomUser, as in
                // SaveOwnSingleChatMsg.
                bool found = false;
                must(HasRoomUser(db, 0, room.roomid, room.member.uid, 0, &found));
                if (!found)
                    AddNewRoomUser(rooms[i].member);
            }
            // Each later message moves this on. For messages 0, 1 and 2 of one room where 2 is a
            // duplicate, it ends at 1, and the row takes date, head picture and unread from
            // message 1.
            conv.last = i;
        }
        // Each conversation row once, as its last message leaves it.
        for (const auto& [roomid, conv] : touched) {
            // Empty when the conversation had nothing to write again: its only message added the
            // room with the values it came with.
            if (!conv.last)
                continue;
            const RoomInfo& last = rooms[*conv.last];
            const Received& result = results[*conv.last];
            // A room save also writes nat and the new roomstate; a one-to-one save leaves both
            // columns as they are stored. Exec returns false on failure, so must is needed here to
            // turn that into the exception that undoes the batch.
            if (roomChat)
                must(Exec(roomRow, last.roomdate, result.unread, last.roomheadappear, last.nat,
                          std::to_string(RoomStateNumber(result.roomstate)), roomid));
            else
                must(Exec(singleRow, last.roomdate, result.unread, last.roomheadappear, roomid));
        }
        txn.commit();
    });
    // Cleared on failure as well, so entries from an earlier call cannot be taken for this one's.
    // On success there is one outcome for each record, at the same index.
    outcomes.clear();
    if (!saved)
        return false;
    outcomes.reserve(rooms.size());
    for (size_t i = 0; i < rooms.size(); ++i) {
        const Received& result = results[i];
        outcomes.push_back(result.outcome);
        // A record that was not saved is given back as it came. The others receive the unread and
        // state that belong to their own message, so within a batch the unread of one conversation
        // rises from record to record.
        if (!Saved(result.outcome))
            continue;
        rooms[i].unread = result.unread;
        rooms[i].roomstate = result.roomstate;
        if (result.roomname)
            rooms[i].roomname = *result.roomname;
    }
    return true;
}

bool CSImDB::SaveReceivedSingleChatMsgs(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes)
{
    return SaveReceived(rooms, outcomes, false);
}

bool CSImDB::SaveReceivedRoomChatMsgs(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes)
{
    return SaveReceived(rooms, outcomes, true);
}

// Made before main runs and never deleted: the connection stays open for the
// life of the process.
CSImDB* imDB = new CSImDB();
