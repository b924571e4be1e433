#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CppSQLite3DB.h"
#include "foundation/PathUtil.h"
#include "messaging/DispatchTables.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"
#include "EngineTestSupport.h"

// A file sent into a room that still waits for its address: two accounts on
// a real Prosody with the project's room modules and the file-server double.
// The creator's send jobs are run by the test, so the kept-back file goes
// out only once the other member has joined.
namespace {

using chatcore::XmppIMClient;
using lumo::testing::CmsTestServer;
using lumo::testing::FileServer;
using lumo::testing::ProsodyServer;
using lumo::testing::TempDir;

using Account = lumo::testing::EngineAccount;

class RoomFilesOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomFilesOverProsody() : EngineFixture({/*directory=*/true, /*files=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const std::pair<const char*, const char*> people[] = {{"10001", "王五"}, {"10002", "张"}};
        for (const auto& person : people)
            ASSERT_NO_FATAL_FAILURE(addPerson(person.first, person.second));
        ASSERT_NO_FATAL_FAILURE(start());
        files.requireToken("tk10001");
        Prepare(a, "10001", "王五", false);
        Prepare(b, "10002", "张", true);
    }

    void TearDown() override
    {
        server.resume();
        for (Account* account : {&a, &b})
            stop(*account);
    }

    void Prepare(Account& account, const std::string& uid, const std::string& name, bool sendThread)
    {
        account.sendThread = sendThread;
        prepare(account, uid, name, "roomfiles" + uid);
        connect(account);
    }

    // Runs the creator's queued send jobs on the test thread.
    void DrainSends() { DrainSends(a); }
    static void DrainSends(Account& account)
    {
        MsgInfo job;
        while (account.engine.PopSendJob(job))
            account.engine.RunSendJob(SendWorkerFor(job.msgtype), job);
    }

    static int Members(Account& account, const std::string& roomid) { return account.storedMembers(roomid); }

    static MsgInfo Stored(Account& account, const std::string& msgid) { return account.storedMsg(msgid); }

    Account a;
    Account b;
};

}  // namespace

TEST_F(RoomFilesOverProsody, FileKeptBackForATemporaryRoomGoesOutOnceItsAddressComes)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>((i * 37) & 0xff);
    const std::string path = dir.file("会议纪要.bin");
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));

    a.engine.Caches().SetRosterList({friendOf(b)});

    server.pause();
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002"}, {}, {});
    ASSERT_EQ(room.roomsrv, room.roomid + "@temp");
    std::string msgid, date;
    double ole = 0;
    ASSERT_EQ(a.engine.SendFile(3, room.roomid, msgid, path, room.roomsrv, date, ole), 0);
    DrainSends();
    // Kept back: a cached row, nothing uploaded.
    MsgInfo cached = Stored(a, msgid);
    EXPECT_EQ(cached.msgtype, MSG_ROOM_FILE_SENT);
    EXPECT_EQ(cached.cache, 1);
    EXPECT_EQ(cached.msgstate, MSGSTATE_SENDING);
    EXPECT_EQ(a.engine.Files().TransferCount(), 0u);
    EXPECT_EQ(files.offlineFileCount(), 0u);
    server.resume();

    // The address comes; B joins before the creator's replay runs.
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 2; }));
    DrainSends();
    ASSERT_TRUE(waitLong([&] {
        const std::vector<int> kinds = a.events.ftKinds(msgid);
        return !kinds.empty() && kinds.back() == 13;
    }));
    const std::vector<int> kinds = a.events.ftKinds(msgid);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 10), kinds.end()) << "finished";
    // Freed as the closing notice the listeners have just seen finishes.
    EXPECT_TRUE(a.engine.RemoveFileTransfer(msgid));
    ASSERT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0; }));

    // The cached row became the sent file message, under the same id.
    const MsgInfo sent = Stored(a, msgid);
    EXPECT_EQ(sent.msgid, msgid);
    EXPECT_EQ(sent.msgtype, MSG_ROOM_FILE_SENT);
    EXPECT_EQ(sent.fileup, 1);
    EXPECT_EQ(sent.filename, "会议纪要.bin");
    EXPECT_EQ(sent.filesize, "200000");
    EXPECT_EQ(sent.tojid, roomJid);
    EXPECT_EQ(sent.msgdate, cached.msgdate) << "the room shows it where it was sent";
    std::list<MsgInfo> stillCached;
    ASSERT_TRUE(a.store.SelectCachedMsgs(room.roomid, stillCached));
    EXPECT_TRUE(stillCached.empty());
    ASSERT_EQ(files.offlineFileCount(), 1u);
    EXPECT_TRUE(files.offlineFile(sent.filehash).bytes == bytes);

    // Uploaded once; B stores the offer, from the room's real address.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2), 1) << "started once";
    ASSERT_TRUE(waitLong([&] { return Stored(b, msgid).msgtype == MSG_ROOM_FILE_RECV; }));
    const MsgInfo offer = Stored(b, msgid);
    EXPECT_EQ(offer.filename, "会议纪要.bin");
    EXPECT_EQ(offer.filesize, "200000");
    EXPECT_EQ(offer.roomid, room.roomid);

    // A second replay of the room finds nothing left to send.
    MsgInfo replay;
    replay.msgtype = MSG_ROOM_CACHED_RESEND;
    replay.roomid = room.roomid;
    replay.tojid = roomJid;
    replay.roomsrv = roomJid;
    a.engine.DealRoomCachedMsgs(&replay);
    EXPECT_EQ(a.engine.Files().TransferCount(), 0u);
    // A marker text from A arrives after anything that could have followed.
    std::string marker;
    ASSERT_EQ(a.engine.SendRoomText(marker, ole, room.roomid, roomJid, "marker"), 0);
    DrainSends();
    ASSERT_TRUE(waitLong([&] { return Stored(b, marker).msgid == marker; }));
    EXPECT_EQ(files.offlineFileCount(), 1u);
    EXPECT_EQ(a.events.ftKinds(msgid), kinds) << "no second transfer";
}

namespace {

std::string pngBytes()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    const TempDir dir;
    const std::string path = dir.file("own.png");
    image.save(QString::fromStdString(path), "PNG");
    return enginetest::readFile(path);
}

}  // namespace

// The user's own pictures are his: one to one and in a room (one of them
// kept back until the room has its address), each is stored with the path
// of his own full picture and its preview's text beside it. After a restart
// on the same stores each is there and opens from his own file, with no
// row of a received file. A row an earlier version wrote, the preview's
// text where the path belongs, shows its preview and still opens.
TEST_F(RoomFilesOverProsody, TheUsersOwnPicturesAreHisOwnFilesAfterARestart)
{
    const std::string png = pngBytes();
    const int length = static_cast<int>(png.size());
    a.engine.Caches().SetRosterList({friendOf(b)});

    server.pause();
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002"}, {}, {});
    std::string kept;
    double ole = 0;
    ASSERT_EQ(a.engine.SendRoomPictData(kept, ole, room.roomid, room.roomsrv, png.data(), length), 0);
    DrainSends();
    ASSERT_EQ(Stored(a, kept).cache, 1);
    server.resume();
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 2; }));
    DrainSends();
    std::string inRoom, single;
    ASSERT_EQ(a.engine.SendRoomPictData(inRoom, ole, room.roomid, roomJid, png.data(), length), 0);
    ASSERT_EQ(a.engine.SendSinglePictData(single, ole, "10002", png.data(), length), 0);
    DrainSends();

    const struct {
        const char* name;
        std::string msgid;
        std::string conversation;
    } sent[] = {
        {"kept back", kept, room.roomid}, {"in the room", inRoom, room.roomid}, {"one to one", single, "10002"}};
    std::map<std::string, std::string> ownFiles;
    for (const auto& picture : sent) {
        SCOPED_TRACE(picture.name);
        // B gets the preview A made.
        ASSERT_TRUE(waitLong([&] { return fileExists(Stored(b, picture.msgid).pictpath); }));
        const MsgInfo own = Stored(a, picture.msgid);
        EXPECT_TRUE(enginetest::readFile(Stored(b, picture.msgid).pictpath) == enginetest::readFile(own.pictpath));
        EXPECT_EQ(own.voicepath, a.engine.GetPictDir() + picture.conversation + "/yt/" + picture.msgid + ".png");
        EXPECT_TRUE(fileExists(own.voicepath));
        EXPECT_NE(own.msgdata.find("\r\n"), std::string::npos) << "the preview's Base64 text";
        ownFiles[picture.msgid] = own.voicepath;
    }
    ASSERT_TRUE(waitLong([&] { return Stored(a, single).msgstate == MSGSTATE_CONFIRMED; }));
    ASSERT_TRUE(waitLong([&] { return Stored(a, inRoom).msgstate == MSGSTATE_CONFIRMED; }));

    // As an earlier version stored an own picture: its preview's text as
    // the full picture's path, and a file row by that text.
    MsgInfo earlier = Stored(a, single);
    earlier.msgid = "earlier-own";
    earlier.voicepath = earlier.msgdata;
    earlier.msgdata.clear();
    ASSERT_TRUE(a.store.InsertOrUpdateMsg(&earlier));
    stop(a);
    {
        std::string folder;
        ASSERT_TRUE(a.store.GetDbFolder(folder));
        CppSQLite3DB db;
        db.open(folder + "/im.db");
        CppSQLite3Statement row = db.makeStatement(
            "insert into LumoMsgFile(path, url, fromuid, msgid, roomid, msgtype, state) values(?, ?, ?, ?, ?, ?, 1);");
        row.bindText(1, earlier.voicepath);
        row.bindText(2, earlier.picturl);
        row.bindText(3, "10001");
        row.bindText(4, earlier.msgid);
        row.bindText(5, "10002");
        row.bindInt(6, MSG_SINGLE_PICTURE);
        row.execute();
    }

    Account again{"10001", "王五"};
    again.sendThread = false;
    prepare(again, "10001", "王五", "roomfiles10001");
    connect(again);
    for (const auto& picture : sent) {
        SCOPED_TRACE(picture.name);
        const MsgInfo own = Stored(again, picture.msgid);
        EXPECT_EQ(own.voicepath, ownFiles[picture.msgid]);
        EXPECT_EQ(again.engine.ShownMsgFile(own), std::optional<MsgFileState>(MsgFileState::kThere));
        MsgFileRow row;
        EXPECT_FALSE(again.store.SelectMsgFile(own.voicepath, row)) << "never a received file";
    }
    const MsgInfo older = Stored(again, "earlier-own");
    EXPECT_FALSE(again.engine.ShownMsgFile(older).has_value()) << "its preview is shown";
    MsgFileRow row;
    EXPECT_FALSE(again.store.SelectMsgFile(older.voicepath, row)) << "a text is no path";
    std::list<MsgFileRow> unfetched;
    ASSERT_TRUE(again.store.SelectUnfetchedMsgFiles(unfetched));
    EXPECT_TRUE(unfetched.empty());

    // Opened: from his own file, and the earlier row from its copy.
    again.engine.ViewBigPict(single);
    DrainSends(again);
    ASSERT_TRUE(waitLong([&] { return again.events.count(1, 15) == 1; }));
    EXPECT_EQ(again.events.of(1, 15)[0].texts, (std::vector<std::string>{ownFiles[single]}));
    again.engine.ViewBigPict("earlier-own");
    DrainSends(again);
    ASSERT_TRUE(waitLong([&] { return again.events.count(1, 15) == 2; }));
    const std::string opened = again.events.of(1, 15)[1].texts.at(0);
    EXPECT_TRUE(isLocalPath(opened)) << opened;
    EXPECT_TRUE(enginetest::readFile(opened) == enginetest::readFile(ownFiles[single]));
    stop(again);
}
