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

std::string tokenOf(const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"tk" + uid + "\",\n   \"uid\" : " + uid + "\n}\n";
}

// Uploads and room round trips on a loaded machine: a generous limit.
bool waitLong(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class Events : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (auto* chat = dynamic_cast<CMsgRoomChat*>(msg))
                roomChats.push_back(chat->msg);
            else if (auto* ft = dynamic_cast<CMsgFtInfo*>(msg))
                notices.push_back(ft->info);
            else if (msg->category == 1 && msg->kind == 10)
                ++roomJids;
        }
        msg->Release();
    }
    std::vector<MsgInfo> ChatsWith(const std::string& msgid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<MsgInfo> out;
        for (const MsgInfo& m : roomChats)
            if (m.msgid == msgid)
                out.push_back(m);
        return out;
    }
    std::vector<int> FtKinds(const std::string& msgid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> kinds;
        for (const FtInfo& info : notices)
            if (info.msgId == msgid)
                kinds.push_back(info.kind);
        return kinds;
    }
    int RoomJids()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return roomJids;
    }

private:
    std::mutex mutex;
    std::vector<MsgInfo> roomChats;
    std::vector<FtInfo> notices;
    int roomJids = 0;
};

struct Account {
    std::string uid;
    CSImDB store;
    CSLMWork engine;
    Events events;
};

class RoomFilesOverProsody : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        CSHttpClient::SetCaFile(directory.caFile());
        const std::pair<const char*, const char*> people[] = {{"10001", "王五"}, {"10002", "张"}};
        for (const auto& person : people) {
            ASSERT_TRUE(server.addUser(person.first, XmppIMClient::SaslPassword(tokenOf(person.first))));
            lumo::testing::CmsTestAccount entry;
            entry.uid = std::stoi(person.first);
            entry.mobile = std::string("1390000") + person.first;
            entry.realname = person.second;
            entry.token = std::string("tok-") + person.first;
            entry.expires = 86400;
            directory.fixture().accounts.push_back(entry);
            Json::Value info(Json::objectValue);
            info["uid"] = entry.uid;
            info["realname"] = person.second;
            directory.fixture().userinfo[entry.uid] = info;
        }
        ASSERT_TRUE(server.start()) << server.lastError();
        XmppIMClient::SetDefaultCaFile(server.caFile());
        xfercore::SetTransferCaFile(files.caFile());
        files.requireToken("tk10001");
        Prepare(a, "10001", "王五", false);
        Prepare(b, "10002", "张", true);
    }

    void TearDown() override
    {
        server.resume();
        for (Account* account : {&a, &b}) {
            account->engine.ImLogic().Logout();
            account->engine.StopThreads();
            for (auto thread :
                 {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
                account->engine.Thread(thread).join();
            account->engine.RemoveEventListener(&account->events);
        }
        xfercore::SetTransferCaFile("");
        CSHttpClient::SetCaFile("");
    }

    void Prepare(Account& account, const std::string& uid, const std::string& name, bool sendThread)
    {
        account.uid = uid;
        ASSERT_TRUE(account.store.Init("roomfiles" + uid));
        CSLMWork& engine = account.engine;
        engine.MessagingServices().SetMessageStore(&account.store);
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        LoginPassport passport;
        passport.uid = uid;
        passport.token = "tk" + uid;
        passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::stoi(uid));
        engine.Account().SetAccountMobile("139" + uid);
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = files.host();
        file.port = files.port();
        CmsAllocation offline = file;
        offline.resource_type = "com.lumo.resource.offlinefile";
        engine.Account().SetServerResources({file, offline});
        UserInfo own;
        own.uid = uid;
        own.jid = server.jid(uid);
        own.displayName = name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        engine.AddEventListener(&account.events);
        if (sendThread)
            ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
        ASSERT_EQ(engine.ImLogic().SetAccount(server.jid(uid).c_str(), tokenOf(uid).c_str(), "pc_t"), 0);
        engine.ImLogic().Connect(server.host().c_str(), server.port());
        ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
    }

    // Runs the creator's queued send jobs on the test thread.
    void DrainSends()
    {
        MsgInfo job;
        while (a.engine.PopSendJob(job))
            a.engine.RunSendJob(SendWorkerFor(job.msgtype), job);
    }

    static int Members(Account& account, const std::string& roomid)
    {
        std::list<RoomUserInfo> users;
        account.store.SelectRoomUsers(roomid, users);
        return static_cast<int>(users.size());
    }

    static MsgInfo Stored(Account& account, const std::string& msgid)
    {
        MsgInfo msg;
        account.store.SelectMsgById(msgid, msg);
        return msg;
    }

    CmsTestServer directory;
    ProsodyServer server;
    FileServer files;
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

    RosterInfo friendB;
    friendB.uid = "10002";
    friendB.jid = server.jid("10002");
    friendB.displayname = "张";
    friendB.sub = "both";
    a.engine.Caches().SetRosterList({friendB});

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
    ASSERT_TRUE(waitLong([&] { return a.events.RoomJids() == 1; }));
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 2; }));
    DrainSends();
    ASSERT_TRUE(waitLong([&] {
        const std::vector<int> kinds = a.events.FtKinds(msgid);
        return !kinds.empty() && kinds.back() == 13;
    }));
    const std::vector<int> kinds = a.events.FtKinds(msgid);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 10), kinds.end()) << "finished";
    EXPECT_TRUE(a.engine.RemoveFileTransfer(msgid));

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
    EXPECT_EQ(a.events.FtKinds(msgid), kinds) << "no second transfer";
}
