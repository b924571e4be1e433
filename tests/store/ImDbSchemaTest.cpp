// im.db: where the file lives, the four tables, the upgrade of older files.

#include <filesystem>
#include <fstream>
#include <memory>

#include "ImDbFixture.h"

using namespace imdbtest;

namespace {

// Returns the CREATE statement that SQLite keeps in sqlite_master. That text preserves the column
// order, the types and the spacing inside the parentheses, so comparing it pins the whole
// definition. A missing table has no row there and gives an empty string, which makes the caller's
// comparison fail instead of reading past the end of the result.
std::string tableSql(CppSQLite3DB& db, const std::string& table)
{
    CppSQLite3Query q = db.query("select sql from sqlite_master where type='table' and name='" + table + "';");
    return q.atEnd() ? std::string() : std::string(q.getText(0));
}

std::vector<std::string> columnNames(CppSQLite3DB& db, const std::string& table)
{
    std::vector<std::string> names;
    CppSQLite3Query q = db.query("pragma table_info(" + table + ");");
    for (; !q.atEnd(); q.next())
        names.push_back(q.getText(1));
    return names;
}

}  // namespace

TEST(ImDbSchema, FreshAccountGetsItsTablesInTheAccountFolder)
{
    CSImDB store;
    // Without this check, a file left over from another run could satisfy the existence check
    // after Init.
    ASSERT_FALSE(std::filesystem::exists(dbPath()));
    ASSERT_TRUE(store.Init(kAccount));
    ASSERT_TRUE(std::filesystem::exists(dbPath()));

    std::string folder;
    EXPECT_TRUE(store.GetDbFolder(folder));
    EXPECT_EQ(accountFolder() + "/db", folder);

    // A second connection reads the file itself, so the expectations rest on what Init has written
    // to disk and not on what the store reports.
    CppSQLite3DB db;
    db.open(dbPath());
    // The match is exact: even a changed space or a reordered column in the store's CREATE text
    // fails here. A deliberate schema change has to be repeated in this literal, and for older
    // files also in the upgrade expectations below.
    EXPECT_EQ(
        "CREATE TABLE LumoRoom (roomid VARCHAR NOT NULL,roomname VARCHAR,creator VARCHAR ,uid VARCHAR,name "
        "VARCHAR,roomtype VARCHAR,roomdesc VARCHAR,roominvite VARCHAR,roomsrv VARCHAR,roomorg "
        "VARCHAR,roomgrp VARCHAR,roomstate VARCHAR,iscreator VARCHAR,roomdate VARCHAR,hide int,ntop "
        "int,topdate VARCHAR,roomheadappear VARCHAR,unread int,updatedroomname int,nat int,primary "
        "key(roomid))",
        tableSql(db, "LumoRoom"));
    EXPECT_EQ(
        "CREATE TABLE LumoRoomUser (roomid VARCHAR NOT NULL,jid VARCHAR NOT NULL,uid VARCHAR,name "
        "VARCHAR,affiliation VARCHAR,role VARCHAR,state VARCHAR,photourl VARCHAR,photourllocalstore "
        "VARCHAR,photostatus int,pyqname VARCHAR,pyfname VARCHAR,primary key(roomid,jid))",
        tableSql(db, "LumoRoomUser"));
    EXPECT_EQ(
        "CREATE TABLE LumoMsgTable (roomid VARCHAR,msgid VARCHAR NOT NULL ,msgdata VARCHAR,fromjid "
        "VARCHAR,tojid VARCHAR,fromuid VARCHAR,touid VARCHAR,msgtype int,msgstate int,picturl "
        "VARCHAR,voiceurl VARCHAR,pictpath VARCHAR,voicepath VARCHAR,isroomchat int,isread int,msgdate "
        "VARCHAR,pictext VARCHAR,delay int,sendnick VARCHAR,voicelen int,tellpeerread int,cache "
        "int,filename VARCHAR,filestore VARCHAR,filehash VARCHAR,filetransid VARCHAR,fileexpires "
        "VARCHAR,filehostport VARCHAR,filesize VARCHAR,szwnd VARCHAR,isecho int,fileup int,filedown "
        "int,nat int,szatlst VARCHAR,primary key(msgid))",
        tableSql(db, "LumoMsgTable"));
    EXPECT_EQ("CREATE TABLE LumoMsgDeal (roomid VARCHAR NOT NULL,primary key(roomid))", tableSql(db, "LumoMsgDeal"));
    EXPECT_EQ(
        "CREATE TABLE LumoRoomMsgCount (roomid VARCHAR NOT NULL,shown int NOT NULL,unread int NOT NULL,primary "
        "key(roomid))",
        tableSql(db, "LumoRoomMsgCount"));
    EXPECT_EQ(
        "CREATE TABLE LumoMsgFile (path VARCHAR NOT NULL,url VARCHAR,fromuid VARCHAR,msgid VARCHAR,roomid "
        "VARCHAR,msgtype int,state int,primary key(path))",
        tableSql(db, "LumoMsgFile"));
    // Catches a table that none of the comparisons above name. The indexes SQLite makes for the
    // primary keys have type 'index', and triggers have type 'trigger', so neither adds to the
    // six.
    EXPECT_EQ(6, db.scalarInt("select count(*) from sqlite_master where type='table';"));
}

