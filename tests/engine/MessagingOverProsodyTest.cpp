#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "foundation/CppSQLite3DB.h"
#include "foundation/CppSQLite3Query.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "store/CSImDB.h"
#include "EngineTestSupport.h"
#include "KilledReceiver.h"

// Two accounts, each with its own engine and message store, chatting through
// a real Prosody: the engines' entries and sinks, their queues and threads,
// the adapter and the chat client. The accounts sign in to chat directly
// (the directory sign-in before it has its own end-to-end test).
namespace {

using chatcore::XmppIMClient;
using enginetest::waitFor;
using killtest::compare;
using killtest::envInt;
using killtest::killAndFinish;
using killtest::Outcome;
using killtest::Receiver;
using killtest::waitLong;
using lumo::testing::ProsodyServer;

using Account = lumo::testing::EngineAccount;

class MessagingOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (const char* uid : {"10001", "10002"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        Prepare(a, "10001");
        Prepare(b, "10002");
    }

    void TearDown() override
    {
        for (Account* account : {&a, &b})
            stop(*account);
    }

    void Prepare(Account& account, const std::string& uid) { prepare(account, uid, "user" + uid, "acct" + uid); }

    void Connect(Account& account) { connect(account); }

    std::string Send(Account& from, const std::string& to, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        EXPECT_EQ(from.engine.SendSingleText(msgid, ole, to, body), 0);
        return msgid;
    }

    // A's texts "<prefix> 0", "<prefix> 1", ... to 10002, by id.
    std::vector<std::string> SendNumbered(int count, const std::string& prefix)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(Send(a, "10002", prefix + " " + std::to_string(i)));
        return ids;
    }

    static MsgInfo Stored(Account& account, const std::string& msgid) { return account.storedMsg(msgid); }

    static int Rows(Account& account, const std::string& roomid)
    {
        int rows = 0;
        account.store.CountRoomMsgs(roomid, &rows);
        return rows;
    }

    Account a;
    Account b;
};

}  // namespace

TEST_F(MessagingOverProsody, TextsTravelWithReceiptsOfflineDeliveryAndReadReceipts)
{
    Connect(a);

    // B is away: the server keeps the text and confirms it to A.
    const std::string offlineId = Send(a, "10002", "while you're away");
    ASSERT_TRUE(waitFor([&] { return Stored(a, offlineId).msgstate == MSGSTATE_CONFIRMED; }));
    EXPECT_EQ(Stored(a, offlineId).msgdata, "while you&apos;re away");
    EXPECT_EQ(a.engine.Sent().PendingCount(), 0u);

    Connect(b);
    ASSERT_TRUE(waitFor([&] { return b.events.of(1, 0).size() == 1; }));
    MsgInfo got = b.events.of(1, 0)[0].msg;
    EXPECT_EQ(got.msgid, offlineId);
    EXPECT_EQ(got.delay, 1);
    EXPECT_EQ(got.msgdata, "while you're away");
    EXPECT_EQ(Stored(b, offlineId).msgdata, "while you&apos;re away");
    EXPECT_EQ(Stored(b, offlineId).delay, 1);
    EXPECT_EQ(Rows(b, "10001"), 1);

    // Live, while B has no window open: one row, one event, no read receipt.
    const std::string liveId = Send(a, "10002", "say \"hi\"");
    ASSERT_TRUE(waitFor([&] { return b.events.of(1, 0).size() == 2; }));
    EXPECT_EQ(b.events.of(1, 0)[1].msg.msgdata, "say \"hi\"");
    EXPECT_EQ(b.events.of(1, 0)[1].msg.delay, 0);
    ASSERT_TRUE(waitFor([&] { return Stored(a, liveId).msgstate == MSGSTATE_CONFIRMED; }));
    EXPECT_EQ(Rows(b, "10001"), 2);

    // The same message delivered again is dropped.
    MsgInfo again = Stored(b, liveId);
    again.msgstate = MSGSTATE_RECEIVED;
    b.engine.OnRecvSingleChat(again);
    const std::string marker = Send(a, "10002", "marker");
    ASSERT_TRUE(waitFor([&] { return b.events.of(1, 0).size() == 3; }));
    EXPECT_EQ(b.events.of(1, 0)[2].msg.msgid, marker);
    EXPECT_EQ(Rows(b, "10001"), 3);
    EXPECT_TRUE(a.events.of(1, 13).empty()) << "no read receipt while no window is open";

    // B opens the conversation: one receipt, for A's message with the newest
    // stored time (the offline copy carries the server's stamp, so which one
    // that is depends on the clocks).
    b.engine.PostPeerRead("10001");
    ASSERT_TRUE(waitFor([&] { return a.events.of(1, 13).size() == 1; }));
    const std::string reported = a.events.of(1, 13)[0].msg.msgid;
    std::string newest;
    for (const std::string& id : {offlineId, liveId, marker}) {
        if (newest.empty() || Stored(b, id).msgdate > Stored(b, newest).msgdate)
            newest = id;
    }
    EXPECT_EQ(reported, newest);

    // While it is open, each new message is answered at once.
    const std::string openId = Send(a, "10002", "are you there?");
    ASSERT_TRUE(waitFor([&] { return a.events.of(1, 13).size() == 2; }));
    EXPECT_EQ(a.events.of(1, 13)[1].msg.msgid, openId);
    // The receipt reaches A by the server, B's row is B's own work: either
    // may come first.
    EXPECT_TRUE(waitFor([&] { return Stored(b, openId).isread == 1; }));

    // And the other way round: B's reply reaches A as one row.
    const std::string replyId = Send(b, "10001", "yes");
    ASSERT_TRUE(waitFor([&] { return a.events.of(1, 0).size() == 1; }));
    EXPECT_EQ(a.events.of(1, 0)[0].msg.msgid, replyId);
    ASSERT_TRUE(waitFor([&] { return Stored(b, replyId).msgstate == MSGSTATE_CONFIRMED; }));
    EXPECT_EQ(Rows(a, "10002"), 5);
}

