#include "store/CSImDB.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"

namespace {

const std::string kRoomTable = "LumoRoom";
const std::string kUserTable = "LumoRoomUser";
const std::string kMsgTable = "LumoMsgTable";
const std::string kDealTable = "LumoMsgDeal";

const std::string kRoomColumns =
    "roomid,roomname,creator,uid,name,roomtype,roomdesc,roominvite,roomsrv,roomorg,roomgrp,"
    "roomstate,iscreator,roomdate,hide,ntop,topdate,roomheadappear,unread,updatedroomname,nat";
const std::string kUserColumns =
    "roomid,jid,uid,name,affiliation,role,state,photourl,photourllocalstore,photostatus,pyqname,pyfname";
const std::string kMsgColumns =
    "roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,picturl,"
    "voiceurl,pictpath,voicepath,isroomchat,isread,msgdate,pictext,delay,sendnick,"
    "voicelen,tellpeerread,cache,filename,filestore,filehash,filetransid,fileexpires,filehostport,"
    "filesize,isecho,fileup,filedown,nat,szatlst";

const std::string kSelectRooms = "select " + kRoomColumns + " from " + kRoomTable;
const std::string kSelectMsgs = "select " + kMsgColumns + " from " + kMsgTable;
const std::string kSelectUsers = "select " + kUserColumns + " from " + kUserTable;

// Message kinds of the numbering that this store tests.
bool isPicture(int msgtype) { return msgtype == MSG_SINGLE_PICTURE || msgtype == MSG_ROOM_PICTURE; }
bool isVoice(int msgtype) { return msgtype == MSG_SINGLE_VOICE || msgtype == MSG_ROOM_VOICE; }

// ---- binding and running ----

void bindOne(CppSQLite3Statement& st, int index, const std::string& value) { st.bindText(index, value); }
void bindOne(CppSQLite3Statement& st, int index, int value) { st.bindInt(index, value); }

template <class... A>
void bindAll(CppSQLite3Statement& st, const A&... values)
{
    int index = 0;
    (bindOne(st, ++index, values), ...);
}

template <class... A>
int exec(CppSQLite3Statement& st, const A&... values)
{
    bindAll(st, values...);
    return st.execute();
}

// Runs a cached query and hands each row to `row`; the statement is reset on
// every way out so it can be reused.
template <class F, class... A>
void forEachRow(CppSQLite3Statement& st, F&& row, const A&... values)
{
    struct Reset {
        CppSQLite3Statement& st;
        ~Reset()
        {
            try {
                st.reset();
            } catch (...) {
            }
        }
    } reset{st};
    bindAll(st, values...);
    CppSQLite3Query q = st.query();
    while (!q.atEnd()) {
        row(q);
        q.next();
    }
}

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

template <class... A>
bool hasRow(CppSQLite3Statement& st, const A&... values)
{
    bool found = false;
    forEachRow(st, [&](CppSQLite3Query&) { found = true; }, values...);
    return found;
}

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

// ---- rows ----

std::uint64_t parseFileSize(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

enum class MsgRead {
    Full,     // picture bodies emptied, times as stored
    Summary,  // picture and voice bodies replaced by labels, escapes undone, times for display
    Cached,   // bodies as stored, times for display
};

void readMsgRow(CppSQLite3Query& q, MsgInfo& m, MsgRead how)
{
    m.roomid = q.getText(0);
    m.msgid = q.getText(1);
    std::string data = q.getText(2);
    m.fromjid = q.getText(3);
    m.tojid = q.getText(4);
    m.fromuid = q.getText(5);
    m.touid = q.getText(6);
    m.msgtype = q.getInt(7);
    m.msgstate = q.getInt(8);
    m.picturl = q.getText(9);
    m.voiceurl = q.getText(10);
    m.pictpath = q.getText(11);
    m.voicepath = q.getText(12);
    m.isroomchat = q.getInt(13);
    m.isread = q.getInt(14);
    std::string date = q.getText(15);
    m.pictext = q.getText(16);
    m.delay = q.getInt(17);
    m.sendnick = q.getText(18);
    m.voicelen = q.getInt(19);
    m.tellpeerread = q.getInt(20);
    m.cache = q.getInt(21);
    m.filename = q.getText(22);
    m.filestore = q.getText(23);
    m.filehash = q.getText(24);
    m.filetransid = q.getText(25);
    m.fileexpires = q.getText(26);
    m.filehostport = q.getText(27);
    m.filesize = q.getText(28);
    m.filesizevalue = parseFileSize(m.filesize);
    m.isecho = q.getInt(29) == 1;
    m.fileup = q.getInt(30);
    m.filedown = q.getInt(31);
    m.nat = q.getInt(32);
    m.szatlst = q.getText(33);

    switch (how) {
    case MsgRead::Full:
        m.msgdata = isPicture(m.msgtype) ? std::string() : data;
        m.msgdate = date;
        break;
    case MsgRead::Summary:
        if (isPicture(m.msgtype))
            m.msgdata = "[图片]";
        else if (isVoice(m.msgtype))
            m.msgdata = "[语音]";
        else
            m.msgdata = replaceAll(replaceAll(data, "&apos;", "'"), "&quot;", "\"");
        m.msgdate = CSImDB::FormatMsgDate(date);
        break;
    case MsgRead::Cached:
        m.msgdata = data;
        m.msgdate = CSImDB::FormatMsgDate(date);
        break;
    }
}

void readRoomRow(CppSQLite3Query& q, RoomInfo& r)
{
    r.roomid = q.getText(0);
    r.roomname = q.getText(1);
    r.creator = q.getText(2);
    r.uid = q.getText(3);
    r.name = q.getText(4);
    r.roomtype = q.getInt(5);
    r.roomdesc = q.getText(6);
    r.roominvite = q.getText(7);
    r.roomsrv = q.getText(8);
    r.roomorg = q.getText(9);
    r.roomgrp = q.getText(10);
    r.roomstate = q.getInt(11);
    r.iscreator = q.getInt(12);
    r.roomdate = q.getText(13);
    r.hide = q.getInt(14);
    r.ntop = q.getInt(15);
    r.topdate = q.getText(16);
    r.roomheadappear = q.getText(17);
    r.unread = q.getInt(18);
    r.updatedroomname = q.getInt(19);
    r.nat = q.getInt(20);
}

void readUserRow(CppSQLite3Query& q, RoomUserInfo& u)
{
    u.roomid = q.getText(0);
    u.jid = q.getText(1);
    u.uid = q.getText(2);
    u.name = q.getText(3);
    u.affiliation = q.getText(4);
    u.role = q.getText(5);
    u.state = q.getText(6);
    u.photourl = q.getText(7);
    u.photourllocalstore = q.getText(8);
    u.photostatus = q.getInt(9);
    u.pyqname = q.getText(10);
    u.pyfname = q.getText(11);
}

// Appends one fresh record per row.
template <class R, class F, class... A>
void appendRows(CppSQLite3Statement& st, std::list<R>& out, F&& read, const A&... values)
{
    forEachRow(
        st,
        [&](CppSQLite3Query& q) {
            R record;
            read(q, record);
            out.push_back(std::move(record));
        },
        values...);
}

void appendMsgs(CppSQLite3Statement& st, std::list<MsgInfo>& out, MsgRead how, const std::string& a, int limit,
                int offset)
{
    appendRows(st, out, [how](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, how); }, a, limit, offset);
}

int pageOffset(int pageSize, int page) { return (page - 1) * pageSize; }

// The last path component is a plain name (no separator, not "." or "..").
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "pic_12345.jpg" -> "pic_small.jpg": the thumbnail of a stored picture.
// Empty when the path has no '_' or too little after it to hold the tag.
std::string thumbnailPath(const std::string& pictpath)
{
    std::string::size_type pos = pictpath.rfind('_');
    if (pos == std::string::npos || pictpath.size() < pos + 6)
        return std::string();
    return pictpath.substr(0, pos) + "_small" + pictpath.substr(pos + 6);
}

}  // namespace

