/*
 * Runs a real CSLMWork engine with its send, receive and peer-read threads and checks three
 * outlets: rows in the message store, packets held by a recording chat client, and events gathered
 * by a listener. Tests call the engine's entries as a window would and its sink operations as the
 * chat adapter would. Much of the work finishes on another thread, so a test polls with waitFor,
 * or queues a later job as a marker, before it reads results. The server clock is set by hand, so
 * time-outs and message dates don't depend on real waiting.
 */
#include <gtest/gtest.h>

#include <json/json.h>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "chat/RecordingIMClient.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "support/EngineFixture.h"
#include "support/TestPictures.h"
#include "foundation/CSBase64Text.h"
#include "foundation/CSMd5.h"
#include "foundation/CSTime.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "platform/SystemTime.h"
#include "messaging/MediaFolders.h"
#include "store/CSImDB.h"
#include "EngineTestSupport.h"
#include "RecordingChat.h"

// The messaging engine behind CSLMWork's entries and sink operations, over a
// real im.db and the adapter with a recording chat client: what is stored,
// what is sent, what the windows are told.
namespace {

using enginetest::waitFor;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;

// Also names the account's folder: the media folder test expects the directories under
// documents/Lumo/13800000000.
const char* const kMobile = "13800000000";
// Server time at the start of every test: 2023-11-14 22:13:20 UTC.
const long long kStartMs = 1700000000000LL;

using Events = lumo::testing::EngineEvents;

// Gives each test a fresh engine, signed in as uid 1001 in the domain lumo.im, with its threads
// running. The helpers below dereference client and db without a check, so they may be used only
// after SetUp has filled both.
class MessagingEngine : public ::testing::Test {
protected:
    // The order matters: account and store first, then the clock, the recording client and the
    // listener, and the threads last. Once a thread runs, it finds everything it may touch in
    // place.
    void SetUp() override
    {
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        UserInfo own;
        own.displayName = "甲";
        engine.Account().SetOwnInfo(own);
        ASSERT_TRUE(engine.SetPhone(kMobile));
        // imDB is a global, read only after SetPhone has succeeded. The fixture keeps the pointer
        // but doesn't own it.
        db = imDB;
        ASSERT_NE(db, nullptr);
        // The server time is handed over together with the local tick count at which it holds.
        engine.ServerClock().SetServerTime(std::to_string(kStartMs), GetTickCount());

        // An ASSERT that fails inside a helper only leaves that helper. The wrapper makes SetUp
        // stop as well, so no test starts without a client.
        ASSERT_NO_FATAL_FAILURE(enginetest::chatThroughRecorder(engine, factory, client));
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
    }

    // The threads are told to stop and then joined before the listener goes. After the joins none
    // of the three can still be reporting to events.
    void TearDown() override
    {
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.Thread(ThreadPoster::RecvMsgThread).join();
        engine.Thread(ThreadPoster::RecvPeerReadThread).join();
        engine.RemoveEventListener(&events);
    }

    // Moves the server clock to `seconds` after the start.
    void SetClock(double seconds)
    {
        // The product is formed as a double before the cast, so fractions of a second survive: 61
        // gives 1700000061000 and 0.5 adds 500 ms. Each call counts from kStartMs, not from the
        // previous setting.
        engine.ServerClock().SetServerTime(std::to_string(kStartMs + static_cast<long long>(seconds * 1000)),
                                           GetTickCount());
    }

    // Copies the XML of what the chat client has been given so far, in its recorded order, so a
    // test can index and compare it at leisure.
    std::vector<std::string> SentXml()
    {
        std::vector<std::string> out;
        for (const auto& sent : client->SentPackets())
            out.push_back(sent.xml);
        return out;
    }

    // The lookup's result is ignored on purpose of the callers: for an unknown id the record comes
    // back with an empty msgid, which tests use both to prove a row is gone and to poll until one
    // appears.
    MsgInfo Stored(const std::string& msgid)
    {
        MsgInfo msg;
        db->SelectMsgById(msgid, msg);
        return msg;
    }

    // Sends one text and waits until the chat client has it.
    std::string SendText(const std::string& to, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        // Counted before the send, so that the wait below ends on growth and works however many
        // packets earlier steps left behind.
        const size_t before = client->SentPackets().size();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns a string.
        EXPECT_EQ(engine.SendSingleText(msgid, ole, to, body), 0);
        EXPECT_TRUE(waitFor([&] { return client->SentPackets().size() > before; }));
        return msgid;
    }

    // A text from peer 1002 as the adapter reports it.
    static MsgInfo Incoming(const std::string& msgid, const std::string& text)
    {
        // The date here, 06:00:00, differs from the start of the test clock, so a check can tell
        // whether a stored time came from the message or from the server clock.
        MsgInfo msg;
        msg.msgtype = MSG_SINGLE_TEXT;
        msg.msgstate = MSGSTATE_RECEIVED;
        msg.msgid = msgid;
        msg.roomid = "1002";
        msg.fromjid = "1002@lumo.im/pc_x";
        msg.fromuid = "1002";
        msg.tojid = "1001@lumo.im";
        msg.touid = "1001";
        msg.msgdata = text;
        msg.isread = 0;
        msg.msgdate = "2023-11-15T06:00:00.000Z";
        return msg;
    }

    // Hands a message to the receive thread and waits until listeners hear of it. It suits only
    // messages that get reported: for a duplicate no event (1, 0) comes and the wait would fail,
    // so those go through OnRecvSingleChat and DrainReceive.
    void Receive(const MsgInfo& msg)
    {
        const size_t before = events.count(1, 0);
        engine.OnRecvSingleChat(msg);
        ASSERT_TRUE(waitFor([&] { return events.count(1, 0) > before; }));
    }

    // Waits until the receive thread has handled everything queued so far.
    void DrainReceive()
    {
        // An empty queue says only that the last job has been taken, not that it is done.
        ASSERT_TRUE(waitFor([&] { return engine.Queues().RecvQueueSize() == 0; }));
        // The last job popped may still run: a receipt job behind it marks the end.
        const size_t before = events.count(1, 2);
        // The marker itself raises an event (1, 2), although no message has the id "drain". A test
        // that counts receipts must allow for one more after each call.
        engine.OnRecvSingleChatBack("", "", "drain");
        ASSERT_TRUE(waitFor([&] { return events.count(1, 2) > before; }));
    }