// B has A's conversation open while its store refuses every message: a text
// (stored in batches) and a card (stored one by one) that B could not keep
// get no read receipt; the next of each kind, stored, gets one.
TEST_F(MessagingOverProsody, AReadReceiptLeavesOnlyOnceItsMessageIsStored)
{
    Connect(a);
    Connect(b);
    b.engine.PostPeerRead("10001");
    std::string folder;
    ASSERT_TRUE(b.store.GetDbFolder(folder));
    CppSQLite3DB refuser;
    refuser.open(folder + "/im.db");
    refuser.applyBusyTimeout(30000);
    auto refuse = [&](bool on) {
        refuser.execute(on ? "CREATE TRIGGER refuse BEFORE INSERT ON LumoMsgTable BEGIN SELECT RAISE(ABORT, "
                             "'refused'); END;"
                           : "DROP TRIGGER refuse;");
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> send;
    } kinds[] = {
        {"text", [&](const std::string& body) { return Send(a, "10002", body); }},
        {"card",
         [&](const std::string& body) {
             CardInfo card;
             card.type = 0;
             card.uid = "10001";
             card.jid = server.jid("10001");
             card.name = body;
             std::string msgid;
             double ole = 0;
             EXPECT_EQ(a.engine.SendSingleCard(msgid, ole, "10002", card), 0);
             return msgid;
         }},
    };
    size_t failures = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        refuse(true);
        const std::string refused = kind.send("refused");
        ASSERT_TRUE(waitLong([&] { return b.events.count(0, 9) == failures + 1; }, std::chrono::seconds(60)));
        ++failures;
        refuse(false);
        const std::string kept = kind.send("kept");
        // Receipts leave in order: any for the refused one came before this.
        ASSERT_TRUE(waitLong(
            [&] {
                for (const auto& seen : a.events.of(1, 13))
                    if (seen.msg.msgid == kept)
                        return true;
                return false;
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(Stored(b, kept).msgid, kept);
        EXPECT_TRUE(Stored(b, refused).msgid.empty());
        for (const auto& seen : a.events.of(1, 13))
            EXPECT_NE(seen.msg.msgid, refused) << "read before it was kept";
    }
}

namespace {

// B's offline store keeps two messages, so A's later texts find it full.
class MessagingOverProsodyFullStore : public MessagingOverProsody {
protected:
    MessagingOverProsodyFullStore() { server.setArchiveItemLimit(2); }
};

}  // namespace

// Texts that B's full offline store refuses come back to A as failed (state
// 5 in A's store and the failure event), not confirmed; the stored ones are
// confirmed and reach B when B signs in.
TEST_F(MessagingOverProsodyFullStore, RefusedTextsShowAsFailedAndStoredOnesArrive)
{
    Connect(a);
    const std::vector<std::string> ids = SendNumbered(4, "away");
    // Waited for less than the send time-out: the failures are the bounces.
    ASSERT_TRUE(
        waitLong([&] { return a.events.count(1, 2) == 2 && a.events.count(1, 4) == 2; }, std::chrono::seconds(30)))
        << a.events.count(1, 2) << " confirmed, " << a.events.count(1, 4) << " failed";
    EXPECT_EQ(Stored(a, ids[0]).msgstate, MSGSTATE_CONFIRMED);
    EXPECT_EQ(Stored(a, ids[1]).msgstate, MSGSTATE_CONFIRMED);
    EXPECT_EQ(Stored(a, ids[2]).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(Stored(a, ids[3]).msgstate, MSGSTATE_TIMEOUT);
    std::set<std::string> failed;
    for (const auto& seen : a.events.of(1, 4))
        failed.insert(seen.msg.msgid);
    EXPECT_EQ(failed, (std::set<std::string>{ids[2], ids[3]}));
    EXPECT_EQ(a.engine.Sent().PendingCount(), 0u);

    Connect(b);
    ASSERT_TRUE(waitLong([&] { return Rows(b, "10001") == 2; })) << Rows(b, "10001") << " stored";
    EXPECT_EQ(Stored(b, ids[0]).msgid, ids[0]);
    EXPECT_EQ(Stored(b, ids[1]).msgid, ids[1]);
}

// The chat server as the local stack runs it: sign-in by the directory's
// tokens, accounts known to the server by registration or a first sign-in.
// A message to somebody it does not know bounces at once; a bulletin reaches
// a registered member who has never signed in.
TEST(TokenSignInServer, UnknownPeopleBounceAndBulletinsReachEveryAccount)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string secret = "token-server-test";
    lumo::testing::EngineFixture world;
    ProsodyServer& server = world.server;
    server.useTokenAuth(secret);
    ASSERT_NO_FATAL_FAILURE(world.start());
    ASSERT_TRUE(server.addUser("10002", "")) << server.lastError();
    ASSERT_TRUE(server.addUser("10002", "")) << "registering again changes nothing";
    const long expiresAt = long(std::time(nullptr)) + 3600;
    auto tokenDoc = [&](const std::string& uid) {
        return "{\n   \"expires\" : " + std::to_string(expiresAt) + ",\n   \"token\" : \"" +
               lumo::testing::CmsTestServer::signToken(secret, std::stoi(uid), expiresAt) + "\",\n   \"uid\" : " + uid +
               "\n}\n";
    };
    Account accounts[2];
    Account& a = accounts[0];
    Account& b = accounts[1];
    auto prepare = [&](Account& account, const std::string& uid) {
        world.prepare(account, uid, "user" + uid, "token" + uid);
    };
    auto connect = [&](Account& account) { world.connect(account, tokenDoc(account.uid)); };
    prepare(a, "10001");
    prepare(b, "10002");
    // Not registered: known from the first sign-in on.
    connect(a);

    // Nobody has uid 19999: the send fails well before the receipt timeout.
    std::string lost;
    double ole = 0;
    ASSERT_EQ(a.engine.SendSingleText(lost, ole, "19999", "有人吗"), 0);
    EXPECT_TRUE(waitFor([&] {
        MsgInfo msg;
        a.store.SelectMsgById(lost, msg);
        return msg.msgstate == MSGSTATE_TIMEOUT;
    }));

    // A bulletin reaches 10002, registered and signed in only afterwards.
    std::string posted;
    ASSERT_EQ(a.engine.SendBulletinText(posted, ole, "77", "合作社", "周五放假"), 0);
    connect(b);
    EXPECT_TRUE(waitFor([&] {
        MsgInfo msg;
        b.store.SelectMsgById(posted, msg);
        return msg.roomid == "bulletin77" && msg.msgdata == "周五放假";
    }));
    // And 10001, now known from its sign-in, gets a message from 10002.
    const std::string back = [&] {
        std::string id;
        EXPECT_EQ(b.engine.SendSingleText(id, ole, "10001", "收到"), 0);
        return id;
    }();
    EXPECT_TRUE(waitFor([&] {
        MsgInfo msg;
        a.store.SelectMsgById(back, msg);
        return msg.msgdata == "收到";
    }));

    for (Account* account : {&a, &b})
        world.stop(*account);
}

// The receiving side of the kill tests, run in a child process until it is
// killed (started by killtest::Receiver).
TEST(KilledReceiver, DISABLED_RunsUntilKilled)
{
    killtest::RunReceiverUntilKilled();
}

// A sends a storm of texts while B is away; B signs in and is killed at
// random points of the delivery, again and again. After B's last sign-in
// every text the server confirmed to A is in B's store once.
// LUMO_STORM_TEXTS and LUMO_STORM_KILLS set the size (the full-size run:
// 10000 and 20).
TEST_F(MessagingOverProsody, OfflineStormReachesAReceiverKilledOnTheWay)
{
    const int texts = envInt("LUMO_STORM_TEXTS", 600);
    const int kills = envInt("LUMO_STORM_KILLS", 6);
    std::mt19937 random(std::random_device{}());
    Connect(a);
    const std::vector<std::string> sent = SendNumbered(texts, "storm");
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 2) == static_cast<size_t>(texts); },
                         std::chrono::seconds(killtest::envInt("LUMO_STORM_WAIT", 240))))
        << a.events.count(1, 2) << " of " << texts << " confirmed";

    Receiver receiver(server, "10002");
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = killAndFinish(receiver, "10001", sent, kills, random);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("offline storm: %d texts, %d kills, %d stored, %d lost, %d duplicates, %lld ms\n", texts, o.kills,
                o.stored, o.lost, o.duplicates, static_cast<long long>(took.count()));
    EXPECT_EQ(o.lost, 0) << receiver.ChildLog();
    EXPECT_EQ(o.duplicates, 0);
    EXPECT_EQ(o.strangers, 0);
    EXPECT_EQ(receiver.IntegrityCheck(), "ok");
}