// Holds the connection lock, then one table mutex, for a whole operation.
class CSImDB::Lock {
public:
    Lock(CSImDB& store, CSMutex& table) : conn(store.connLock), tableLock(&table) {}

private:
    std::lock_guard<std::recursive_mutex> conn;
    CSMutexLock tableLock;
};

// A transaction on the shared connection, held under the connection lock from
// begin to end. Nested guards join the outermost one. The outermost guard
// commits on Commit() and rolls back when left without it, so no path leaves
// a transaction open.
class CSImDB::Txn {
public:
    explicit Txn(CSImDB& store) : store(store), guard(store.connLock)
    {
        if (store.txnDepth == 0)
            store.Prepare("begin transaction").execute();
        ++store.txnDepth;
        active = true;
    }

    void Commit()
    {
        if (!active)
            return;
        active = false;
        if (--store.txnDepth > 0)
            return;
        try {
            store.Prepare("commit transaction").execute();
        } catch (...) {
            Rollback();
            throw;
        }
    }

    ~Txn()
    {
        if (active && --store.txnDepth == 0)
            Rollback();
    }

    Txn(const Txn&) = delete;
    Txn& operator=(const Txn&) = delete;

private:
    void Rollback()
    {
        try {
            if (!store.db.autocommitMode())
                store.db.execute("rollback transaction");
        } catch (...) {
        }
    }

    CSImDB& store;
    std::lock_guard<std::recursive_mutex> guard;
    bool active = false;
};

template <class... A>
bool CSImDB::Run(CSMutex& table, const std::string& sql, const A&... values)
{
    Lock lock(*this, table);
    return guarded([&] { exec(Prepare(sql), values...); });
}

template <class... A>
bool CSImDB::Count(CSMutex& table, const std::string& sql, int* count, const A&... values)
{
    Lock lock(*this, table);
    return guarded([&] {
        int n = scalar(Prepare(sql), values...);
        if (count)
            *count = n;
    });
}

CSImDB::CSImDB()
{
    spareMutex.Create(nullptr);
    roomMutex.Create(nullptr);
    memberMutex.Create(nullptr);
    msgMutex.Create(nullptr);
}

CSImDB::~CSImDB()
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    if (opened)
        CloseConnection();
}

CppSQLite3Statement& CSImDB::Prepare(const std::string& sql)
{
    auto it = statements.find(sql);
    if (it != statements.end())
        return *it->second;
    auto statement = std::make_unique<CppSQLite3Statement>(db.makeStatement(sql));
    return *statements.emplace(sql, std::move(statement)).first->second;
}

void CSImDB::CloseConnection()
{
    statements.clear();
    txnDepth = 0;
    try {
        db.close();
    } catch (...) {
    }
}

// ======================= file, schema and upgrades =======================

bool CSImDB::GetDbFolder(std::string& out)
{
    out.clear();
    getMyDocumentsPath(out);
    bool found = !out.empty();
    out += "/Lumo/";
    out += accountId + "/db";
    return found;
}

bool CSImDB::DbFileExists(std::string id)
{
    if (id.empty())
        return false;
    std::string folder;
    if (!GetDbFolder(folder))
        return false;
    createDirectoryPath(folder);
    return fileExists(folder + "/im.db");
}

bool CSImDB::Init(std::string id)
{
    // The id names the account's folder: it must be one plain path component.
    if (!isPlainName(id))
        return false;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    accountId = id;
    std::string folder;
    if (!GetDbFolder(folder) || !createDirectoryPath(folder))
        return false;
    return CreateTables();
}

bool CSImDB::CreateTables()
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    std::string path;
    GetDbFolder(path);
    path += "/im.db";

    // A new account replaces the previous account's connection.
    CloseConnection();
    try {
        db.open(path);
        // SQLite opens lazily: read the schema now so a file that is not a
        // database fails here rather than in the first operation.
        db.hasTable(kRoomTable.c_str());
    } catch (...) {
        CloseConnection();
        return false;
    }
    opened = true;

    const int codePage = CP_UTF8_PAGE;
    return guarded([&] {
        Txn txn(*this);
        CreateRoomTable(&db, codePage);
        CreateRoomUserTable(&db, codePage);
        CreateMsgTable(&db, codePage);
        CreateMsgDealTable(&db, codePage);
        txn.Commit();
    });
}

namespace {

bool hasColumn(CppSQLite3DB& db, const std::string& table, const char* column)
{
    TableInfo info;
    if (!db.describeTable(table.c_str(), info))
        return false;
    for (const ColumnInfo& c : info.columns) {
        if (c.name == column)
            return true;
    }
    return false;
}

}  // namespace

bool CSImDB::CreateRoomTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        if (!conn->hasTable(kRoomTable.c_str())) {
            conn->execute("CREATE TABLE " + kRoomTable +
                          " (roomid VARCHAR NOT NULL,roomname VARCHAR,creator VARCHAR ,uid VARCHAR,name "
                          "VARCHAR,roomtype VARCHAR,roomdesc VARCHAR,roominvite VARCHAR,roomsrv VARCHAR,roomorg "
                          "VARCHAR,roomgrp VARCHAR,roomstate VARCHAR,iscreator VARCHAR,roomdate VARCHAR,hide "
                          "int,ntop int,topdate VARCHAR,roomheadappear VARCHAR,unread int,updatedroomname int,nat "
                          "int,primary key(roomid));");
            return;
        }
        if (!hasColumn(*conn, kRoomTable, "nat"))
            conn->execute("ALTER TABLE " + kRoomTable + " ADD COLUMN nat int;");
    });
}

bool CSImDB::CreateRoomUserTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        if (!conn->hasTable(kUserTable.c_str())) {
            conn->execute("CREATE TABLE " + kUserTable +
                          " (roomid VARCHAR NOT NULL,jid VARCHAR NOT NULL,uid VARCHAR,name VARCHAR,affiliation "
                          "VARCHAR,role VARCHAR,state VARCHAR,photourl VARCHAR,photourllocalstore "
                          "VARCHAR,photostatus int,pyqname VARCHAR,pyfname VARCHAR,primary key(roomid,jid));");
        }
    });
}

