// A burst of received texts through the engine's receive queue into a real
// im.db: texts that wait together are stored together, each is shown once,
// and a stanza counts as handled only once its text is committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/StanzaHold.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CppSQLite3.h"
#include "foundation/PathUtil.h"
#include "store/CSImDB.h"

namespace {

// Ends as soon as done() holds; generous for a loaded machine.
bool waitLong(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Shown : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (auto* chat = dynamic_cast<CMsgSingleChat*>(msg)) {
                ids.push_back(chat->msg.msgid);
                unread.push_back(chat->room.unread);
            } else if (auto* inRoom = dynamic_cast<CMsgRoomChat*>(msg)) {
                ids.push_back(inRoom->msg.msgid);
                unread.push_back(inRoom->room.unread);
            } else if (dynamic_cast<CMsgNetErr*>(msg)) {
                ++errors;
            }
        }
        msg->Release();
    }
    std::vector<std::string> Ids()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
    std::vector<int> Unread()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return unread;
    }
    int Errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }

private:
    std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<int> unread;
    int errors = 0;
};

MsgInfo text(const std::string& msgid, const std::string& peer = "2002")
{
    MsgInfo m;
    m.msgtype = MSG_SINGLE_TEXT;
    m.msgstate = MSGSTATE_RECEIVED;
    m.msgid = msgid;
    m.roomid = peer;
    m.fromjid = peer + "@lumo.im/pc";
    m.fromuid = peer;
    m.tojid = "1001@lumo.im";
    m.touid = "1001";
    m.msgdata = "text " + msgid;
    m.isread = 0;
    m.delay = 1;
    m.msgdate = "2023-11-15T06:00:00.000Z";
    return m;
}

class ReceiveBurst : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Init("13900000001"));
        engine.MessagingServices().SetMessageStore(&store);
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        // Everyone is known to the contact caches: no directory look-up runs.
        std::list<RosterInfo> roster;
        for (const char* uid : {"1001", "2002", "3003"}) {
            RosterInfo item;
            item.uid = uid;
            item.jid = std::string(uid) + "@lumo.im";
            item.displayname = std::string("user") + uid;
            item.mobile = "1380000" + std::string(uid);
            roster.push_back(item);
        }
        engine.Caches().SetRosterList(roster);
        engine.AddEventListener(&shown);
    }

    void TearDown() override
    {
        engine.StopThreads();
        engine.Thread(ThreadPoster::RecvMsgThread).join();
        engine.RemoveEventListener(&shown);
    }

    // As the chat thread hands out a received stanza: the job holds it.
    void Deliver(const MsgInfo& msg)
    {
        ++delivered;
        chatcore::SetStanzaInHand(ledger, ledger->Received());
        if (msg.msgtype == MSG_SINGLE_CHAT_BACK)
            engine.OnRecvSingleChatBack(msg.tojid, msg.touid, msg.msgid);
        else
            engine.OnRecvSingleChat(msg);
        chatcore::SetStanzaInHand(nullptr, 0);
    }

    // The RecvMsg thread's work for `posts` posted jobs, run here.
    void DealPosted(int posts)
    {
        for (int i = 0; i < posts; ++i)
            engine.DealRecvMsg();
    }

    int Rows(const std::string& where = "1")
    {
        CppSQLite3DB raw;
        raw.open(DbPath());
        return raw.scalarInt("select count(*) from LumoMsgTable where " + where + ";");
    }

    std::string DbPath()
    {
        std::string docs;
        getMyDocumentsPath(docs);
        return docs + "/Lumo/13900000001/db/im.db";
    }

    CSImDB store;
    CSLMWork engine;
    Shown shown;
    uint64_t delivered = 0;  // stanzas handed out on the current ledger
    std::shared_ptr<chatcore::AckLedger> ledger = std::make_shared<chatcore::AckLedger>(nullptr);
};

}  // namespace

