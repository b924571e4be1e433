#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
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
#include "foundation/PathUtil.h"
#include "messaging/DispatchTables.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"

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
    void DrainSends()
    {
        MsgInfo job;
        while (a.engine.PopSendJob(job))
            a.engine.RunSendJob(SendWorkerFor(job.msgtype), job);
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