TEST(ImDbSchema, InitRefusesIdsThatAreNotOneFolderName)
{
    CSImDB store;
    // A valid account is opened first so that each refused id has a previous state it could
    // damage.
    ASSERT_TRUE(store.Init(kAccount));
    // Covers the empty id, the two relative directory names, ids containing a separator and an
    // absolute path.
    for (const char* id : {"", ".", "..", "../x", "a/b", "/tmp"}) {
        EXPECT_FALSE(store.Init(id)) << id;
        // A fresh string for each id, so a folder read in an earlier round cannot make this round
        // pass.
        std::string folder;
        store.GetDbFolder(folder);
        EXPECT_EQ(accountFolder() + "/db", folder) << "previous account kept after " << id;
    }
    // Had ".." been accepted, its db folder would have appeared here, outside the account's own
    // folder.
    EXPECT_FALSE(std::filesystem::exists(accountFolder("..") + "/db"));
}

TEST(ImDbSchema, InitFailsWhenTheFileCannotBeOpened)
{
    // A file that is not a database where im.db should be.
    std::filesystem::create_directories(accountFolder() + "/db");
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before Init runs. The file must not be empty, because SQLite takes an empty file for a
    // new database.
    std::ofstream(dbPath()) << "this is not an SQLite database, just some text that is long enough to matter";
    CSImDB store;
    EXPECT_FALSE(store.Init(kAccount));
    MsgInfo m = makeMsg("peer", "m1", stamp(1));
    // After a failed Init the store must refuse work just as one that was never initialised does.
    EXPECT_FALSE(store.InsertMsg(&m));
}

TEST(ImDbSchema, OperationsBeforeInitFailWithoutTouchingFiles)
{
    CSImDB store;
    MsgInfo m = makeMsg("peer", "m1", stamp(1));
    EXPECT_FALSE(store.InsertMsg(&m));
    EXPECT_FALSE(store.UpdateMsgState("m1", 1));
    std::list<RoomInfo> rooms;
    EXPECT_FALSE(store.SelectRoomPage(&rooms, 0, 20, 1, ""));
    RoomInfo room = makeRoom("peer");
    room.lastmsg = m;
    ReceivedSave outcome = ReceivedSave::Duplicate;
    EXPECT_FALSE(store.SaveSingleChatMsg(room, &outcome));
    // Neither constructing the store nor the refused calls may create the account folder.
    EXPECT_FALSE(std::filesystem::exists(accountFolder()));
}

TEST(ImDbSchema, SecondInitMovesTheStoreToTheNewAccount)
{
    CSImDB store;
    ASSERT_TRUE(store.Init("13900000001"));
    MsgInfo m = makeMsg("peer", "first", stamp(1));
    ASSERT_TRUE(store.InsertMsg(&m));
    ASSERT_TRUE(store.Init("13900000002"));
    MsgInfo read;
    // A lookup that finds no row still returns true. Only the empty msgid shows that the message
    // of the first account is not visible in the second.
    ASSERT_TRUE(store.SelectMsgById("first", read));
    EXPECT_TRUE(read.msgid.empty());
    m.msgid = "second";
    ASSERT_TRUE(store.InsertMsg(&m));

    // Both files are checked directly: the first still holds just its own row, so the later insert
    // did not land there, and the second holds the new one.
    CppSQLite3DB first;
    first.open(dbPath("13900000001"));
    EXPECT_EQ(1, first.scalarInt("select count(*) from LumoMsgTable;"));
    CppSQLite3DB second;
    second.open(dbPath("13900000002"));
    EXPECT_EQ(1, second.scalarInt("select count(*) from LumoMsgTable where msgid='second';"));
}