// The same with B signed in while A's burst goes out: killed B misses no
// live text (nor those that arrive while it is down).
TEST_F(MessagingOverProsody, LiveBurstReachesAReceiverKilledOnTheWay)
{
    const int texts = envInt("LUMO_STORM_TEXTS", 600);
    const int kills = envInt("LUMO_STORM_KILLS", 6);
    std::mt19937 random(std::random_device{}());
    Connect(a);
    Receiver receiver(server, "10002");
    receiver.Start();
    ASSERT_TRUE(waitLong([&] { return receiver.Online(); }, std::chrono::seconds(60))) << receiver.ChildLog();
    const std::vector<std::string> sent = SendNumbered(texts, "burst");
    const auto start = std::chrono::steady_clock::now();
    // The first receiver dies at a random point of the live delivery.
    const int target = 1 + static_cast<int>(random() % static_cast<unsigned>(std::max(1, texts / kills)));
    waitLong([&] { return receiver.StoredRows("10001") >= target; }, std::chrono::seconds(60));
    receiver.Kill();
    const Outcome o = killAndFinish(receiver, "10001", sent, kills - 1, random);
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 2) == static_cast<size_t>(texts); },
                         std::chrono::seconds(killtest::envInt("LUMO_STORM_WAIT", 240))));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("live burst: %d texts, %d kills, %d stored, %d lost, %d duplicates, %lld ms\n", texts, o.kills + 1,
                o.stored, o.lost, o.duplicates, static_cast<long long>(took.count()));
    EXPECT_EQ(o.lost, 0) << receiver.ChildLog();
    EXPECT_EQ(o.duplicates, 0);
    EXPECT_EQ(o.strangers, 0);
    EXPECT_EQ(receiver.IntegrityCheck(), "ok");
}