bool CSImDB::CreateMsgTable(CppSQLite3DB* conn, int)
{
    bool ok = guarded([&] {
        if (!conn->hasTable(kMsgTable.c_str())) {
            conn->execute(
                "CREATE TABLE " + kMsgTable +
                " (roomid VARCHAR,msgid VARCHAR NOT NULL ,msgdata VARCHAR,fromjid VARCHAR,tojid VARCHAR,fromuid "
                "VARCHAR,touid VARCHAR,msgtype int,msgstate int,picturl VARCHAR,voiceurl VARCHAR,pictpath "
                "VARCHAR,voicepath VARCHAR,isroomchat int,isread int,msgdate VARCHAR,pictext VARCHAR,delay "
                "int,sendnick VARCHAR,voicelen int,tellpeerread int,cache int,filename VARCHAR,filestore "
                "VARCHAR,filehash VARCHAR,filetransid VARCHAR,fileexpires VARCHAR,filehostport VARCHAR,filesize "
                "VARCHAR,szwnd VARCHAR,isecho int,fileup int,filedown int,nat int,szatlst VARCHAR,primary "
                "key(msgid));");
            return;
        }
        // A file of an earlier version: its file offers go once, before
        // LumoMsgDeal marks the purge as done.
        if (!conn->hasTable(kDealTable.c_str()))
            conn->execute("delete from " + kMsgTable + " where msgtype in(33,34,35,36,43,44);");
        if (!hasColumn(*conn, kMsgTable, "isecho")) {
            Txn txn(*this);
            conn->execute("ALTER TABLE " + kMsgTable + " ADD COLUMN isecho int;");
            conn->execute("ALTER TABLE " + kMsgTable + " ADD COLUMN fileup int;");
            conn->execute("ALTER TABLE " + kMsgTable + " ADD COLUMN filedown int;");
            conn->execute("ALTER TABLE " + kMsgTable + " ADD COLUMN nat int;");
            conn->execute("ALTER TABLE " + kMsgTable + " ADD COLUMN szatlst VARCHAR;");
            txn.Commit();
        }
    });
    // Indexes only, the tables stay as they are: history pages go by room and
    // time, unread counts by room and read flag. Without them every save and
    // every page would scan the whole message table.
    guarded([&] {
        conn->execute("CREATE INDEX IF NOT EXISTS LumoMsgTable_roomid_msgdate ON " + kMsgTable +
                      " (roomid,msgdate);");
        conn->execute("CREATE INDEX IF NOT EXISTS LumoMsgTable_roomid_isread ON " + kMsgTable +
                      " (roomid,isread);");
    });
    return ok;
}

bool CSImDB::CreateMsgDealTable(CppSQLite3DB* conn, int)
{
    return guarded([&] {
        if (!conn->hasTable(kDealTable.c_str()))
            conn->execute("CREATE TABLE " + kDealTable + " (roomid VARCHAR NOT NULL,primary key(roomid));");
    });
}

// ======================= connection helpers: LumoMsgTable =======================

bool CSImDB::InsertMsgRow(CppSQLite3DB&, int, const MsgInfo* m)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql = "insert into " + kMsgTable + "(" + kMsgColumns +
                                       ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
        CppSQLite3Statement& st = Prepare(sql);
        bindAll(st, m->roomid, m->msgid, m->msgdata, m->fromjid, m->tojid, m->fromuid, m->touid, m->msgtype,
                m->msgstate, m->picturl, m->voiceurl, m->pictpath, m->voicepath, m->isroomchat, m->isread,
                m->msgdate, m->pictext, m->delay, m->sendnick, m->voicelen, m->tellpeerread, m->cache,
                m->filename, m->filestore, m->filehash, m->filetransid, m->fileexpires, m->filehostport,
                m->filesize, m->isecho ? 1 : 0, m->fileup, m->filedown, m->nat, m->szatlst);
        st.execute();
    });
}

bool CSImDB::MsgExistsInRoom(CppSQLite3DB&, int, std::string roomid, std::string msgid, int* found)
{
    if (found)
        *found = 0;
    Lock lock(*this, roomMutex);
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
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where roomid = ? and cache<2 order by msgdate desc limit ? offset ?;";
        appendMsgs(Prepare(sql), msgs, MsgRead::Summary, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::CountUnreadShownMsgs(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable +
                                       " where roomid = ? and isread = 0 and msgtype>=0 and cache<2;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::CountShownMsgs(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql =
            "select count(*) from " + kMsgTable + " where roomid = ? and msgtype >= 0 and cache<2;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::CountRoomUnread(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql =
            "select count(*) from " + kMsgTable + " where roomid = ? and isread = 0 and cache<2;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::MarkRoomMsgsRead(CppSQLite3DB&, int, std::string roomid)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        // Rows already read are left alone (same result), so a long history is
        // not rewritten on every message the account sends.
        static const std::string sql =
            "update " + kMsgTable + " set isread = 1 where roomid = ? and (isread is null or isread<>1);";
        exec(Prepare(sql), roomid);
    });
}

bool CSImDB::SelectRoomPictMsgs(CppSQLite3DB&, int, std::string roomid, std::list<MsgInfo>& msgs)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql = "select roomid,msgid,pictpath,voicepath,picturl,voiceurl,pictext from " +
                                       kMsgTable + " where roomid = ? and (msgtype = 2 or msgtype = 5);";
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
    static const std::string sql = "delete from " + kMsgTable + " where roomid = ?;";
    return Run(msgMutex, sql, roomid);
}

// ======================= connection helpers: LumoRoom =======================

bool CSImDB::HasRoom(CppSQLite3DB&, int, std::string roomid, bool* exists)
{
    if (exists)
        *exists = false;
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = "select roomid from " + kRoomTable + " where roomid = ?;";
        bool row = hasRow(Prepare(sql), roomid);
        if (exists)
            *exists = row;
    });
}

bool CSImDB::LoadRoom(CppSQLite3DB&, int, std::string roomid, std::string* roomname, RoomInfo& room)
{
    Lock lock(*this, roomMutex);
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
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = "insert into " + kRoomTable + "(" + kRoomColumns +
                                       ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
        // roomtype, roomstate and iscreator are VARCHAR columns: written as decimal text.
        exec(Prepare(sql), r.roomid, r.roomname, r.creator, r.uid, r.name, std::to_string(r.roomtype), r.roomdesc,
             r.roominvite, r.roomsrv, r.roomorg, r.roomgrp, std::to_string(r.roomstate),
             std::to_string(r.iscreator), r.roomdate, r.hide, r.ntop, r.topdate, r.roomheadappear, r.unread,
             r.updatedroomname, r.nat);
    });
}

bool CSImDB::UpdateRoomDateUnread(CppSQLite3DB&, int, std::string roomid, std::string roomdate, int unread)
{
    static const std::string sql = "update " + kRoomTable + " set roomdate = ?,unread = ? where roomid = ?;";
    return Run(roomMutex, sql, roomdate, unread, roomid);
}

bool CSImDB::UpdateRoomNameDateUnread(CppSQLite3DB&, int, std::string roomid, std::string roomname,
                                      std::string roomdate, int unread)
{
    static const std::string sql =
            "update " + kRoomTable + " set roomname = ?,roomdate = ?,unread = ? where roomid = ?;";
    return Run(roomMutex, sql, roomname, roomdate, unread, roomid);
}

bool CSImDB::UpdateRoomHeadAppear(CppSQLite3DB&, int, std::string roomid, std::string roomheadappear)
{
    static const std::string sql = "update " + kRoomTable + " set roomheadappear = ? where roomid = ?;";
    return Run(roomMutex, sql, roomheadappear, roomid);
}

bool CSImDB::SetRoomNat(CppSQLite3DB&, int, std::string roomid, int nat)
{
    static const std::string sql = "update " + kRoomTable + " set nat = ? where roomid = ?;";
    return Run(roomMutex, sql, nat, roomid);
}

bool CSImDB::SetRoomName(CppSQLite3DB&, int, std::string roomid, const std::string& roomname)
{
    static const std::string sql = "update " + kRoomTable + " set roomname = ? where roomid = ?;";
    return Run(roomMutex, sql, roomname, roomid);
}

bool CSImDB::SetRoomState(CppSQLite3DB&, int, std::string roomid, int roomstate)
{
    static const std::string sql = "update " + kRoomTable + " set roomstate = ? where roomid = ?;";
    return Run(roomMutex, sql, std::to_string(roomstate), roomid);
}

bool CSImDB::SetRoomNameUpdated(CppSQLite3DB&, int, std::string roomid, int updatedroomname)
{
    static const std::string sql = "update " + kRoomTable + " set updatedroomname = ? where roomid = ?;";
    return Run(roomMutex, sql, updatedroomname, roomid);
}