    // Members are destroyed in reverse order: events goes before engine, which is why TearDown
    // unregisters it, and factory goes last, so it outlives the engine whose clients it makes.
    RecordingClientFactory factory;
    CSLMWork engine;
    // Filled in by chatThroughRecorder and never deleted here.
    RecordingIMClient* client = nullptr;
    CSImDB* db = nullptr;
    // Events are looked up by two numbers. Here (1, 0) is an incoming message, (1, 2) a receipt,
    // (1, 4) a failed send and (1, 8) someone entering a room.
    Events events;
};

}  // namespace

TEST_F(MessagingEngine, TextIsStoredEscapedRegisteredSentAndConfirmedByItsReceipt)
{
    // Both quote kinds are used because each has its own entity, and the same text is then
    // followed through store, packet, sent list and session list.
    const std::string typed = "it's \"ok\"";
    const std::string msgid = SendText("1002", typed);
    ASSERT_EQ(msgid.size(), 32u);

    const MsgInfo stored = Stored(msgid);
    EXPECT_EQ(stored.msgdata, "it&apos;s &quot;ok&quot;");
    EXPECT_EQ(stored.msgstate, MSGSTATE_SENDING);
    EXPECT_EQ(stored.tojid, "1002@lumo.im");
    EXPECT_EQ(stored.roomid, "1002");
    EXPECT_EQ(stored.sendnick, "甲");

    // The packet carries the stored id and the escaped text.
    const std::vector<std::string> sent = SentXml();
    // ASSERT, since the checks below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("id=\"" + msgid + "\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("to=\"1002@lumo.im\""), std::string::npos) << sent[0];
    // Two layers of escaping: the apostrophe is stored as &apos; and building the XML escapes the
    // ampersand again, giving &amp;apos;. A receiver's XML parser takes off one layer and is left
    // with the stored form.
    EXPECT_NE(sent[0].find("it&amp;apos;s &amp;quot;ok&amp;quot;"), std::string::npos) << sent[0];

    // Waiting for its receipt, kept escaped; the session list shows it as typed.
    MsgInfo pending;
    engine.GetSentMsg(msgid, &pending);
    EXPECT_EQ(pending.msgdata, "it&apos;s &quot;ok&quot;");
    RoomInfo session;
    // The session list holds its own, unescaped copy of the last message, so text taken from it
    // must not be unescaped again.
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(session.lastmsg.msgdata, typed);

    engine.OnRecvSingleChatBack("1002@lumo.im", "1002", msgid);
    ASSERT_TRUE(waitFor([&] { return events.count(1, 2) == 1; }));
    EXPECT_EQ(events.of(1, 2)[0].texts, (std::vector<std::string>{"1002@lumo.im", "1002", msgid}));
    // This and the pending count are read without a wait, so the test relies on both being brought
    // up to date before listeners hear of the receipt.
    EXPECT_EQ(Stored(msgid).msgstate, MSGSTATE_CONFIRMED);
    EXPECT_EQ(engine.Sent().PendingCount(), 0u);
}

TEST_F(MessagingEngine, ReceiverWithADomainIsKept)
{
    const std::string msgid = SendText("1003@other.im", "x");
    EXPECT_EQ(Stored(msgid).tojid, "1003@other.im");
    EXPECT_EQ(Stored(msgid).roomid, "1003");
}

TEST_F(MessagingEngine, EntriesRefuseWhileOfflineAndStoreNothing)
{
    engine.SetOffline(true);
    // Recognisable values in both out-parameters show that a refused call writes to neither.
    // Comparing the double exactly is fine, because nothing computes with it.
    std::string msgid = "untouched";
    double ole = 42;
    EXPECT_EQ(engine.SendSingleText(msgid, ole, "1002", "x"), 1);
    EXPECT_EQ(engine.SendRoomText(msgid, ole, "r1", "r1@conference.lumo.im", "x"), 1);
    EXPECT_EQ(msgid, "untouched");
    EXPECT_EQ(ole, 42);
    RoomInfo session;
    EXPECT_FALSE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(engine.Queues().SendQueueSize(), 0u);
    // Starts at -1 so that the 0 below can only have been written by the call.
    int total = -1;
    std::list<MsgInfo> page;
    engine.GetRoomMsgPage("1002", 20, 1, page, total);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(SentXml().empty());
}