// B is killed in the middle of A's burst, holding texts it was handed but has
// not counted, and B's offline store is full: what the store refuses comes
// back to A. Every text A shows as sent reaches B once, when B signs in
// again; every other one shows as failed.
TEST_F(MessagingOverProsodyFullStore, ConfirmedTextsReachAReceiverKilledOnTheWay)
{
    const int texts = envInt("LUMO_STORM_TEXTS", 1500);
    Connect(a);
    Receiver receiver(server, "10002");
    receiver.Start();
    ASSERT_TRUE(waitLong([&] { return receiver.Online(); }, std::chrono::seconds(60))) << receiver.ChildLog();
    const std::vector<std::string> sent = SendNumbered(texts, "burst");
    ASSERT_TRUE(waitLong([&] { return receiver.StoredRows("10001") >= texts / 6; }, std::chrono::seconds(60)))
        << receiver.ChildLog();
    receiver.Kill();
    // Each text ends confirmed or failed, by a bounce or at the latest by the
    // send time-out.
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 2) + a.events.count(1, 4) >= static_cast<size_t>(texts); },
                         std::chrono::seconds(150)))
        << a.events.count(1, 2) << " confirmed, " << a.events.count(1, 4) << " failed of " << texts;
    std::vector<std::string> confirmed;
    int failed = 0;
    for (const std::string& id : sent) {
        const int state = Stored(a, id).msgstate;
        if (state == MSGSTATE_CONFIRMED)
            confirmed.push_back(id);
        else
            ++failed;
        EXPECT_TRUE(state == MSGSTATE_CONFIRMED || state == MSGSTATE_TIMEOUT) << id << " in state " << state;
    }
    EXPECT_GT(failed, 0) << "the full store refused nothing";
    EXPECT_EQ(a.engine.Sent().PendingCount(), 0u);

    receiver.Start();
    waitLong([&] { return compare(receiver.StoredIds("10001"), confirmed).lost == 0; }, std::chrono::seconds(60));
    // Whatever was still on its way shows now, duplicates included.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    receiver.Kill();
    const std::vector<std::string> stored = receiver.StoredIds("10001");
    const Outcome ofConfirmed = compare(stored, confirmed);
    const Outcome ofSent = compare(stored, sent);
    std::printf(
        "killed receiver, full store: %d texts, %zu confirmed, %d failed, %d stored, %d confirmed lost, "
        "%d duplicates\n",
        texts, confirmed.size(), failed, ofSent.stored, ofConfirmed.lost, ofSent.duplicates);
    EXPECT_EQ(ofConfirmed.lost, 0) << receiver.ChildLog();
    EXPECT_EQ(ofSent.duplicates, 0);
    EXPECT_EQ(ofSent.strangers, 0);
    EXPECT_EQ(receiver.IntegrityCheck(), "ok");
}

