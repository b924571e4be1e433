#pragma once

// Shared fixture of the im.db tests: a store bound to a fresh account in the
// test's own HOME, plus a second plain connection to look at the file.

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "foundation/CppSQLite3.h"
#include "foundation/PathUtil.h"
#include "store/CSImDB.h"

namespace imdbtest {

inline const std::string kAccount = "13800138000";

inline std::string accountFolder(const std::string& account = kAccount)
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + account;
}

inline std::string dbPath(const std::string& account = kAccount)
{
    return accountFolder(account) + "/db/im.db";
}

inline MsgInfo makeMsg(const std::string& roomid, const std::string& msgid, const std::string& date, int type = 0,
                       int isread = 0, int cache = 0)
{
    MsgInfo m;
    m.roomid = roomid;
    m.msgid = msgid;
    m.msgdate = date;
    m.msgtype = type;
    m.isread = isread;
    m.cache = cache;
    m.msgstate = 3;
    m.isroomchat = 0;
    m.msgdata = "body of " + msgid;
    m.fromuid = "peer";
    m.touid = "me";
    return m;
}

inline RoomInfo makeRoom(const std::string& roomid, int roomtype = 2,
                         const std::string& date = "2014-09-01T08:30:05.000Z")
{
    RoomInfo r;
    r.roomid = roomid;
    r.roomtype = roomtype;
    r.roomdate = date;
    r.roomname = "name of " + roomid;
    return r;
}

inline RoomUserInfo makeUser(const std::string& roomid, const std::string& uid, const std::string& name,
                             const std::string& pyq)
{
    RoomUserInfo u;
    u.roomid = roomid;
    u.uid = uid;
    u.jid = uid + "@im.example";
    u.name = name;
    u.pyqname = pyq;
    return u;
}

// "2014-09-01T08:30:SS.000Z" with SS = n (n < 60), or minutes beyond.
inline std::string stamp(int n)
{
    char buf[64];
    snprintf(buf, sizeof buf, "2014-09-01T%02d:%02d:%02d.000Z", n / 3600 % 24, n / 60 % 60, n % 60);
    return buf;
}

class ImDbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Init(kAccount)); }

    // A second connection to the store's file, for checks from outside.
    CppSQLite3DB& raw()
    {
        if (!rawDb.isOpen())
            rawDb.open(dbPath());
        return rawDb;
    }

    int count(const std::string& sql) { return raw().scalarInt(sql); }

    std::string text(const std::string& sql)
    {
        CppSQLite3Query q = raw().query(sql);
        return q.atEnd() ? std::string("<none>") : std::string(q.getText(0, "<null>"));
    }

    // True when the store holds no lock on the file: another connection can
    // write at once, without waiting.
    bool fileIsFree()
    {
        CppSQLite3DB other;
        other.open(dbPath());
        other.applyBusyTimeout(0);
        try {
            other.execute(
                "begin immediate; insert into LumoMsgDeal(roomid) values('probe'); "
                "delete from LumoMsgDeal where roomid='probe'; commit;");
            return true;
        } catch (...) {
            return false;
        }
    }

    CSImDB store;
    CppSQLite3DB rawDb;
};

}  // namespace imdbtest