bool CSImDB::UpdateRoomSrvState(CppSQLite3DB&, int, std::string roomid, std::string roomsrv)
{
    static const std::string sql =
            "update " + kRoomTable + " set roomsrv = ?,roomstate = ? where roomid = ?;";
    return Run(roomMutex, sql, roomsrv, std::string("2"), roomid);
}

bool CSImDB::ClearRoomUnread(CppSQLite3DB&, int, std::string roomid)
{
    static const std::string sql = "update " + kRoomTable + " set unread = 0 where roomid = ?;";
    return Run(msgMutex, sql, roomid);
}

bool CSImDB::DeleteRoomRow(CppSQLite3DB&, int, std::string roomid)
{
    static const std::string sql = "delete from " + kRoomTable + " where roomid = ?;";
    return Run(roomMutex, sql, roomid);
}

// ======================= connection helpers: LumoRoomUser =======================

namespace {

const std::string& userInsertSql()
{
    static const std::string sql =
        "insert into " + kUserTable + "(" + kUserColumns + ") values(?,?,?,?,?,?,?,?,?,?,?,?);";
    return sql;
}

void bindUser(CppSQLite3Statement& st, const RoomUserInfo& u)
{
    bindAll(st, u.roomid, u.jid, u.uid, u.name, u.affiliation, u.role, u.state, u.photourl, u.photourllocalstore,
            u.photostatus, u.pyqname, u.pyfname);
}

}  // namespace

bool CSImDB::AddRoomUsers(CppSQLite3DB&, int, std::list<RoomUserInfo>& users)
{
    Lock lock(*this, memberMutex);
    Txn txn(*this);
    CppSQLite3Statement& st = Prepare(userInsertSql());
    for (const RoomUserInfo& u : users) {
        bindUser(st, u);
        st.execute();
    }
    txn.Commit();
    return true;
}

bool CSImDB::DeleteRoomUserRows(CppSQLite3DB&, int, std::string roomid)
{
    Lock lock(*this, memberMutex);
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
    Lock lock(*this, memberMutex);
    return guarded([&] {
        static const std::string sql = kSelectUsers + " where roomid = ? order by pyqname asc;";
        appendRows(Prepare(sql), users, readUserRow, roomid);
    });
}

bool CSImDB::HasRoomUser(CppSQLite3DB&, int, std::string roomid, std::string key, int keyKind, bool* found)
{
    if (found)
        *found = false;
    Lock lock(*this, memberMutex);
    return guarded([&] {
        static const std::string byUid = "select roomid from " + kUserTable + " where roomid = ? and uid = ?;";
        static const std::string byJid = "select roomid from " + kUserTable + " where roomid = ? and jid = ?;";
        if (keyKind != 0 && keyKind != 1)
            return;
        bool row = hasRow(Prepare(keyKind == 0 ? byUid : byJid), roomid, key);
        if (found)
            *found = row;
    });
}

bool CSImDB::AddRoomUser(CppSQLite3DB&, int, RoomUserInfo& user)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        CppSQLite3Statement& st = Prepare(userInsertSql());
        bindUser(st, user);
        st.execute();
    });
}

std::string CSImDB::FormatMsgDate(std::string text)
{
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
    Lock lock(*this, msgMutex);
    return InsertMsgRow(db, CP_UTF8_PAGE, msg);
}

bool CSImDB::SelectRoomMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs, int* total)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        if (msgs)
            SelectRoomSummaryPage(db, CP_UTF8_PAGE, roomid, pageSize, page, *msgs);
        CountRoomMsgRows(db, CP_UTF8_PAGE, roomid, total);
    });
}

bool CSImDB::CountRoomMsgRows(CppSQLite3DB&, int, std::string roomid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable + " where roomid = ? and cache<2;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::CountShownRoomMsgs(const std::string& roomid, int* count)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return CountShownMsgs(db, CP_UTF8_PAGE, roomid, count);
}

bool CSImDB::SelectMsgById(const std::string& msgid, MsgInfo& msg)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql = kSelectMsgs + " where msgid = ?;";
        forEachRow(Prepare(sql), [&](CppSQLite3Query& q) { readMsgRow(q, msg, MsgRead::Full); }, msgid);
    });
}

bool CSImDB::DeleteRoomMsgs(std::string roomid)
{
    Lock lock(*this, msgMutex);
    return DeleteRoomMsgRows(db, CP_UTF8_PAGE, std::move(roomid));
}

bool CSImDB::ClearTable(std::string table, CppSQLite3DB&)
{
    // A table name cannot be a bound parameter: only the store's own tables qualify.
    if (table != kRoomTable && table != kUserTable && table != kMsgTable && table != kDealTable)
        return false;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] { Prepare("delete from " + table + ";").execute(); });
}

bool CSImDB::CountRoomMsgs(std::string roomid, int* count)
{
    return CountRoomMsgRows(db, CP_UTF8_PAGE, std::move(roomid), count);
}

bool CSImDB::SelectRoomMsgsOldestFirst(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where roomid = ? and cache=0 order by msgdate limit ? offset ?;";
        if (msgs)
            appendMsgs(Prepare(sql), *msgs, MsgRead::Full, roomid, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::CountPeerMsgs(std::string jid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable + " where fromjid = ? or tojid = ?;";
    return Count(msgMutex, sql, count, jid, jid);
}

namespace {

void appendPeerPage(CppSQLite3Statement& st, std::list<MsgInfo>& msgs, const std::string& jid, int pageSize,
                    int page)
{
    appendRows(
        st, msgs, [](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, MsgRead::Full); }, jid, jid, pageSize,
        pageOffset(pageSize, page));
}

}  // namespace

bool CSImDB::SelectPeerMsgPage(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where fromjid = ? or tojid = ? order by msgdate limit ? offset ?;";
        if (msgs)
            appendPeerPage(Prepare(sql), *msgs, jid, pageSize, page);
    });
}

bool CSImDB::SelectPeerMsgPageNewestFirst(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Lock lock(*this, msgMutex);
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
    return Run(msgMutex, sql, jid, jid);
}

bool CSImDB::SelectMsgByPictPath(std::string pictpath, MsgInfo* msg)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql = kSelectMsgs + " where pictpath = ?;";
        if (msg)
            forEachRow(Prepare(sql), [&](CppSQLite3Query& q) { readMsgRow(q, *msg, MsgRead::Full); }, pictpath);
    });
}

// ======================= message rows: state, unread counts and deletion =======================

bool CSImDB::UpdateMsgState(std::string msgid, int msgstate)
{
    static const std::string sql = "update " + kMsgTable + " set msgstate = ? where msgid = ?;";
    return Run(msgMutex, sql, msgstate, msgid);
}

bool CSImDB::UpdatePictUrl(std::string msgid, std::string picturl)
{
    static const std::string sql = "update " + kMsgTable + " set picturl = ? where msgid = ?;";
    return Run(msgMutex, sql, picturl, msgid);
}

bool CSImDB::UpdatePictPath(std::string msgid, std::string pictpath)
{
    static const std::string sql = "update " + kMsgTable + " set pictpath = ? where msgid = ?;";
    return Run(msgMutex, sql, pictpath, msgid);
}

bool CSImDB::UpdateVoicePath(std::string msgid, std::string voicepath)
{
    static const std::string sql = "update " + kMsgTable + " set voicepath = ? where msgid = ?;";
    return Run(msgMutex, sql, voicepath, msgid);
}

bool CSImDB::SetRoomRead(std::string roomid)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        Txn txn(*this);
        MarkRoomMsgsRead(db, CP_UTF8_PAGE, roomid);
        ClearRoomUnread(db, CP_UTF8_PAGE, roomid);
        txn.Commit();
    });
}