namespace {

// A file system of its own (tmpfs) for one store's folder, so that it can
// fill up; needs the right to mount.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder(folder)
    {
        // What the folder held goes: the store starts on the new file system.
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    ::unlink((folder + "/" + name).c_str());
            }
            ::closedir(dir);
        }
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=32m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    // Fills the file system up to `free` bytes left.
    bool Fill(long free)
    {
        struct statvfs fs {};
        if (::statvfs(folder.c_str(), &fs) != 0)
            return false;
        const long avail = static_cast<long>(fs.f_bavail * fs.f_bsize);
        std::ofstream out(folder + "/filler", std::ios::binary | std::ios::trunc);
        const std::string block(4096, 'x');
        for (long n = 0; n + 4096 <= avail - free; n += 4096)
            out << block;
        return static_cast<bool>(out);
    }
    void Free() { ::unlink((folder + "/filler").c_str()); }

    const std::string folder;
    bool mounted = false;
};

}  // namespace

// B's store lives on a small file system that fills up while A's texts
// arrive. No text is shown that is not stored, the windows hear once that
// history could not be written, A sees as sent no text that B could not store
// until B's session ends and the server keeps the rest offline, and once
// there is room again B's next sign-in brings every text, each stored and
// shown once.
TEST_F(MessagingOverProsody, FullDiskShowsNothingUnstoredAndLosesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    std::string folder;
    {
        CSImDB probe;
        ASSERT_TRUE(probe.Init("disk10002"));
        ASSERT_TRUE(probe.GetDbFolder(folder));
    }
    SmallDisk disk(folder);
    ASSERT_TRUE(disk.mounted) << "mount failed: " << std::strerror(errno);
    struct Store {
        CSImDB db;
    };
    auto store = std::make_unique<Store>();
    ASSERT_TRUE(store->db.Init("disk10002"));
    b.engine.MessagingServices().SetMessageStore(&store->db);
    struct Restore {
        Account& b;
        ~Restore() { b.engine.MessagingServices().SetMessageStore(&b.store); }
    } restore{b};

    Connect(a);
    Connect(b);
    ASSERT_TRUE(disk.Fill(48 * 1024));
    const int texts = 200;
    const std::vector<std::string> sent = SendNumbered(texts, "full disk");
    ASSERT_TRUE(waitLong([&] { return b.events.count(0, 9) >= 1; }, std::chrono::seconds(60)));
    // Every text has been through B's worker (the queue is empty and stays so).
    ASSERT_TRUE(waitLong(
        [&] {
            if (b.engine.Queues().RecvQueueSize() != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return b.engine.Queues().RecvQueueSize() == 0;
        },
        std::chrono::seconds(60)));
    auto storedCount = [&] {
        int n = 0;
        for (const std::string& id : sent) {
            MsgInfo m;
            n += store->db.SelectMsgById(id, m) && m.msgid == id ? 1 : 0;
        }
        return n;
    };
    const int storedWhileFull = storedCount();
    EXPECT_LT(storedWhileFull, texts) << "the disk never filled up";
    // B counts for the server only what it stored: the receipts stop there.
    EXPECT_LE(a.events.count(1, 2), static_cast<size_t>(storedWhileFull));
    for (const auto& shown : b.events.of(1, 0)) {
        MsgInfo m;
        EXPECT_TRUE(store->db.SelectMsgById(shown.msg.msgid, m)) << shown.msg.msgid << " shown but not stored";
    }
    const auto errors = b.events.of(0, 9);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, CMsgNetErr::kHistoryWriteFailed);

    // Room again; B signs in anew and gets what it could not store.
    disk.Free();
    b.engine.ImLogic().Logout();
    b.engine.ImLogic().Connect(server.host().c_str(), server.port());
    ASSERT_TRUE(waitLong([&] { return storedCount() == texts; }, std::chrono::seconds(120)))
        << storedCount() << " of " << texts << " stored (" << storedWhileFull << " before)";
    // The rest were confirmed once the server had stored them offline.
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 2) == static_cast<size_t>(texts); }, std::chrono::seconds(60)));
    EXPECT_EQ(a.events.count(1, 4), 0u);
    ASSERT_TRUE(waitLong([&] { return b.events.count(1, 0) == static_cast<size_t>(texts); }, std::chrono::seconds(60)));
    std::set<std::string> shownIds;
    for (const auto& shown : b.events.of(1, 0))
        shownIds.insert(shown.msg.msgid);
    EXPECT_EQ(shownIds.size(), static_cast<size_t>(texts)) << "each text shown once";
    EXPECT_EQ(b.events.count(0, 9), 1u);
    int rows = 0;
    store->db.CountRoomMsgs("10001", &rows);
    EXPECT_EQ(rows, texts);
    std::printf("full disk: %d texts, %d stored while full, error told %zu time(s), %d rows after\n", texts,
                storedWhileFull, b.events.count(0, 9), rows);
    ASSERT_TRUE(waitLong([&] { return b.engine.Queues().RecvQueueSize() == 0; }, std::chrono::seconds(30)));
}