TEST_F(MessagingEngine, NoReceiptWithinAMinuteFailsTheMessage)
{
    const std::string msgid = SendText("1002", "hello");

    // The message is about 30 seconds old by the server clock, still inside the limit. It stays
    // pending, and nothing is reported.
    SetClock(30);
    engine.DealMsgTimeOut();
    EXPECT_EQ(events.count(1, 4), 0u);
    EXPECT_EQ(Stored(msgid).msgstate, MSGSTATE_SENDING);

    // One second past the minute. DealMsgTimeOut works on the calling thread, so the event, the
    // stored state and the sent list can be checked straight away.
    SetClock(61);
    engine.DealMsgTimeOut();
    ASSERT_EQ(events.count(1, 4), 1u);
    EXPECT_EQ(events.of(1, 4)[0].msg.msgid, msgid);
    EXPECT_EQ(events.of(1, 4)[0].msg.msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(Stored(msgid).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(engine.Sent().PendingCount(), 0u);
    // The first sweep took the message out of the sent list, so a second one finds nothing to
    // report.
    engine.DealMsgTimeOut();
    EXPECT_EQ(events.count(1, 4), 1u) << "told once";

    // A receipt after the time-out still marks it delivered.
    engine.OnRecvSingleChatBack("1002@lumo.im", "1002", msgid);
    ASSERT_TRUE(waitFor([&] { return Stored(msgid).msgstate == MSGSTATE_CONFIRMED; }));
}

TEST_F(MessagingEngine, BouncedMessageFailsAtOnceAndIsToldOnce)
{
    const std::string msgid = SendText("1002", "hello");
    // A bounce doesn't wait for the clock. It ends in the same state and the same event as a
    // time-out, with the failure already visible when the call returns.
    engine.OnSendFailed("1002@lumo.im", msgid);
    ASSERT_EQ(events.count(1, 4), 1u);
    EXPECT_EQ(events.of(1, 4)[0].msg.msgid, msgid);
    EXPECT_EQ(events.of(1, 4)[0].msg.msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(Stored(msgid).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(engine.Sent().PendingCount(), 0u);

    // Removal from the sent list is what keeps the failure from being told twice: neither a second
    // bounce nor the sweep at 120 seconds finds the id any more.
    engine.OnSendFailed("1002@lumo.im", msgid);
    SetClock(120);
    engine.DealMsgTimeOut();
    EXPECT_EQ(events.count(1, 4), 1u);
    // An id that was never sent is ignored without an event.
    engine.OnSendFailed("1002@lumo.im", "never-sent");
    EXPECT_EQ(events.count(1, 4), 1u);
}

TEST_F(MessagingEngine, IncomingTextIsStoredAsDeliveredAndReportedResolvedOnce)
{
    // Arrives escaped and is stored unchanged, while the copies given to listeners, in msg and in
    // room.lastmsg, have the entities resolved.
    Receive(Incoming("in1", "a &quot;b&quot; &apos;c&apos;"));
    const auto seen = events.of(1, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg.msgdata, "a \"b\" 'c'");
    EXPECT_EQ(seen[0].room.lastmsg.msgdata, "a \"b\" 'c'");
    EXPECT_EQ(seen[0].room.roomid, "1002");
    EXPECT_EQ(seen[0].room.roomtype, ROOMTYPE_SINGLE);
    EXPECT_EQ(seen[0].msg.unread, 1);
    // Not delayed: the time is the client's server clock, shown with a blank.
    EXPECT_EQ(seen[0].msg.msgdate.rfind("2023-11-15 06:13:2", 0), 0u) << seen[0].msg.msgdate;
    EXPECT_EQ(Stored("in1").msgdata, "a &quot;b&quot; &apos;c&apos;");
    EXPECT_EQ(Stored("in1").isread, 0);
    EXPECT_TRUE(SentXml().empty()) << "no window open, no read receipt";

    // The same message again (an offline copy): neither stored nor reported.
    engine.OnRecvSingleChat(Incoming("in1", "a"));
    // Receive can't be used here, since a duplicate raises no event (1, 0) to wait for.
    DrainReceive();
    EXPECT_EQ(events.count(1, 0), 1u);
    int rows = 0;
    // Counting rows as well as events catches a second copy that was stored silently.
    db->CountRoomMsgs("1002", &rows);
    EXPECT_EQ(rows, 1);
}

TEST_F(MessagingEngine, DelayedMessageKeepsItsOwnTime)
{
    MsgInfo msg = Incoming("late", "x");
    msg.delay = 1;
    // Expected back as "2020-01-02 03:04:05": the T becomes a blank, the milliseconds and the Z
    // are dropped, and the hour isn't shifted. Without the delay mark the server clock would
    // replace it.
    msg.msgdate = "2020-01-02T03:04:05.678Z";
    Receive(msg);
    EXPECT_EQ(events.of(1, 0)[0].msg.msgdate, "2020-01-02 03:04:05");
    EXPECT_EQ(Stored("late").delay, 1);
}

TEST_F(MessagingEngine, ReadReceiptGoesOutOnlyWhileTheConversationIsOpenAndNeverForAnEcho)
{
    // Opening the window queues a receipt for nothing yet.
    engine.PostPeerRead("1002");
    // Receipts depend on the conversation counting as open, so the message must not arrive before
    // this holds.
    ASSERT_TRUE(waitFor([&] { return engine.IsRoomActive("1002"); }));
    Receive(Incoming("open1", "x"));
    // The receipt needs its own wait, as Receive returns once the message has been reported, not
    // once a receipt has gone out.
    ASSERT_TRUE(waitFor([&] { return SentXml().size() == 1; }));
    EXPECT_NE(SentXml()[0].find("urn:lumo:read:client"), std::string::npos) << SentXml()[0];
    EXPECT_NE(SentXml()[0].find("to=\"1002@lumo.im\""), std::string::npos) << SentXml()[0];
    EXPECT_NE(SentXml()[0].find("open1"), std::string::npos);
    EXPECT_EQ(Stored("open1").isread, 1);
    // The flag records that the peer has been told, so opening the conversation again has nothing
    // to report for this message.
    EXPECT_EQ(Stored("open1").tellpeerread, 1);

    // An own message from another device: read, filed with the receiver, no receipt.
    MsgInfo echo = Incoming("echo1", "mine");
    // An echo comes from the user's own account, so sender and receiver are swapped against
    // Incoming, while roomid stays "1002", the other party.
    echo.isecho = true;
    echo.fromjid = "1001@lumo.im/phone";
    echo.fromuid = "1001";
    echo.tojid = "1002@lumo.im";
    echo.touid = "1002";
    Receive(echo);
    EXPECT_EQ(events.of(1, 0).back().room.roomid, "1002");
    EXPECT_EQ(Stored("echo1").isread, 1);
    EXPECT_EQ(SentXml().size(), 1u);

    // With the conversation closed, the next message is stored unread and the packet count stays
    // at one.
    engine.RemovePeerRead("1002");
    Receive(Incoming("closed1", "x"));
    EXPECT_EQ(SentXml().size(), 1u);
    EXPECT_EQ(Stored("closed1").isread, 0);
}

TEST_F(MessagingEngine, OpeningAConversationReportsThePeersNewestUnreportedMessage)
{
    Receive(Incoming("old", "1"));
    // Five seconds between the two messages give them different times, so which one is newest is
    // settled.
    SetClock(5);
    Receive(Incoming("new", "2"));
    ASSERT_TRUE(SentXml().empty());

    engine.PostPeerRead("1002");
    ASSERT_TRUE(waitFor([&] { return SentXml().size() == 1; }));
    EXPECT_NE(SentXml()[0].find("id=\"new\""), std::string::npos) << SentXml()[0];
    // The flags are written separately from the packet, so the older message has to be waited for
    // as well.
    EXPECT_TRUE(waitFor([&] { return Stored("old").tellpeerread == 1; }));
    // Because the flag stays 0, opening the conversation again sends the receipt for "new" once
    // more. The second packet further down depends on that.
    EXPECT_EQ(Stored("new").tellpeerread, 0) << "the newest keeps its flag";

    // A group room gets its mention flag cleared and nothing is sent.
    RoomInfo room;
    room.roomid = "g1";
    room.roomtype = ROOMTYPE_GROUP;
    engine.SessionList().AddOrUpdate(room);
    engine.PostPeerRead("g1");
    engine.PostPeerRead("1002");  // behind it on the same thread
    // Had the group room sent something, it would be the second packet, and the id check on the
    // next line would fail.
    ASSERT_TRUE(waitFor([&] { return SentXml().size() == 2; }));
    EXPECT_NE(SentXml()[1].find("id=\"new\""), std::string::npos);
}

TEST_F(MessagingEngine, MarkingReadAndPinningAConversation)
{
    Receive(Incoming("u1", "x"));
    Receive(Incoming("u2", "y"));
    RoomInfo session;
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(session.unread, 2);

    engine.MarkSessionRead("1002");
    // MarkSessionRead only queues the work. The store and the session list are updated apart from
    // each other, so each gets its own wait.
    ASSERT_TRUE(waitFor([&] { return Stored("u2").isread == 1; }));
    ASSERT_TRUE(waitFor([&] {
        RoomInfo now;
        return engine.SessionList().GetRoom("1002", now) && now.unread == 0;
    }));

    // Pinning has taken effect when the call returns, so the store is read at once. A pinned row
    // carries a topdate, which unpinning clears in the store only.
    EXPECT_TRUE(engine.SetSessionTop("1002", 1));
    RoomInfo stored;
    ASSERT_TRUE(db->SelectRoom("1002", stored));
    EXPECT_EQ(stored.ntop, 1);
    EXPECT_FALSE(stored.topdate.empty());
    EXPECT_TRUE(engine.SetSessionTop("1002", 0));
    ASSERT_TRUE(db->SelectRoom("1002", stored));
    EXPECT_EQ(stored.ntop, 0);
    EXPECT_EQ(stored.topdate, "");
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(session.ntop, 0);
    EXPECT_FALSE(session.topdate.empty()) << "kept in memory when unpinning";
}

// What the user sends moves its conversation's row to the top of the list
// the sign-in keeps, with the time of the send, for a room as for a peer,
// without waiting for the next sign-in's read-back.
TEST_F(MessagingEngine, WhatTheUserSendsMovesItsRowToTheTopWithTheSendsTime)
{
    // One way of sending per case, so that rooms and peers go through the same checks.
    struct Case {
        const char* name;
        std::string roomid;
        std::function<int(std::string&, double&)> send;
    };
    const std::vector<Case> cases = {
        {"room", "r7",
         [&](std::string& msgid, double& ole) {
             return engine.SendRoomText(msgid, ole, "r7", "r7@conference.lumo.im", "room text");
         }},
        {"peer", "1003",
         [&](std::string& msgid, double& ole) { return engine.SendSingleText(msgid, ole, "1003", "hi"); }},
    };
    // Listed at sign-in, an hour before the test starts.
    RoomInfo room;
    // Its old roomdate, 21:13:20 against a start at 22:13:20, means that only the send can account
    // for a newer time.
    room.roomid = "r7";
    room.roomtype = ROOMTYPE_GROUP;
    room.roomsrv = "r7@conference.lumo.im";
    room.roomname = "七组";
    room.roomdate = "2023-11-14T21:13:20.000";
    RoomInfo peer;
    peer.roomid = "1003";
    peer.roomtype = ROOMTYPE_SINGLE;
    peer.roomname = "丙";
    peer.roomdate = "2023-11-14T21:13:21.000";
    engine.SessionList().Assign({room, peer});
    // Counts on through both cases: the first receives at 60 s and sends at 120 s, the second at
    // 180 s and 240 s. Each write is therefore later than the ones before it.
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Somebody else writes last, then the user sends.
        SetClock(60 * ++minute);
        Receive(Incoming("in-" + std::string(c.name), "latest"));
        SetClock(60 * ++minute);
        std::string msgid;
        double ole = 0;
        ASSERT_EQ(c.send(msgid, ole), 0);
        // Until the row is stored, Stored returns an empty msgid, so comparing with the returned
        // id waits for the right moment.
        ASSERT_TRUE(waitFor([&] { return Stored(msgid).msgid == msgid; }));
        // Brings the stored date into the form the session list uses, so the two can be compared
        // as text.
        const std::string sentAt = CSImDB::FormatMsgDate(Stored(msgid).msgdate);
        std::list<RoomInfo> listed;
        ASSERT_TRUE(engine.GetSessionList(listed));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().roomid, c.roomid) << "first of " << listed.size();
        for (const RoomInfo& row : listed) {
            if (row.roomid == c.roomid) {
                EXPECT_EQ(row.roomdate, sentAt);
            }
        }
    }
}

TEST_F(MessagingEngine, RoomTextWaitsWhileTheRoomIsTemporaryAndOnceSentWaitsForItsReceipt)
{
    RoomInfo temp;
    temp.roomid = "r1";
    temp.roomtype = ROOMTYPE_GROUP;
    // This room and the one below differ only in id and server address; both are group rooms.
    temp.roomsrv = "r1@temp";
    engine.SessionList().AddOrUpdate(temp);
    std::string cachedId;
    double ole = 0;
    // Returns 0 although nothing goes out: the text is accepted and stored with cache set to 1.
    ASSERT_EQ(engine.SendRoomText(cachedId, ole, "r1", "r1@temp", "wait"), 0);
    ASSERT_TRUE(waitFor([&] { return Stored(cachedId).msgid == cachedId; }));
    EXPECT_EQ(Stored(cachedId).cache, 1);
    EXPECT_TRUE(SentXml().empty());

    RoomInfo real;
    real.roomid = "r2";
    real.roomtype = ROOMTYPE_GROUP;
    real.roomsrv = "r2@conference.lumo.im";
    engine.SessionList().AddOrUpdate(real);
    std::string sentId;
    ASSERT_EQ(engine.SendRoomText(sentId, ole, "r2", "r2@conference.lumo.im", "it's"), 0);
    // Exactly one packet, so the text held back for r1 hasn't slipped out along with it.
    ASSERT_TRUE(waitFor([&] { return SentXml().size() == 1; }));
    EXPECT_NE(SentXml()[0].find("type=\"groupchat\""), std::string::npos) << SentXml()[0];
    EXPECT_EQ(Stored(sentId).cache, 0);
    EXPECT_EQ(Stored(sentId).msgdata, "it&apos;s");
    // The room service acknowledges room messages as the server does others.
    EXPECT_EQ(engine.Sent().PendingCount(), 1u) << "the sent one only";
    MsgInfo waiting;
    engine.Sent().GetSentMsg(sentId, &waiting);
    EXPECT_EQ(waiting.msgid, sentId);
}

TEST_F(MessagingEngine, HistoryPageLeavesOutNoticesAndVoiceAndDecodesCards)
{
    // A row goes straight into the store. The ASSERT inside leaves only the lambda, so a failed
    // insert marks the test as failed but doesn't stop it there.
    auto row = [&](const std::string& id, int type, const std::string& data, const std::string& date) {
        MsgInfo msg;
        msg.roomid = "r9";
        msg.msgid = id;
        msg.msgtype = type;
        msg.msgdata = data;
        msg.msgdate = date;
        ASSERT_TRUE(db->InsertMsg(&msg));
    };
    // Dates one second apart fix the order, newest last, while pages come back newest first.
    row("enter", MSG_ROOM_ENTER_NOTICE, "x进入了房间", "2023-01-01T00:00:01.000Z");
    row("left", MSG_ROOM_LEAVE_NOTICE, "left", "2023-01-01T00:00:02.000Z");
    row("voice", MSG_ROOM_VOICE, "", "2023-01-01T00:00:03.000Z");
    row("card", MSG_ROOM_FRIEND_CARD,
        "{\"type\":0,\"jid\":\"1005@lumo.im\",\"uid\":\"1005\",\"name\":\"老王\",\"icon\":\"\",\"icon_path\":\"\"}",
        "2023-01-01T00:00:04.000Z");
    row("text", MSG_ROOM_TEXT, "hi", "2023-01-01T00:00:05.000Z");

    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(engine.GetRoomMsgPage("r9", 20, 1, page, total));
    // Five rows less the two notices make 3. The page leaves out the voice message too, so it
    // holds 2, and a caller can't take total as the number of rows it will be shown.
    EXPECT_EQ(total, 3) << "messages only: notices are not counted, voice is";
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page.front().msgid, "text");
    EXPECT_EQ(page.back().msgid, "card");
    EXPECT_EQ(page.back().card.uid, "1005");
    EXPECT_EQ(page.back().card.name, "老王");

    // A newer voice message takes no place: a page of one is the newest
    // message shown, and the next page the one before it.
    page.clear();
    row("v2", MSG_ROOM_VOICE, "", "2023-01-01T00:00:06.000Z");
    row("left2", MSG_ROOM_LEAVE_NOTICE, "left", "2023-01-01T00:00:07.000Z");
    ASSERT_TRUE(engine.GetRoomMsgPage("r9", 1, 1, page, total));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.front().msgid, "text");
    // The new voice message raises the count from 3 to 4; the new notice doesn't.
    EXPECT_EQ(total, 4);
    // The list still holds "text" from the page before. Its size of one afterwards shows that the
    // call replaces the contents and doesn't append.
    ASSERT_TRUE(engine.GetRoomMsgPage("r9", 1, 2, page, total));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.front().msgid, "card");

    // A room of voice messages and notices only: an empty page.
    std::list<MsgInfo> none;
    MsgInfo onlyVoice;
    onlyVoice.roomid = "r10";
    onlyVoice.msgid = "v4";
    onlyVoice.msgtype = MSG_ROOM_VOICE;
    onlyVoice.msgdate = "2023-01-01T00:00:08.000Z";
    ASSERT_TRUE(db->InsertMsg(&onlyVoice));
    ASSERT_TRUE(engine.GetRoomMsgPage("r10", 20, 1, none, total));
    EXPECT_TRUE(none.empty());
    // An empty page with a total of 1: the voice message is counted though never listed.
    EXPECT_EQ(total, 1);
}