void CSImDB::ReloadRoom(const std::string& roomid, RoomInfo& room)
{
    // roomid may be room.roomid itself: copied before room is overwritten.
    const std::string id = roomid;
    RoomInfo stored;
    LoadRoom(db, CP_UTF8_PAGE, id, nullptr, stored);
    room = stored;
    if (stored.updatedroomname == 0)
        room.roomname = SetAutoRoomName(id);
}

void CSImDB::LoadNewestMsg(RoomInfo& room)
{
    std::list<MsgInfo> newest;
    SelectRoomSummaryPage(db, CP_UTF8_PAGE, room.roomid, 1, 1, newest);
    if (!newest.empty())
        room.lastmsg = newest.front();
}

bool CSImDB::MsgAlreadyStored(const RoomInfo& room, int* duplicate)
{
    int found = 0;
    const bool ok = MsgExistsInRoom(db, 0, room.roomid, room.lastmsg.msgid, &found);
    if (duplicate)
        *duplicate = found;
    return ok && found == 1;
}

std::string CSImDB::SetAutoRoomName(const std::string& roomid)
{
    std::list<RoomUserInfo> users;
    LoadRoomUsers(db, CP_UTF8_PAGE, roomid, users);
    std::string name;
    int n = 0;
    for (const RoomUserInfo& u : users) {
        if (n == 0)
            name = u.name;
        else if (!u.name.empty())
            name += "," + u.name;
        if (++n == 3)
            break;
    }
    SetRoomName(db, CP_UTF8_PAGE, roomid, name);
    return name;
}

void CSImDB::DeleteAccountFile(const std::string& path)
{
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    std::string documents;
    getMyDocumentsPath(documents);
    if (documents.empty() || !isPlainName(accountId))
        return;
    std::error_code ec;
    fs::path account = fs::weakly_canonical(fs::path(documents) / "Lumo" / accountId, ec);
    if (ec)
        return;
    fs::path target = fs::weakly_canonical(fs::path(path), ec);
    if (ec || !target.is_absolute())
        return;
    // Component-wise prefix test: the resolved file must lie below the account folder.
    auto a = account.begin();
    auto t = target.begin();
    for (; a != account.end(); ++a, ++t) {
        if (t == target.end() || *a != *t)
            return;
    }
    if (t == target.end())
        return;  // the account folder itself
    if (fs::is_regular_file(fs::symlink_status(target, ec)))
        fs::remove(target, ec);
}

bool CSImDB::DeleteRoomWithFiles(std::string roomid)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        DeleteRoomRow(db, CP_UTF8_PAGE, roomid);
        DeleteRoomUserRows(db, CP_UTF8_PAGE, roomid);
        const int pageSize = 100;
        for (int page = 1;; ++page) {
            std::list<MsgInfo> msgs;
            SelectRoomSummaryPage(db, CP_UTF8_PAGE, roomid, pageSize, page, msgs);
            for (const MsgInfo& m : msgs) {
                if (isPicture(m.msgtype)) {
                    DeleteAccountFile(m.pictpath);
                    std::string thumb = thumbnailPath(m.pictpath);
                    if (!thumb.empty() && thumb != m.pictpath)
                        DeleteAccountFile(thumb);
                } else if (isVoice(m.msgtype)) {
                    DeleteAccountFile(m.voicepath);
                }
            }
            if (static_cast<int>(msgs.size()) < pageSize)
                break;
        }
        DeleteRoomMsgRows(db, CP_UTF8_PAGE, roomid);
    });
}

bool CSImDB::SaveOwnMsg(MsgInfo* msg)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        InsertMsgRow(db, 0, msg);
        MarkRoomMsgsRead(db, 0, msg->roomid);
    });
}

bool CSImDB::DeleteMsg(std::string msgid)
{
    static const std::string sql = "delete from " + kMsgTable + " where msgid = ?;";
    return Run(msgMutex, sql, msgid);
}

bool CSImDB::CountRoomUndelayedUnread(std::string roomid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable +
                                       " where roomid = ? and isread = 0 and delay = 0 and cache<2;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::CountPeerUndelayedUnread(std::string fromjid, int* count)
{
    static const std::string sql = "select count(*) from " + kMsgTable +
                                       " where fromjid = ? and isread = 0 and delay = 0 and cache<2;";
    return Count(msgMutex, sql, count, fromjid);
}

bool CSImDB::CountRoomDelayedUnread(std::string roomid, int* count)
{
    static const std::string sql =
            "select count(*) from " + kMsgTable + " where roomid = ? and isread = 0 and delay = 1;";
    return Count(msgMutex, sql, count, roomid);
}

bool CSImDB::DeleteRoomPeerMsgs(std::string roomid, std::string uid)
{
    static const std::string sql =
            "delete from " + kMsgTable + " where roomid = ? and ( fromuid = ? or touid = ?);";
    return Run(msgMutex, sql, roomid, uid, uid);
}

bool CSImDB::SelectDelayedMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs)
{
    Lock lock(*this, msgMutex);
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
    return Run(msgMutex, sql, roomid, msgid);
}

bool CSImDB::SaveSingleChatMsgBatch(int codePage, std::list<MsgInfo>& msgs, RoomInfo& room)
{
    if (msgs.empty())
        return true;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        const std::string roomid = msgs.back().roomid;
        Txn txn(*this);
        for (const MsgInfo& m : msgs)
            InsertMsgRow(db, codePage, &m);
        CountUnreadShownMsgs(db, codePage, roomid, &room.unread);
        bool exists = false;
        HasRoom(db, codePage, roomid, &exists);
        if (exists) {
            UpdateRoomDateUnread(db, codePage, roomid, room.roomdate, room.unread);
            UpdateRoomHeadAppear(db, codePage, roomid, room.roomheadappear);
        } else {
            AddRoom(db, codePage, room);
            SetRoomState(db, codePage, roomid, 2);
        }
        txn.Commit();
    });
}

bool CSImDB::SaveRoomChatMsgBatch(int codePage, std::list<MsgInfo>& msgs, int* outcome, RoomInfo& room)
{
    if (msgs.empty())
        return true;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        const MsgInfo& last = msgs.back();
        const std::string roomid = last.roomid;
        Txn txn(*this);
        for (const MsgInfo& m : msgs)
            InsertMsgRow(db, codePage, &m);
        int count = 0;
        CountUnreadShownMsgs(db, codePage, roomid, &count);
        room.unread = count;
        bool exists = false;
        HasRoom(db, codePage, roomid, &exists);
        if (!exists) {
            room.roomstate = 3;
            AddRoom(db, codePage, room);
            if (outcome)
                *outcome = -1;
        } else {
            UpdateRoomDateUnread(db, codePage, roomid, last.msgdate, count);
            UpdateRoomHeadAppear(db, codePage, roomid, room.roomheadappear);
            RoomInfo stored;
            std::string storedName;
            LoadRoom(db, codePage, roomid, &storedName, stored);
            room.roomname = storedName;
            if (stored.roomstate == 3 || stored.roomstate == 9 || stored.roomstate == 6) {
                room.roomstate = stored.roomstate;
            } else {
                bool member = false;
                HasRoomUser(db, codePage, roomid, last.fromuid, 0, &member);
                if (member) {
                    SetRoomState(db, codePage, roomid, 2);
                    room.roomstate = 2;
                    if (outcome)
                        *outcome = 1;
                } else {
                    AddRoomUser(db, codePage, room.member);
                    SetRoomState(db, codePage, roomid, 9);
                    room.roomstate = 9;
                    if (outcome)
                        *outcome = -2;
                }
            }
        }
        txn.Commit();
    });
}

// ======================= conversation rows =======================