// Texts waiting together are one batch: all stored, a duplicate dropped, each
// new one shown once with its own unread count, every stanza handled.
TEST_F(ReceiveBurst, WaitingTextsAreStoredTogetherAndEachShownOnce)
{
    DealPosted(0);
    Deliver(text("t0"));
    DealPosted(1);
    ASSERT_EQ(1u, shown.Ids().size());

    const std::vector<std::string> burst = {"t1", "t2", "t0", "t3", "t2", "t4"};
    for (const std::string& id : burst)
        Deliver(text(id));
    Deliver(text("u1", "3003"));
    engine.DealRecvMsg();  // one post takes the whole batch
    EXPECT_EQ(0u, engine.Queues().RecvQueueSize());
    EXPECT_EQ((std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "u1"}), shown.Ids());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 1}), shown.Unread());
    EXPECT_EQ(delivered, ledger->Handled());
    EXPECT_EQ(6, Rows());

    // The posts of the batch's other jobs find their work done; the next job
    // is taken by its own post.
    DealPosted(static_cast<int>(burst.size()));
    Deliver(text("t5"));
    DealPosted(1);
    EXPECT_EQ(7u, shown.Ids().size());
    RoomInfo room;
    ASSERT_TRUE(store.SelectRoom("2002", room));
    EXPECT_EQ(6, room.unread);
}