TEST_F(MessagingEngine, DeletingAConversationTakesItsRowsAndSessionEntry)
{
    Receive(Incoming("d1", "x"));
    EXPECT_TRUE(engine.DeleteRoom("1002"));
    RoomInfo session;
    EXPECT_FALSE(engine.SessionList().GetRoom("1002", session));
    // An empty msgid from Stored means that the row is gone.
    EXPECT_TRUE(Stored("d1").msgid.empty());
}

// A deleted conversation takes its pictures' files: its own pictures and
// previews, the received previews, the received full pictures no message
// left names (one an earlier version kept by message included), and then
// its folder. A full picture another conversation's message names stays,
// as does a file outside the picture folder a row happens to name.
TEST_F(MessagingEngine, DeletingAConversationTakesItsPicturesButNotThoseOthersName)
{
    const std::string pict = engine.GetPictDir();
    std::string documents;
    ASSERT_TRUE(getMyDocumentsPath(&documents));
    const std::string outside = documents + "/outside-pict.png";
    const auto conv = [&](const std::string& roomid, const char* part) {
        return DocumentsLayout::ConversationPictFolder(pict, roomid, part);
    };
    const auto received = [&](const std::string& url) { return MediaFolders::ReceivedPictPath(pict, url); };
    const std::string shared = "https://files.lumo.im/p/shared.png";
    const std::string byAddress = "https://elsewhere.example/d.webp";
    // In picture rows pictpath names the preview, under slt/, and voicepath the full picture:
    // under yt/ for an own one, or at the place worked out from its address for a received one.
    // Rows with both left empty still lead to a file through picturl alone.
    const struct {
        const char* msgid;
        const char* roomid;
        int msgtype;
        std::string pictpath;
        std::string voicepath;
        std::string picturl;
    } rows[] = {
        {"own", "1002", MSG_SINGLE_PICTURE, conv("1002", "slt/") + "own_nail.png", conv("1002", "yt/") + "own.png",
         "https://files.lumo.im/p/own.png"},
        {"mine-only", "1002", MSG_SINGLE_PICTURE, conv("1002", "slt/") + "r1_small.jpeg",
         received("https://files.lumo.im/p/a.jpg"), "https://files.lumo.im/p/a.jpg"},
        {"shared-here", "1002", MSG_SINGLE_PICTURE, conv("1002", "slt/") + "r2_small.png", received(shared), shared},
        {"opened", "1002", MSG_SINGLE_PICTURE, "", "", "https://elsewhere.example/b.gif"},
        {"earlier", "1002", MSG_SINGLE_PICTURE, "", "", "https://files.lumo.im/p/c.png"},
        {"odd-row", "1002", MSG_SINGLE_PICTURE, "", outside, ""},
        {"shared-there", "1003", MSG_SINGLE_PICTURE, conv("1003", "slt/") + "s_small.png", received(shared), shared},
        // The same address, one row naming its file and the other none (off
        // the file servers, fetched when opened).
        {"by-address-here", "1002", MSG_SINGLE_PICTURE, "", received(byAddress), byAddress},
        {"by-address-there", "1003", MSG_ROOM_PICTURE, "", "", byAddress},
    };
    // What must remain after the deletion. The shared picture stays because shared-there names its
    // file; the by-address one stays although the row in 1003 gives only its address. Entries
    // refer to rows by index, so a row inserted in the middle means renumbering here.
    const struct {
        std::string path;
        bool stays;
    } files[] = {
        {rows[0].pictpath, false},
        {rows[0].voicepath, false},
        {rows[0].pictpath + ".other", true},  // a file no row names, which keeps its folder
        {rows[1].pictpath, false},
        {rows[1].voicepath, false},
        {rows[2].pictpath, false},
        {received(shared), true},
        {received("https://elsewhere.example/b.gif"), false},
        {MediaFolders::EarlierReceivedPictPath(pict, "https://files.lumo.im/p/c.png", "1002", "earlier"), false},
        {outside, true},
        {rows[6].pictpath, true},
        {received(byAddress), true},
    };
    // Rows are inserted directly, past the receive path, so nothing is fetched or written except
    // the files made below.
    for (const auto& row : rows) {
        MsgInfo m = Incoming(row.msgid, "");
        m.roomid = row.roomid;
        m.msgtype = row.msgtype;
        m.pictpath = row.pictpath;
        m.voicepath = row.voicepath;
        m.picturl = row.picturl;
        ASSERT_TRUE(db->InsertMsg(&m)) << row.msgid;
    }
    for (const auto& file : files) {
        // The folder is the path up to its last slash and has to exist before the file can be
        // written. One byte is enough, since only existence is checked.
        ASSERT_TRUE(createDirectoryPath(file.path.substr(0, file.path.rfind('/'))));
        ASSERT_TRUE(writeFileBytes(file.path, "x", size_t{1})) << file.path;
    }

    EXPECT_TRUE(engine.DeleteRoom("1002"));
    for (const auto& file : files)
        EXPECT_EQ(fileExists(file.path), file.stays) << file.path;
    // Kept alive by own_nail.png.other, the file no row names.
    EXPECT_TRUE(fileExists(conv("1002", "slt/"))) << "a folder holding a file stays";
    EXPECT_FALSE(fileExists(conv("1002", "yt/"))) << "an emptied folder goes";
    EXPECT_TRUE(Stored("own").msgid.empty());
    EXPECT_EQ(Stored("shared-there").picturl, shared);
    // It lies directly in the documents folder, out of the deletion's reach, so the test removes
    // it itself.
    deleteFile(outside);
}