bool CSImDB::UpdateRoomState(std::string roomid, int roomstate)
{
    Lock lock(*this, roomMutex);
    return SetRoomState(db, CP_UTF8_PAGE, std::move(roomid), roomstate);
}

bool CSImDB::UpdateRoom(std::string, RoomInfo r)
{
    Lock lock(*this, roomMutex);
    return guarded([&] {
        // Both the new key and the row chosen are the record's own roomid.
        static const std::string sql = "update " + kRoomTable +
                                       " set roomid = ?,roomname = ?,creator = ?,uid = ?,name = ?,roomtype = "
                                       "?,roomdesc = ?,roominvite = ?,roomsrv = ?,roomorg = ?,roomgrp = "
                                       "?,roomstate = ?,iscreator = ?,roomdate = ? where roomid = ?;";
        exec(Prepare(sql), r.roomid, r.roomname, r.creator, r.uid, r.name, std::to_string(r.roomtype), r.roomdesc,
             r.roominvite, r.roomsrv, r.roomorg, r.roomgrp, std::to_string(r.roomstate),
             std::to_string(r.iscreator), r.roomdate, r.roomid);
    });
}

bool CSImDB::UpdateRoomName(std::string roomid, std::string roomname)
{
    Lock lock(*this, roomMutex);
    return SetRoomName(db, CP_UTF8_PAGE, std::move(roomid), roomname);
}

bool CSImDB::SetRoomTop(std::string roomid, int top, std::string topdate)
{
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = "update " + kRoomTable + " set ntop = ?,topdate = ? where roomid = ?;";
        if (top != 0)
            exec(Prepare(sql), 1, topdate, roomid);
        else
            exec(Prepare(sql), 0, std::string(), roomid);
    });
}

bool CSImDB::DeleteRoomAll(std::string roomid, std::list<MsgInfo>& pictures)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        SelectRoomPictMsgs(db, CP_UTF8_PAGE, roomid, pictures);
        DeleteRoomRow(db, CP_UTF8_PAGE, roomid);
        DeleteRoomUsers(db, CP_UTF8_PAGE, roomid);
        DeleteRoomMsgRows(db, CP_UTF8_PAGE, roomid);
    });
}

bool CSImDB::InsertRoomWithUsers(RoomInfo& room, std::list<RoomUserInfo>& users)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        AddRoom(db, CP_UTF8_PAGE, room);
        AddRoomUsers(db, CP_UTF8_PAGE, users);
    });
}

bool CSImDB::InsertRoom(RoomInfo room)
{
    Lock lock(*this, roomMutex);
    return AddRoom(db, CP_UTF8_PAGE, room);
}

bool CSImDB::SelectRoom(std::string roomid, RoomInfo& room)
{
    Lock lock(*this, roomMutex);
    return LoadRoom(db, CP_UTF8_PAGE, std::move(roomid), nullptr, room);
}

bool CSImDB::RoomExists(std::string roomid, bool* exists)
{
    return HasRoom(db, CP_UTF8_PAGE, std::move(roomid), exists);
}

bool CSImDB::SelectActiveRooms(std::list<RoomInfo>& rooms, std::string defaultHead)
{
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " where roomstate = 2 or roomstate = 1;";
        appendRows(Prepare(sql), rooms, [&](CppSQLite3Query& q, RoomInfo& r) {
            readRoomRow(q, r);
            if (r.roomheadappear.empty() && r.roomtype == ROOMTYPE_GROUP)
                r.roomheadappear = defaultHead;
        });
    });
}

bool CSImDB::SelectRoomsByHide(std::list<RoomInfo>& rooms, int hide)
{
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " where hide = ?;";
        appendRows(Prepare(sql), rooms, readRoomRow, hide);
    });
}

bool CSImDB::SelectRecentRooms(std::list<RoomInfo>& rooms, int pageSize, int page)
{
    Lock lock(*this, roomMutex);
    return guarded([&] {
        static const std::string sql = kSelectRooms + " order by roomdate desc limit ? offset ?;";
        appendRows(Prepare(sql), rooms, readRoomRow, pageSize, pageOffset(pageSize, page));
    });
}

bool CSImDB::DeleteRoom(std::string roomid)
{
    Lock lock(*this, roomMutex);
    return DeleteRoomRow(db, CP_UTF8_PAGE, std::move(roomid));
}

bool CSImDB::UpdateRoomSrv(std::string roomid, std::string roomsrv)
{
    static const std::string sql = "update " + kRoomTable + " set roomsrv = ? where roomid = ?;";
    return Run(roomMutex, sql, roomsrv, roomid);
}

bool CSImDB::UpdateRoomNameDateSrv(std::string roomid, std::string roomname, std::string roomdate,
                                   std::string roomsrv)
{
    static const std::string sql =
            "update " + kRoomTable + " set roomname = ?,roomdate = ?, roomsrv = ? where roomid = ?;";
    return Run(roomMutex, sql, roomname, roomdate, roomsrv, roomid);
}

bool CSImDB::UpdateRoomDate(std::string roomid, std::string roomdate)
{
    static const std::string sql = "update " + kRoomTable + " set roomdate = ? where roomid = ?;";
    return Run(roomMutex, sql, roomdate, roomid);
}

bool CSImDB::SetRoomHide(std::string roomid, int hide)
{
    static const std::string sql = "update " + kRoomTable + " set hide = ? where roomid = ?;";
    return Run(roomMutex, sql, hide, roomid);
}

bool CSImDB::AddOrTouchRoom(RoomInfo& room, int* outcome)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        bool exists = false;
        HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists);
        if (!exists) {
            AddRoom(db, CP_UTF8_PAGE, room);
            if (outcome)
                *outcome = 2;
        } else {
            UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, 0);
            if (outcome)
                *outcome = 1;
        }
    });
}

bool CSImDB::AddOrRefreshRoom(std::string roomid, std::string roomname, RoomInfo& room)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        bool exists = false;
        HasRoom(db, CP_UTF8_PAGE, roomid, &exists);
        CountUnreadShownMsgs(db, CP_UTF8_PAGE, roomid, &room.unread);
        if (exists) {
            UpdateRoomDateUnread(db, CP_UTF8_PAGE, roomid, room.roomdate, room.unread);
            RoomInfo stored;
            std::string storedName;
            LoadRoom(db, CP_UTF8_PAGE, roomid, &storedName, stored);
            if (storedName.empty())
                SetRoomName(db, CP_UTF8_PAGE, roomid, roomname);
        } else {
            AddRoom(db, CP_UTF8_PAGE, room);
        }
    });
}

// ======================= incoming room traffic =======================

bool CSImDB::MergeRoom(RoomInfo& room)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        RoomInfo stored;
        LoadRoom(db, CP_UTF8_PAGE, room.roomid, nullptr, stored);
        if (stored.roomid == room.roomid && stored.roomstate == 1) {
            UpdateRoomSrvState(db, CP_UTF8_PAGE, room.roomid, room.roomsrv);
        } else if (stored.roomid.empty()) {
            AddRoom(db, CP_UTF8_PAGE, room);
        } else if (!room.roomname.empty() &&
                   (stored.roomstate == 3 || stored.roomstate == 6 || stored.roomstate == 9)) {
            SetRoomName(db, CP_UTF8_PAGE, room.roomid, room.roomname);
            room.updatedroomname = 1;
            SetRoomNameUpdated(db, CP_UTF8_PAGE, room.roomid, 1);
        }
    });
}