// A batch whose store fails: nothing of it is shown or handled, the user is
// told once, and what came before it stays handled. Delivered again (as the
// server does on the next connection) every text is stored once.
TEST_F(ReceiveBurst, AFailedBatchHandlesNothingAndComesAgainWhole)
{
    {
        CppSQLite3DB raw;
        raw.open(DbPath());
        raw.execute(
            "CREATE TRIGGER refused BEFORE INSERT ON LumoMsgTable WHEN new.msgid='b4' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    }
    MsgInfo receipt;
    receipt.msgtype = MSG_SINGLE_CHAT_BACK;
    receipt.msgid = "own";
    const std::vector<MsgInfo> stanzas = {text("b1"), text("b2"), receipt, text("b3"), text("b4"), text("b5")};
    for (const MsgInfo& m : stanzas)
        Deliver(m);
    DealPosted(static_cast<int>(stanzas.size()));

    EXPECT_EQ(0u, engine.Queues().RecvQueueSize());
    EXPECT_EQ((std::vector<std::string>{"b1", "b2"}), shown.Ids());
    EXPECT_EQ(3u, ledger->Handled()) << "b1, b2 and the receipt; nothing of the failed batch";
    EXPECT_EQ(1, shown.Errors());
    EXPECT_EQ(2, Rows());

    {
        CppSQLite3DB raw;
        raw.open(DbPath());
        raw.execute("DROP TRIGGER refused;");
    }
    ledger = std::make_shared<chatcore::AckLedger>(nullptr);
    delivered = 0;
    for (const MsgInfo& m : stanzas)
        Deliver(m);
    DealPosted(static_cast<int>(stanzas.size()));
    EXPECT_EQ((std::vector<std::string>{"b1", "b2", "b3", "b4", "b5"}), shown.Ids());
    EXPECT_EQ(stanzas.size(), ledger->Handled());
    EXPECT_EQ(5, Rows());
    EXPECT_EQ(1, shown.Errors());
}

// A live burst against the running RecvMsg thread: the chat thread waits for
// room instead of queueing without end, and every text arrives.
TEST_F(ReceiveBurst, ALiveBurstWaitsForRoomAndLosesNothing)
{
    ASSERT_TRUE(engine.CreateRecvMsgThread());
    const int texts = static_cast<int>(MessageQueues::kRecvQueueBound) * 3;
    size_t most = 0;
    std::thread chat([&] {
        for (int i = 0; i < texts; ++i) {
            Deliver(text("live-" + std::to_string(i)));
            most = std::max(most, engine.Queues().RecvQueueSize());
        }
    });
    chat.join();
    EXPECT_LE(most, MessageQueues::kRecvQueueBound);
    ASSERT_TRUE(waitLong([&] { return shown.Ids().size() == static_cast<size_t>(texts); }));
    ASSERT_TRUE(waitLong([&] { return ledger->Handled() == static_cast<uint64_t>(texts); }));
    EXPECT_EQ(texts, Rows());
    const std::vector<std::string> ids = shown.Ids();
    for (int i = 0; i < texts; ++i)
        ASSERT_EQ("live-" + std::to_string(i), ids[i]);
}

// Holds up the RecvMsg thread at its first event until opened.
class Gate : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
        msg->Release();
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// Stopping the threads lets a chat thread that waits for room go on.
TEST_F(ReceiveBurst, StoppingTheThreadsReleasesAWaitingChatThread)
{
    Gate gate;
    engine.AddEventListener(&gate);
    ASSERT_TRUE(engine.CreateRecvMsgThread());
    std::atomic<int> pushed{0};
    const int texts = static_cast<int>(MessageQueues::kRecvQueueBound) + 300;
    std::thread chat([&] {
        for (int i = 0; i < texts; ++i, ++pushed)
            Deliver(text("held-" + std::to_string(i)));
    });
    EXPECT_TRUE(waitLong([&] { return engine.Queues().RecvQueueSize() >= MessageQueues::kRecvQueueBound; }));
    EXPECT_LT(pushed.load(), texts);
    engine.StopThreads();
    chat.join();
    EXPECT_EQ(texts, pushed.load());
    gate.Open();
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&gate);
}

namespace {

// A text from 2002 in a room that knows 2002 as a member.
MsgInfo textInRoom(const std::string& msgid, const std::string& room)
{
    MsgInfo m = text(msgid);
    m.msgtype = MSG_ROOM_TEXT;
    m.roomid = room;
    m.roomsrv = room + "@conference.lumo.im";
    m.fromjid = room + "@conference.lumo.im/2002";
    m.isroomchat = 1;
    return m;
}

MsgInfo roomText(const std::string& msgid)
{
    return textInRoom(msgid, "team");
}

MsgInfo otherRoomText(const std::string& msgid)
{
    return textInRoom(msgid, "side");
}

MsgInfo otherSingleText(const std::string& msgid)
{
    return text(msgid, "3003");
}

struct KindCase {
    const char* name;
    MsgInfo (*make)(const std::string& msgid);
    MsgInfo (*other)(const std::string& msgid);  // a text of the other kind
};

MsgInfo singleText(const std::string& msgid)
{
    return text(msgid);
}

}  // namespace

// One-to-one texts and room texts alike: those of one kind waiting together
// are one batch (a text of the other kind ends it), a duplicate is dropped,
// each new one is shown once with its own unread count, and a stanza is
// handled only once its batch is committed; a failed batch is neither shown
// nor handled and comes again whole.
TEST_F(ReceiveBurst, TextsOfOneKindWaitingTogetherAreOneBatch)
{
    for (const char* roomid : {"team", "side"}) {
        RoomInfo room;
        room.roomid = roomid;
        room.roomtype = ROOMTYPE_GROUP;
        room.roomstate = RoomState::Active;
        room.roomsrv = std::string(roomid) + "@conference.lumo.im";
        ASSERT_TRUE(store.InsertRoom(room));
        RoomUserInfo member;
        member.roomid = roomid;
        member.uid = "2002";
        member.jid = "2002@lumo.im";
        ASSERT_TRUE(store.InsertRoomUser(member));
    }
    const KindCase cases[] = {{"one-to-one", singleText, otherRoomText}, {"room", roomText, otherSingleText}};
    for (const KindCase& kind : cases) {
        SCOPED_TRACE(kind.name);
        const std::string p = std::string(kind.name).substr(0, 1);  // ids of this case
        const size_t shownBefore = shown.Ids().size();
        const int rowsBefore = Rows();
        ledger = std::make_shared<chatcore::AckLedger>(nullptr);
        delivered = 0;

        Deliver(kind.make(p + "0"));
        DealPosted(1);
        for (const std::string& id : {p + "1", p + "2", p + "0", p + "3"})
            Deliver(kind.make(id));
        Deliver(kind.other(p + "-other"));
        engine.DealRecvMsg();  // one post takes the four texts, not the other kind's
        EXPECT_EQ(1u, engine.Queues().RecvQueueSize());
        std::vector<std::string> ids = shown.Ids();
        std::vector<int> unread = shown.Unread();
        EXPECT_EQ((std::vector<std::string>{p + "0", p + "1", p + "2", p + "3"}),
                  std::vector<std::string>(ids.begin() + shownBefore, ids.end()));
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), std::vector<int>(unread.begin() + shownBefore, unread.end()));
        EXPECT_EQ(delivered - 1, ledger->Handled()) << "all but the other kind's text";
        DealPosted(4);  // three posts find their work done; the last takes the other kind's text
        EXPECT_EQ(delivered, ledger->Handled());
        EXPECT_EQ(rowsBefore + 5, Rows());

        const int errorsBefore = shown.Errors();
        {
            CppSQLite3DB raw;
            raw.open(DbPath());
            raw.execute("CREATE TRIGGER refused BEFORE INSERT ON LumoMsgTable WHEN new.msgid='" + p +
                        "5' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
        }
        Deliver(kind.make(p + "4"));
        Deliver(kind.make(p + "5"));
        DealPosted(2);
        EXPECT_EQ(shownBefore + 5, shown.Ids().size());
        EXPECT_EQ(delivered - 2, ledger->Handled());
        EXPECT_EQ(errorsBefore + 1, shown.Errors());
        EXPECT_EQ(rowsBefore + 5, Rows());
        {
            CppSQLite3DB raw;
            raw.open(DbPath());
            raw.execute("DROP TRIGGER refused;");
        }
        // Again, as the server hands them over on the next connection.
        ledger = std::make_shared<chatcore::AckLedger>(nullptr);
        delivered = 0;
        Deliver(kind.make(p + "4"));
        Deliver(kind.make(p + "5"));
        DealPosted(2);
        ids = shown.Ids();
        EXPECT_EQ((std::vector<std::string>{p + "4", p + "5"}), std::vector<std::string>(ids.end() - 2, ids.end()));
        EXPECT_EQ(rowsBefore + 7, Rows());
        EXPECT_EQ(delivered, ledger->Handled());
    }
}