TEST_F(MessagingEngine, MediaFoldersLieInTheAccountFolderAndPeerNamesNeverChooseAPath)
{
    std::string documents;
    ASSERT_TRUE(getMyDocumentsPath(&documents));
    const std::string account = documents + "/Lumo/" + kMobile;
    EXPECT_EQ(engine.GetPictDir(), account + "/blob/Msg/Pict/");
    EXPECT_EQ(engine.GetCutPictDir(), account + "/blob/Cut/Pict/");
    EXPECT_EQ(engine.GetVoiceDir(), account + "/blob/Msg/Voice/");
    EXPECT_TRUE(engine.CreateCutPictDir());

    // A picture whose id, sender and extension try to leave the folder.
    MsgInfo pict = Incoming("../../../evil", "QUJD");
    // Three values chosen by the sender would normally shape the path: message id, conversation
    // and extension.
    pict.msgtype = MSG_SINGLE_PICTURE;
    pict.roomid = "../x";
    pict.pictext = "sh";
    Receive(pict);
    const std::string path = events.of(1, 0)[0].msg.pictpath;
    std::string id = "../../../evil";
    // md5HexLower replaces the string by its digest in place, so from here on id holds the name
    // used on disk.
    md5HexLower(id);
    std::string room = "../x";
    md5HexLower(room);
    // Conversation and id appear only as digests, which contain no dots or slashes, and the
    // extension "sh" has become "dat".
    EXPECT_EQ(path, engine.GetPictDir() + room + "/slt/" + id + "_small.dat");
    EXPECT_EQ(enginetest::readFile(path), "ABC");
}