bool CSImDB::SaveMsgToRoom(RoomInfo& room, MsgInfo& msg)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        int found = 0;
        if (MsgExistsInRoom(db, CP_UTF8_PAGE, room.roomid, room.lastmsg.msgid, &found) && found == 1)
            return;
        Txn txn(*this);
        if (msg.msgtype != MSG_BULLETIN_FILE_SENT)
            InsertMsgRow(db, CP_UTF8_PAGE, &msg);
        RefreshRoomUnread(room);
        txn.Commit();
    });
}

bool CSImDB::RefreshRoomUnread(RoomInfo& room)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        Txn txn(*this);
        bool exists = false;
        HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists);
        CountRoomUnread(db, CP_UTF8_PAGE, room.roomid, &room.unread);
        if (exists)
            UpdateRoomNameDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomname, room.roomdate, room.unread);
        else
            AddRoom(db, CP_UTF8_PAGE, room);
        txn.Commit();
    });
}

bool CSImDB::RenameRoom(std::string roomid, std::string name)
{
    static const std::string sql =
            "update " + kRoomTable + " set roomname = ?,updatedroomname=1 where roomid = ?;";
    return Run(roomMutex, sql, name, roomid);
}

bool CSImDB::SelectCachedMsgs(std::string roomid, std::list<MsgInfo>& msgs)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string sql =
            kSelectMsgs + " where roomid = ? and cache>0 and msgstate = ? order by msgdate;";
        appendRows(
            Prepare(sql), msgs, [](CppSQLite3Query& q, MsgInfo& m) { readMsgRow(q, m, MsgRead::Cached); },
            roomid, 0);
    });
}

// ======================= chat saves, room pages and read receipts =======================

bool CSImDB::SaveSingleChatMsg(RoomInfo& room, RoomUserInfo& member, int*, int*, int mode, int* duplicate)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        if (mode != 5 && MsgAlreadyStored(room, duplicate))
            return;
        Txn txn(*this);
        if (room.lastmsg.msgtype != MSG_SINGLE_FILE_SENT)
            InsertMsgRow(db, 0, &room.lastmsg);
        int count = 0;
        if (mode == 5) {
            MarkRoomMsgsRead(db, 0, room.roomid);
            room.unread = 0;
        } else {
            CountUnreadShownMsgs(db, 0, room.roomid, &count);
            room.unread = count;
        }
        bool exists = false;
        if (HasRoom(db, 0, room.roomid, &exists)) {
            if (exists) {
                UpdateRoomDateUnread(db, 0, room.roomid, room.roomdate, count);
                UpdateRoomHeadAppear(db, 0, room.roomid, room.roomheadappear);
            } else {
                AddRoom(db, 0, room);
                SetRoomState(db, 0, room.roomid, 2);
            }
        }
        if (room.roomtype != ROOMTYPE_SINGLE) {
            bool found = false;
            if (HasRoomUser(db, 0, room.roomid, member.uid, 0, &found) && !found)
                AddRoomUser(db, 0, room.member);
        }
        txn.Commit();
    });
}

bool CSImDB::SaveRoomChatMsg(RoomInfo& room, int* result, int* duplicate)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        if (MsgAlreadyStored(room, duplicate))
            return;

        // The message and the room row change together: one transaction.
        Txn txn(*this);
        InsertMsgRow(db, 0, &room.lastmsg);
        int count = 0;
        CountUnreadShownMsgs(db, 0, room.roomid, &count);

        bool exists = false;
        if (!HasRoom(db, 0, room.roomid, &exists)) {
            txn.Commit();
            return;
        }
        int outcome = 0;
        if (exists) {
            UpdateRoomDateUnread(db, 0, room.roomid, room.roomdate, count);
            UpdateRoomHeadAppear(db, 0, room.roomid, room.roomheadappear);
            RoomInfo scratch;
            std::string storedName;
            LoadRoom(db, 0, room.roomid, &storedName, scratch);
            SetRoomNat(db, 0, room.roomid, room.nat);
            room.unread = count;
            room.roomname = storedName;
            bool member = false;
            if (!HasRoomUser(db, 0, room.roomid, room.member.uid, 0, &member)) {
                txn.Commit();
                return;
            }
            if (member) {
                SetRoomState(db, 0, room.roomid, 2);
                room.roomstate = 2;
                outcome = 1;
            } else {
                SetRoomState(db, 0, room.roomid, 9);
                room.roomstate = 9;
                outcome = -2;
            }
        } else {
            room.roomstate = 3;
            AddRoom(db, 0, room);
            outcome = -1;
        }
        txn.Commit();
        // Written last, so a failure leaves the caller's value.
        if (result)
            *result = outcome;
    });
}

bool CSImDB::SelectAllRooms(CppSQLite3DB&, int, std::list<RoomInfo>& rooms)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        static const std::string sql = kSelectRooms + ";";
        appendRows(Prepare(sql), rooms, readRoomRow);
    });
}

bool CSImDB::SelectRoomsWithLastMsg(std::list<RoomInfo>& rooms)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        SelectAllRooms(db, CP_UTF8_PAGE, rooms);
        for (RoomInfo& room : rooms)
            LoadNewestMsg(room);
    });
}

bool CSImDB::SelectRoomPage(std::list<RoomInfo>* rooms, int roomtype, int pageSize, int page,
                            const std::string& since)
{
    Lock lock(*this, roomMutex);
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
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string one = "update " + kMsgTable + " set msgstate = ? where msgid = ?;";
        static const std::string earlier = "update " + kMsgTable +
                                           " set msgstate = ?,tellpeerread = 1 where roomid = ? and touid = ? "
                                           "and msgdate<?;";
        Txn txn(*this);
        exec(Prepare(one), 1, receipt->msgid);
        exec(Prepare(earlier), 1, receipt->roomid, receipt->fromuid, receipt->msgdate);
        txn.Commit();
    });
}

bool CSImDB::HasUnreportedMsgs(const std::string& peer, std::string& newestMsgid, bool* found)
{
    if (found)
        *found = false;
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string count = "select count(*) from " + kMsgTable +
                                         " where roomid = ? and fromuid = ? and tellpeerread=0;";
        static const std::string newest = "select msgid from " + kMsgTable +
                                          " where roomid = ? and fromuid = ? order by msgdate desc limit 2 "
                                          "offset 0;";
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
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string dateOf = "select msgdate from " + kMsgTable + " where roomid = ? and msgid = ?;";
        static const std::string before = "update " + kMsgTable +
                                          " set tellpeerread = 1 where roomid = ? and fromuid = ? and msgdate<?;";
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
    Lock lock(*this, memberMutex);
    return SetRoomNat(db, CP_UTF8_PAGE, roomid, nat);
}

bool CSImDB::UpdateFileState(const std::string& roomid, const std::string& msgid, const std::string& filestore,
                             int mode, int value)
{
    Lock lock(*this, msgMutex);
    return guarded([&] {
        static const std::string up =
            "update " + kMsgTable + " set fileup = ? where roomid = ? and msgid = ?;";
        static const std::string down =
            "update " + kMsgTable + " set filedown = ?,filestore = ? where roomid = ? and msgid = ?;";
        if (mode == 1)
            exec(Prepare(up), value, roomid, msgid);
        else if (mode == 2)
            exec(Prepare(down), value, filestore, roomid, msgid);
    });
}

bool CSImDB::CountActiveRooms(int* count)
{
    return CountActiveRoomRows(db, CP_UTF8_PAGE, count);
}

bool CSImDB::CountActiveRoomRows(CppSQLite3DB&, int, int* count)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        static const std::string sql = "select count(*) from " + kRoomTable + " where roomstate = 2;";
        int n = scalar(Prepare(sql));
        if (count)
            *count = n;
    });
}