namespace {

// What the session list shows of a room, its id written as "R".
std::string sessionOf(const RoomInfo& r)
{
    const MsgInfo& m = r.lastmsg;
    std::string text = r.roomid + "|" + r.roomname + "|" + std::to_string(r.roomtype) + "|" +
                       std::to_string(RoomStateNumber(r.roomstate)) + "|" + std::to_string(r.unread) + "|" +
                       std::to_string(r.nat) + "|" + r.roomsrv + "|" + r.roomheadappear + "|" + r.member.uid + "|" +
                       m.msgid + "|" + m.fromuid + "|" + m.msgdata + "|" + m.msgdate + "|" + std::to_string(m.unread) +
                       "|" + std::to_string(m.nat) + "|" + std::to_string(m.isread);
    for (const std::string room : {"alone", "batch"})
        for (size_t at = text.find(room); at != std::string::npos; at = text.find(room))
            text.replace(at, room.size(), "R");
    return text;
}

}  // namespace

// A batch of one room's texts, from members and from a sender without a
// member row, leaves the room's session entry as handling each text alone:
// the entry made by the first text shown, updated by the last.
TEST_F(ReceiveBurst, ARoomBatchLeavesTheSessionListAsTextsOneByOne)
{
    for (const std::string roomid : {"alone", "batch"}) {
        RoomInfo room;
        room.roomid = roomid;
        room.roomname = "项目组";
        room.roomtype = ROOMTYPE_GROUP;
        room.roomstate = RoomState::Active;
        room.roomsrv = roomid + "@conference.lumo.im";
        ASSERT_TRUE(store.InsertRoom(room));
        for (const char* uid : {"2002", "3003"}) {
            RoomUserInfo member;
            member.roomid = roomid;
            member.uid = uid;
            member.jid = std::string(uid) + "@lumo.im";
            ASSERT_TRUE(store.InsertRoomUser(member));
        }
    }
    // 4004 has no member row yet: its texts are stored and shown all the same,
    // as an open room window shows every stored text.
    const auto texts = [](const std::string& room) {
        std::vector<MsgInfo> out;
        int n = 0;
        for (const char* sender : {"4004", "2002", "4004", "2002", "3003", "4004"}) {
            MsgInfo m = textInRoom(room + std::to_string(n), room);
            m.fromuid = sender;
            m.fromjid = room + "@conference.lumo.im/" + sender;
            m.msgdata = "第" + std::to_string(n++) + "条 &quot;议程&quot; &apos;草稿&apos;";
            out.push_back(m);
        }
        return out;
    };
    for (const MsgInfo& m : texts("alone")) {
        Deliver(m);
        DealPosted(1);
    }
    const size_t shownAlone = shown.Ids().size();
    for (const MsgInfo& m : texts("batch"))
        Deliver(m);
    engine.DealRecvMsg();
    EXPECT_EQ(0u, engine.Queues().RecvQueueSize());
    EXPECT_EQ(2 * shownAlone, shown.Ids().size());

    RoomInfo alone;
    RoomInfo batch;
    ASSERT_TRUE(engine.SessionList().GetRoom("alone", alone));
    ASSERT_TRUE(engine.SessionList().GetRoom("batch", batch));
    EXPECT_EQ(sessionOf(alone), sessionOf(batch));
    EXPECT_EQ("4004", batch.member.uid) << "the entry is the first text's";
    EXPECT_EQ("batch5", batch.lastmsg.msgid);
    EXPECT_EQ("第5条 \"议程\" '草稿'", batch.lastmsg.msgdata);
}