// A file written by an earlier version: LumoRoom without nat, LumoMsgTable
// ending at szwnd, no LumoMsgDeal.
TEST(ImDbSchema, OlderFileIsUpgradedKeepingRowsAndPurgingFileOffersOnce)
{
    // SQLite creates a missing file but not its directories, so the folder has to exist before the
    // open below.
    std::filesystem::create_directories(accountFolder() + "/db");
    {
        // The inner scope closes this connection before the store opens the same file.
        CppSQLite3DB old;
        old.open(dbPath());
        old.execute(
            "CREATE TABLE LumoRoom (roomid VARCHAR NOT NULL,roomname VARCHAR,creator VARCHAR ,uid "
            "VARCHAR,name VARCHAR,roomtype VARCHAR,roomdesc VARCHAR,roominvite VARCHAR,roomsrv "
            "VARCHAR,roomorg VARCHAR,roomgrp VARCHAR,roomstate VARCHAR,iscreator VARCHAR,roomdate "
            "VARCHAR,hide int,ntop int,topdate VARCHAR,roomheadappear VARCHAR,unread int,updatedroomname "
            "int,primary key(roomid));");
        old.execute(
            "CREATE TABLE LumoRoomUser (roomid VARCHAR NOT NULL,jid VARCHAR NOT NULL,uid VARCHAR,name "
            "VARCHAR,affiliation VARCHAR,role VARCHAR,state VARCHAR,photourl VARCHAR,photourllocalstore "
            "VARCHAR,photostatus int,pyqname VARCHAR,pyfname VARCHAR,primary key(roomid,jid));");
        old.execute(
            "CREATE TABLE LumoMsgTable (roomid VARCHAR,msgid VARCHAR NOT NULL ,msgdata VARCHAR,fromjid "
            "VARCHAR,tojid VARCHAR,fromuid VARCHAR,touid VARCHAR,msgtype int,msgstate int,picturl "
            "VARCHAR,voiceurl VARCHAR,pictpath VARCHAR,voicepath VARCHAR,isroomchat int,isread "
            "int,msgdate VARCHAR,pictext VARCHAR,delay int,sendnick VARCHAR,voicelen int,tellpeerread "
            "int,cache int,filename VARCHAR,filestore VARCHAR,filehash VARCHAR,filetransid "
            "VARCHAR,fileexpires VARCHAR,filehostport VARCHAR,filesize VARCHAR,szwnd VARCHAR,primary "
            "key(msgid));");
        old.execute("insert into LumoRoom(roomid,roomname,roomtype,roomstate,unread) values('r1','老房间','3','2',4);");
        old.execute("insert into LumoRoomUser(roomid,jid,uid,name) values('r1','u1@im','u1','张三');");
        // Eleven kinds, of which 33, 34, 35, 36, 43 and 44 are to be purged, while 0, 1, 2, 5 and
        // -2 must stay. The ids follow the kind, so kind 1 becomes "m1" with the body "text 1",
        // which is read back after the upgrade.
        const int types[] = {0, 1, 2, 5, -2, 33, 34, 35, 36, 43, 44};
        for (int t : types) {
            old.execute("insert into LumoMsgTable(roomid,msgid,msgdata,msgtype,msgdate) values('r1','m" +
                        std::to_string(t) + "','text " + std::to_string(t) + "'," + std::to_string(t) +
                        ",'2014-01-01T00:00:00.000Z');");
        }
    }

    {
        CSImDB store;
        ASSERT_TRUE(store.Init(kAccount));
        MsgInfo kept;
        ASSERT_TRUE(store.SelectMsgById("m1", kept));
        EXPECT_EQ("text 1", kept.msgdata);
        // The old row was written before isecho existed, so it must read as false.
        EXPECT_FALSE(kept.isecho);
        // A file offer stored after the upgrade must survive the next sign-in.
        MsgInfo offer = makeMsg("r1", "new-offer", stamp(5), 34);
        ASSERT_TRUE(store.InsertMsg(&offer));
    }

    CppSQLite3DB db;
    db.open(dbPath());
    // The six old rows of these kinds are gone, and the one counted is "new-offer", inserted after
    // the upgrade.
    EXPECT_EQ(1, db.scalarInt("select count(*) from LumoMsgTable where msgtype in(33,34,35,36,43,44);"));
    EXPECT_EQ(5, db.scalarInt("select count(*) from LumoMsgTable where msgtype not in(33,34,35,36,43,44);"));
    // The text is copied into a string while the temporary query still exists, because the pointer
    // from getText does not outlive it.
    EXPECT_EQ("老房间", std::string(db.query("select roomname from LumoRoom;").getText(0)));
    EXPECT_EQ(1, db.scalarInt("select count(*) from LumoRoomUser;"));
    EXPECT_TRUE(db.hasTable("LumoMsgDeal"));
    EXPECT_TRUE(db.hasTable("LumoMsgFile"));

    std::vector<std::string> msgColumns = columnNames(db, "LumoMsgTable");
    // Thirty columns in the old table plus five added. Being an ASSERT, it also stops the test
    // before end() - 6 could reach outside a shorter vector.
    ASSERT_EQ(35u, msgColumns.size());
    // The added columns follow szwnd in the same order as in a fresh file, so both kinds of file
    // share one column order.
    EXPECT_EQ((std::vector<std::string>{"szwnd", "isecho", "fileup", "filedown", "nat", "szatlst"}),
              std::vector<std::string>(msgColumns.end() - 6, msgColumns.end()));
    std::vector<std::string> roomColumns = columnNames(db, "LumoRoom");
    ASSERT_EQ(21u, roomColumns.size());
    EXPECT_EQ("nat", roomColumns.back());
    // Releases the inspecting connection before the store opens the file again.
    db.close();

    // Next sign-in: nothing more is purged, nothing altered again.
    CSImDB again;
    // SQLite rejects adding a column that already exists, so this Init also shows that an upgraded
    // file is recognised.
    ASSERT_TRUE(again.Init(kAccount));
    MsgInfo offer;
    ASSERT_TRUE(again.SelectMsgById("new-offer", offer));
    // The id is compared because the lookup also returns true when the row is gone. Kind 34 is
    // among the purged ones, so a second purge would leave this empty.
    EXPECT_EQ("new-offer", offer.msgid);
}