bool CSImDB::SaveMsgAndRefreshRoom(RoomInfo& room)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        InsertMsgRow(db, 0, &room.lastmsg);
        CountUnreadShownMsgs(db, 0, room.roomid, &room.unread);
        UpdateRoomDateUnread(db, 0, room.roomid, room.roomdate, room.unread);
    });
}

// ======================= room members =======================

bool CSImDB::SyncRoomUsers(RoomUserList& list, RoomInfo& room, int* msgCount, int* unreadCount,
                           int* storedNameUsed)
{
    const std::string proposed = room.roomname;
    int zero = 0;
    int& msgs = msgCount ? *msgCount : zero;
    int& unread = unreadCount ? *unreadCount : zero;
    int& usedStored = storedNameUsed ? *storedNameUsed : zero;
    msgs = unread = usedStored = 0;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        {
            // Old rows are replaced only when the whole new list is stored.
            Txn txn(*this);
            DeleteRoomUserRows(db, CP_UTF8_PAGE, list.roomid);
            AddRoomUsers(db, CP_UTF8_PAGE, list.members);
            txn.Commit();
        }
        std::string storedName;
        LoadRoom(db, CP_UTF8_PAGE, room.roomid, &storedName, room);
        if (room.updatedroomname != 1) {
            if (storedName.empty()) {
                usedStored = 0;
                SetRoomName(db, CP_UTF8_PAGE, room.roomid, proposed);
                room.roomname = proposed;
            } else {
                room.roomname = storedName;
                usedStored = 1;
            }
        }
        CountShownMsgs(db, CP_UTF8_PAGE, room.roomid, &msgs);
        CountUnreadShownMsgs(db, CP_UTF8_PAGE, room.roomid, &unread);
        SetRoomState(db, CP_UTF8_PAGE, room.roomid, 2);
        if (unread > 0) {
            LoadNewestMsg(room);
        }
    });
}

bool CSImDB::SelectRoomUsers(std::string roomid, std::list<RoomUserInfo>& users)
{
    return LoadRoomUsers(db, CP_UTF8_PAGE, std::move(roomid), users);
}

bool CSImDB::DeleteRoomUser(std::string roomid, std::string key, int keyKind)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        static const std::string byUid = "delete from " + kUserTable + " where roomid = ? and uid = ?;";
        static const std::string byJid = "delete from " + kUserTable + " where roomid = ? and jid = ?;";
        if (keyKind == 0)
            exec(Prepare(byUid), roomid, key);
        else if (keyKind == 1)
            exec(Prepare(byJid), roomid, key);
    });
}

bool CSImDB::SaveUserEntered(RoomInfo& room, int* msgCount, int* unreadCount, int* status)
{
    return SaveEntry(room, msgCount, unreadCount, status, false);
}

bool CSImDB::SaveUserEnteredOrAddRoom(RoomInfo& room, int* msgCount, int* unreadCount, int* status)
{
    return SaveEntry(room, msgCount, unreadCount, status, true);
}

bool CSImDB::SaveEntry(RoomInfo& room, int* msgCount, int* unreadCount, int* status, bool mayAddRoom)
{
    int zero = 0;
    int& msgs = msgCount ? *msgCount : zero;
    int& unread = unreadCount ? *unreadCount : zero;
    int& result = status ? *status : zero;
    msgs = unread = result = 0;
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        Txn txn(*this);
        InsertMsgRow(db, CP_UTF8_PAGE, &room.lastmsg);
        CountUnreadShownMsgs(db, CP_UTF8_PAGE, room.roomid, &unread);
        bool exists = false;
        if (!HasRoom(db, CP_UTF8_PAGE, room.roomid, &exists)) {
            // The look-up itself failed: status stays 0.
        } else if (mayAddRoom && !exists) {
            // A room first seen through an entry: stored with its own unread, no member row.
            room.roomstate = 6;
            AddRoom(db, CP_UTF8_PAGE, room);
            result = -1;
        } else if (mayAddRoom) {
            UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, unread);
            AddRoomUser(db, CP_UTF8_PAGE, room.member);
            SetRoomState(db, CP_UTF8_PAGE, room.roomid, 6);
        } else if (!exists) {
            result = -1;
        } else {
            UpdateRoomDateUnread(db, CP_UTF8_PAGE, room.roomid, room.roomdate, unread);
            AddRoomUser(db, CP_UTF8_PAGE, room.member);
            CountShownMsgs(db, CP_UTF8_PAGE, room.roomid, &msgs);
            SetRoomState(db, CP_UTF8_PAGE, room.roomid, 2);
            // The record becomes the stored row, renamed unless a user named it.
            ReloadRoom(room.roomid, room);
        }
        txn.Commit();
    });
}

bool CSImDB::RefreshRoomName(std::string roomid, RoomInfo& room)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        ReloadRoom(roomid, room);
    });
}

bool CSImDB::InsertRoomUser(RoomUserInfo user)
{
    return AddRoomUser(db, CP_UTF8_PAGE, user);
}

bool CSImDB::InsertRoomUsers(RoomUserList list)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        CppSQLite3Statement& st = Prepare(userInsertSql());
        for (const RoomUserInfo& u : list.members) {
            bindUser(st, u);
            st.execute();
        }
    });
}

bool CSImDB::SelectRoomUser(std::string roomid, std::string key, int keyKind, RoomUserInfo& user)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        static const std::string byUid = kSelectUsers + " where roomid = ? and uid = ?;";
        static const std::string byJid = kSelectUsers + " where roomid = ? and jid = ?;";
        if (keyKind != 0 && keyKind != 1)
            return;
        forEachRow(Prepare(keyKind == 0 ? byUid : byJid), [&](CppSQLite3Query& q) { readUserRow(q, user); },
                   roomid, key);
    });
}

bool CSImDB::LoadRoomUserByUid(CppSQLite3DB&, int, std::string roomid, std::string uid, RoomUserInfo& user)
{
    return SelectRoomUser(std::move(roomid), std::move(uid), 0, user);
}

namespace {

// "update LumoRoomUser set <column> = ? where roomid = ? and uid|jid = ?;"
std::string userUpdateSql(const char* column, int keyKind)
{
    return "update " + kUserTable + " set " + column + " = ? where roomid = ? and " +
           (keyKind == 0 ? "uid" : "jid") + " = ?;";
}

}  // namespace

bool CSImDB::UpdateRoomUserName(std::string roomid, std::string key, std::string name, int keyKind)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql("name", keyKind)), name, roomid, key);
    });
}

bool CSImDB::UpdateRoomUserState(std::string roomid, std::string key, int keyKind, int state)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql("state", keyKind)), std::to_string(state), roomid, key);
    });
}

bool CSImDB::UpdateRoomUserAffiliation(std::string roomid, std::string key, int keyKind, std::string affiliation)
{
    Lock lock(*this, memberMutex);
    return guarded([&] {
        if (keyKind == 0 || keyKind == 1)
            exec(Prepare(userUpdateSql("affiliation", keyKind)), affiliation, roomid, key);
    });
}

bool CSImDB::ClearRoomUsers(std::string roomid)
{
    Lock lock(*this, memberMutex);
    return guarded([&] { DeleteRoomUserRows(db, CP_UTF8_PAGE, roomid); });
}

bool CSImDB::SaveRoomStateAndUser(RoomInfo& room, int flag)
{
    std::lock_guard<std::recursive_mutex> guard(connLock);
    return guarded([&] {
        SetRoomState(db, CP_UTF8_PAGE, room.roomid, flag == 0 ? 7 : 0);
        AddRoomUser(db, CP_UTF8_PAGE, room.member);
    });
}

// Made before main runs and never deleted: the connection stays open for the
// life of the process.
CSImDB* imDB = new CSImDB();