// The same for a one-to-one conversation whose first text is the account's
// own, sent from another device: the entry is made by that text (its
// member is the account), then updated by the peer's last.
TEST_F(ReceiveBurst, AOneToOneBatchLeavesTheSessionListAsTextsOneByOne)
{
    const auto texts = [](const std::string& peer) {
        std::vector<MsgInfo> out;
        MsgInfo echo = text(peer + "-0", peer);
        echo.isecho = true;
        echo.fromuid = "1001";
        echo.fromjid = "1001@lumo.im/phone";
        echo.touid = peer;
        echo.tojid = peer + "@lumo.im";
        out.push_back(echo);
        for (int n = 1; n < 4; ++n)
            out.push_back(text(peer + "-" + std::to_string(n), peer));
        return out;
    };
    for (const MsgInfo& m : texts("2002")) {
        Deliver(m);
        DealPosted(1);
    }
    const size_t shownAlone = shown.Ids().size();
    for (const MsgInfo& m : texts("3003"))
        Deliver(m);
    engine.DealRecvMsg();
    EXPECT_EQ(0u, engine.Queues().RecvQueueSize());
    EXPECT_EQ(2 * shownAlone, shown.Ids().size());

    // What the entry shows, its peer written as "P".
    const auto entryOf = [&](const std::string& peer) {
        RoomInfo r;
        EXPECT_TRUE(engine.SessionList().GetRoom(peer, r)) << peer;
        std::string shownText = r.member.uid + "|" + std::to_string(r.roomtype) + "|" +
                                std::to_string(RoomStateNumber(r.roomstate)) + "|" + std::to_string(r.unread) + "|" +
                                r.lastmsg.msgid + "|" + r.lastmsg.fromuid + "|" + r.lastmsg.msgdata + "|" +
                                std::to_string(r.lastmsg.isread);
        for (size_t at = shownText.find(peer); at != std::string::npos; at = shownText.find(peer))
            shownText.replace(at, peer.size(), "P");
        return shownText;
    };
    EXPECT_EQ(entryOf("2002"), entryOf("3003"));
    RoomInfo batch;
    ASSERT_TRUE(engine.SessionList().GetRoom("3003", batch));
    EXPECT_EQ("1001", batch.member.uid) << "the entry is the first text's";
    EXPECT_EQ("3003-3", batch.lastmsg.msgid);
}