// A thumbnail is drawn small: one whose header announces more than a face
// may have is not kept, and its message lands without it.
TEST_F(MessagingEngine, AThumbnailLargerThanAFaceIsNotKept)
{
    namespace pics = lumo::testing;
    // Three formats with oversized dimensions, an ordinary photo of 3000 by 2000, which is also
    // too large, and a 160 by 90 thumbnail that is kept.
    const struct {
        const char* id;
        std::string bytes;
        bool kept;
    } rows[] = {
        {"bomb-png", pics::pngPicture(pics::kBombSide, pics::kBombSide), false},
        {"bomb-jpeg", pics::jpegPicture(pics::kBombSide, pics::kBombSide), false},
        {"bomb-gif", pics::gifPicture(pics::kBombSide, pics::kBombSide), false},
        {"photo", pics::pngPicture(3000, 2000), false},
        {"thumbnail", pics::pngPicture(160, 90), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        MsgInfo pict = Incoming(row.id, CSBase64Text::Encode(row.bytes.data(), row.bytes.size()));
        pict.msgtype = MSG_SINGLE_PICTURE;
        // All rows claim to be png, including those with JPEG and GIF bytes, so the size has to be
        // found from the bytes and not from the extension.
        pict.pictext = "png";
        Receive(pict);
        const std::string path = events.of(1, 0).back().msg.pictpath;
        // The path is filled in even when no file was kept. Whoever uses it must check that the
        // file exists.
        EXPECT_FALSE(path.empty());
        EXPECT_EQ(fileExists(path), row.kept);
        if (row.kept) {
            // Compared inside EXPECT_TRUE, so a mismatch doesn't print the raw picture bytes.
            EXPECT_TRUE(enginetest::readFile(path) == row.bytes);
        }
        EXPECT_EQ(Stored(row.id).msgid, row.id) << "the message lands";
    }
}

TEST_F(MessagingEngine, SentListFindsTheFirstOfTwoWithOneIdAndKeepsIt)
{
    MsgInfo first = Incoming("dup", "first");
    MsgInfo second = Incoming("dup", "second");
    // Ids in the sent list aren't forced to be unique: both entries stay, in the order added, and
    // the count is 2.
    engine.AddSentMsg(&first);
    engine.AddSentMsg(&second);
    MsgInfo out;
    out.msgdata = "untouched";
    // An unknown id leaves the caller's record as it was, so a caller has to preset it to notice a
    // miss.
    engine.GetSentMsg("none", &out);
    EXPECT_EQ(out.msgdata, "untouched");
    engine.GetSentMsg("dup", &out);
    EXPECT_EQ(out.msgdata, "first");
    EXPECT_EQ(engine.Sent().PendingCount(), 2u);
    // Takes out only the first entry with the id, which brings the second one into view.
    EXPECT_TRUE(engine.RemovePendingSent("dup"));
    engine.GetSentMsg("dup", &out);
    EXPECT_EQ(out.msgdata, "second");
}

TEST_F(MessagingEngine, QueuesKeepPushOrderAndAnEmptyPopLeavesTheRecord)
{
    MsgInfo out;
    out.msgid = "as constructed";
    // An empty queue answers false at once instead of blocking, and the record passed in isn't
    // touched.
    EXPECT_FALSE(engine.PopRecvJob(out));
    EXPECT_FALSE(engine.PopSendJob(out));
    EXPECT_EQ(out.msgid, "as constructed");
    for (const char* id : {"j1", "j2"}) {
        MsgInfo job;
        job.msgid = id;
        engine.PushSendJob(job);
    }
    ASSERT_TRUE(engine.PopSendJob(out));
    EXPECT_EQ(out.msgid, "j1");
    ASSERT_TRUE(engine.PopSendJob(out));
    EXPECT_EQ(out.msgid, "j2");
}

TEST_F(MessagingEngine, ReceivedFriendCardIsStoredAsItsJsonWithTheIconFromTheAvatarMap)
{
    // The card's person is unknown; the avatar map knows a picture address.
    std::map<int, UidAppearInfo> appear;
    // Keyed by the numeric uid, whereas the card carries the same uid as text.
    appear[1005].uid = 1005;
    appear[1005].photourl = "http://127.0.0.1:9/avatar.png";
    engine.Caches().SetUidAppearMap(appear);

    // The body text is a placeholder: the stored msgdata is JSON built from the card's fields.
    MsgInfo card = Incoming("card1", "<stanza/>");
    card.msgtype = MSG_SINGLE_FRIEND_CARD;
    card.card.uid = "1005";
    card.card.jid = "1005@lumo.im";
    card.card.name = "from the stanza";
    Receive(card);

    Json::Value json;
    ASSERT_TRUE(Json::Reader().parse(Stored("card1").msgdata, json)) << Stored("card1").msgdata;
    EXPECT_EQ(json["type"].asInt(), 0);
    EXPECT_EQ(json["uid"].asString(), "1005");
    EXPECT_EQ(json["jid"].asString(), "1005@lumo.im");
    EXPECT_EQ(json["name"].asString(), "1005") << "an unknown person goes by his number, never the card's name";
    EXPECT_EQ(json["icon"].asString(), "") << "the JSON keeps the card's own icon";
    // The path is derived from the avatar map's address, even though the icon member beside it
    // stays empty.
    EXPECT_EQ(json["icon_path"].asString(), engine.GetCardIconPath("http://127.0.0.1:9/avatar.png"));
    EXPECT_FALSE(json.isMember("department")) << "member keys only for member cards";
    const MsgInfo reported = events.of(1, 0)[0].msg;
    // The reported card and the stored JSON differ here: listeners get the avatar address as the
    // icon, the store keeps the card's own empty one.
    EXPECT_EQ(reported.card.icon, "http://127.0.0.1:9/avatar.png");
    EXPECT_EQ(reported.msgdata, Stored("card1").msgdata);
}

// The file comes beside the receive path: a file server that does not
// answer leaves the message kept, its file missing.
TEST_F(MessagingEngine, VoiceMessageWithoutAnAnswerFromTheFileServerIsKeptWithoutItsFile)
{
    CmsAllocation file;
    file.resource_type = "com.lumo.resource.file";
    file.host = "127.0.0.1";
    file.port = 9;
    engine.Account().SetServerResources({file});
    MsgInfo voice = Incoming("voice1", "");
    voice.msgtype = MSG_SINGLE_VOICE;
    voice.voiceurl = "http://127.0.0.1:9/v.amr";
    voice.pictext = "amr";
    engine.OnRecvSingleChat(voice);
    DrainReceive();
    EXPECT_EQ(events.count(1, 0), 1u);
    ASSERT_EQ(Stored("voice1").msgid, "voice1");
    // The target path is stored before the file has arrived, so a filled voicepath doesn't prove
    // that there is a file.
    EXPECT_FALSE(Stored("voice1").voicepath.empty());
    // The outcome of the fetch comes as an event of its own, later than the message's event and
    // independent of the receive queue.
    ASSERT_TRUE(waitFor([&] { return events.count(CMsgMsgFile::kCategory, CMsgMsgFile::kKind) == 1; }));
    // The fourth text holds the file state as a decimal number.
    EXPECT_EQ(events.of(CMsgMsgFile::kCategory, CMsgMsgFile::kKind)[0].texts[3],
              std::to_string(static_cast<int>(MsgFileState::kFailed)));
    EXPECT_FALSE(fileExists(Stored("voice1").voicepath));

    // An address the sender chose elsewhere is not requested: the message is
    // kept without its file.
    MsgInfo far = Incoming("voice2", "");
    far.msgtype = MSG_SINGLE_VOICE;
    // Same host, different port: 10 instead of 9. That alone makes it a foreign address, so the
    // port is part of the comparison.
    far.voiceurl = "http://127.0.0.1:10/v.amr";
    far.pictext = "amr";
    engine.OnRecvSingleChat(far);
    DrainReceive();
    EXPECT_EQ(events.count(1, 0), 2u);
    EXPECT_EQ(Stored("voice2").voiceurl, far.voiceurl);
    // An empty path tells a message whose file was never requested from one whose fetch failed,
    // where the path is set.
    EXPECT_TRUE(Stored("voice2").voicepath.empty());
}

TEST_F(MessagingEngine, RecentRoomsArePagedNewestFirstByTypeAndAge)
{
    std::string now;
    double ole = 0;
    // Room ages are counted back from the engine's server clock, not from the machine's time.
    engine.ServerClock().Now(now, ole);
    auto room = [&](const std::string& id, int type, int hoursAgo) {
        RoomInfo info;
        info.roomid = id;
        info.roomtype = type;
        info.roomdate = CSTime::AddHoursIso(now, -hoursAgo);
        ASSERT_TRUE(db->InsertRoom(info));
    };
    // 23 and 25 hours lie on either side of a one-day cut-off, and 240 hours is ten days, inside a
    // limit of twenty.
    room("a", ROOMTYPE_SINGLE, 1);
    room("b", ROOMTYPE_GROUP, 23);
    room("c", ROOMTYPE_SINGLE, 25);
    room("d", ROOMTYPE_GROUP, 240);

    // Type 0 means both types, and a day limit of 0 or below means none. With two per page, page 2
    // of a, b, c, d holds c and d; page 3 is empty but the call still succeeds.
    const struct {
        const char* name;
        int roomtype;
        int pageSize;
        int page;
        int days;
        std::vector<std::string> ids;
    } rows[] = {
        {"all", 0, 10, 1, 0, {"a", "b", "c", "d"}},
        {"second page of two", 0, 2, 2, 0, {"c", "d"}},
        {"past the end", 0, 2, 3, 0, {}},
        {"one-to-one only", ROOMTYPE_SINGLE, 10, 1, 0, {"a", "c"}},
        {"the last day", 0, 10, 1, 1, {"a", "b"}},
        {"groups of the last day", ROOMTYPE_GROUP, 10, 1, 1, {"b"}},
        {"the last twenty days", 0, 10, 1, 20, {"a", "b", "c", "d"}},
        {"no days is no cut-off", ROOMTYPE_GROUP, 10, 1, -1, {"b", "d"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::list<RoomInfo> out;
        ASSERT_TRUE(engine.GetRecentRooms(out, row.roomtype, row.pageSize, row.page, row.days));
        std::vector<std::string> ids;
        for (const RoomInfo& r : out)
            ids.push_back(r.roomid);
        EXPECT_EQ(ids, row.ids);
    }
}

TEST_F(MessagingEngine, RemovingARoomRecordKeepsItsMessages)
{
    Receive(Incoming("k1", "kept"));
    RoomInfo row;
    ASSERT_TRUE(db->SelectRoom("1002", row));
    // Unlike DeleteRoom, it drops only the conversation's row and its session entry, so the
    // history can still be paged.
    EXPECT_TRUE(engine.RemoveRoomRecord("1002"));
    RoomInfo session;
    EXPECT_FALSE(engine.SessionList().GetRoom("1002", session));
    // A fresh record, because row still holds the values read before the removal.
    RoomInfo gone;
    db->SelectRoom("1002", gone);
    EXPECT_TRUE(gone.roomid.empty());
    EXPECT_EQ(Stored("k1").msgdata, "kept");
    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(engine.GetRoomMsgPage("1002", 20, 1, page, total));
    EXPECT_EQ(page.size(), 1u);
    // Removing a conversation that doesn't exist counts as success.
    EXPECT_TRUE(engine.RemoveRoomRecord("never-there"));
}

TEST_F(MessagingEngine, SomeoneEnteringARoomIsToldWithItsThreeTexts)
{
    engine.NotifySomeoneEnterRoom("r1", "1003", "王五");
    // Read without waiting, as the listener is called before NotifySomeoneEnterRoom returns.
    const auto told = events.of(1, 8);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].texts, (std::vector<std::string>{"r1", "1003", "王五"}));
}

TEST_F(MessagingEngine, ClearingPeerReadsClosesEveryConversation)
{
    engine.PostPeerRead("1002");
    engine.PostPeerRead("g1");
    // The conversation counts as open as soon as PostPeerRead returns, before its receipt job has
    // to have run.
    ASSERT_TRUE(engine.IsRoomActive("1002"));
    ASSERT_TRUE(engine.IsRoomActive("g1"));
    engine.ClearPeerRead();
    EXPECT_FALSE(engine.IsRoomActive("1002"));
    EXPECT_FALSE(engine.IsRoomActive("g1"));
    std::string id;
    // Checks the queue as well as the open marks: no read job may be left waiting.
    EXPECT_FALSE(engine.PopPeerRead(id));

    // A message arriving afterwards finds its conversation closed: unread.
    Receive(Incoming("after", "x"));
    EXPECT_EQ(Stored("after").isread, 0);
    EXPECT_EQ(events.of(1, 0).back().msg.isread, 0);
}

// The window closes while the SendMsg thread is busy (held in the chat
// client): a text stored before job 42 runs was never seen and stays
// unread, counted in the store and in the session list.
TEST_F(MessagingEngine, ATextStoredBeforeTheMarkReadJobRunsStaysUnread)
{
    Receive(Incoming("seen", "x"));
    // From here the SendMsg thread stops inside the client at its next packet, so jobs queued
    // after it stay put until the release.
    client->HoldSends();
    // Releases the held send however the test ends. If a failed ASSERT returned early without it,
    // TearDown would wait for a SendMsg thread that never finishes.
    struct Release {
        RecordingIMClient* client;
        ~Release() { client->ReleaseSends(); }
    } release{client};
    std::string busy;
    double ole = 0;
    ASSERT_EQ(engine.SendSingleText(busy, ole, "1003", "busy"), 0);
    // The thread has to be held before the mark-read job is queued; otherwise that job could run
    // before "late" is stored.
    ASSERT_TRUE(waitFor([&] { return client->HeldSends() == 1; }));

    engine.MarkSessionRead("1002");
    engine.RemovePeerRead("1002");
    Receive(Incoming("late", "y"));
    client->ReleaseSends();
    // Queued behind job 42 on the same thread: once it is sent, job 42 has run.
    SendText("1003", "after");

    // The job covers what was there when MarkSessionRead was called: "seen" turns read, while
    // "late", stored before the job ran, stays unread.
    EXPECT_EQ(Stored("seen").isread, 1);
    EXPECT_EQ(Stored("late").isread, 0);
    RoomInfo stored;
    ASSERT_TRUE(db->SelectRoom("1002", stored));
    // One unread, not zero: the count has to agree with the messages still unread, here in the
    // store and below in the session list.
    EXPECT_EQ(stored.unread, 1);
    RoomInfo session;
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(session.unread, 1);

    // Marked read again, the late text is read too.
    engine.MarkSessionRead("1002");
    // Also a marker: the mark-read job was queued ahead of it on the same thread, so once this
    // text is with the client the checks below need no wait.
    SendText("1003", "later");
    EXPECT_EQ(Stored("late").isread, 1);
    ASSERT_TRUE(db->SelectRoom("1002", stored));
    EXPECT_EQ(stored.unread, 0);
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", session));
    EXPECT_EQ(session.unread, 0);
}
