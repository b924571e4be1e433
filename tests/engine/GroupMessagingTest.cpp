/*
 * Runs the group side of a real engine with its own send and receive threads against the account's
 * stores and a chat client that records instead of sending. The tests call the sink operations as
 * the chat server would, or the entries as a window would, and then compare events, stored rows,
 * the session list and recorded packets. Because the work happens on other threads, a test first
 * waits: for a marker queued behind its input, for a number of packets or for a stored row. Events
 * are looked up by a pair of numbers, and packets in the order they went out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <json/json.h>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat/RecordingIMClient.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "support/EngineFixture.h"
#include "foundation/CSMd5.h"
#include "foundation/PathUtil.h"
#include "platform/SystemTime.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "support/TestHttpServer.h"
#include "RecordingChat.h"

// The group side of the messaging engine behind CSLMWork's entries and sink
// operations, over the account's real stores and the adapter with a
// recording chat client: bulletins, profile items, organisation notices,
// room creation, operations and membership notices.
namespace {

using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;

const char* const kMobile = "13800000000";
// The server time the engine starts from, in milliseconds. It lies some days after the message
// dates written out in the tests, so a message carrying one of those is older than anything sent
// during a test.
const long long kStartMs = 1700000000000LL;

// The minute only ends a wait for what never comes.
bool waitLong(const std::function<bool()>& done)
{
    // Measured on a monotonic clock, so a change of the system time does not affect the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look after the deadline, for a condition met during the final sleep.
    return done();
}

using Events = lumo::testing::EngineEvents;

class GroupMessaging : public ::testing::Test {
protected:
    // The order matters: the account's identity is set first, the stores are taken after SetPhone,
    // and the listener is in place before the threads start, so that no event of theirs is missed.
    void SetUp() override
    {
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        UserInfo own;
        own.uid = "1001";
        own.jid = "1001@lumo.im";
        own.displayName = "甲";
        engine.Account().SetOwnInfo(own);
        ASSERT_TRUE(engine.SetPhone(kMobile));
        db = imDB;
        ASSERT_NE(db, nullptr);
        // Ties the server time to the local tick count of the same moment.
        engine.ServerClock().SetServerTime(std::to_string(kStartMs), GetTickCount());

        // A fatal assertion inside the helper ends just the helper. This wrapper ends SetUp as
        // well, so nothing goes on with a null client.
        ASSERT_NO_FATAL_FAILURE(enginetest::chatThroughRecorder(engine, factory, client));
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
    }

    // The listener goes last: once both threads are joined, neither can report to it any more.
    // Stopping alone would not do, since a thread may still be finishing a job.
    void TearDown() override
    {
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.Thread(ThreadPoster::RecvMsgThread).join();
        engine.RemoveEventListener(&events);
    }

    // Waits until the receive thread has handled everything queued so far:
    // a server receipt queued behind them marks the end.
    void DrainReceive()
    {
        // The counter gives each call its own id. With a fixed one, the event of an earlier drain
        // would end the wait before the new messages were handled.
        const std::string id = "drain" + std::to_string(++drains);
        engine.OnRecvRoomChatBack("r@muc.lumo.im", id);
        ASSERT_TRUE(waitLong([&] {
            for (const auto& seen : events.of(1, 3))
                if (seen.texts.size() == 2 && seen.texts[1] == id)
                    return true;
            return false;
        }));
    }

    // Copies of the packets since the last Clear, oldest first, so a test can compare positions
    // while the send thread goes on.
    std::vector<std::string> SentXml()
    {
        std::vector<std::string> out;
        for (const auto& sent : client->SentPackets())
            out.push_back(sent.xml);
        return out;
    }

    // Counts packets, not occurrences: one that carries the text twice adds one.
    int CountSent(const std::string& part)
    {
        int n = 0;
        for (const std::string& xml : SentXml())
            n += xml.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // Starts at 0, so a count that leaves it unset reads as an empty room.
    int Rows(const std::string& roomid)
    {
        int rows = 0;
        db->CountRoomMsgs(roomid, &rows);
        return rows;
    }

    // Friends of both ways, by uid and display name.
    static std::list<RosterInfo> Friends(const std::vector<std::pair<const char*, const char*>>& people)
    {
        // An empty display name is allowed and stands for a friend without a name.
        std::list<RosterInfo> friends;
        for (const auto& entry : people) {
            RosterInfo item;
            item.uid = entry.first;
            item.jid = std::string(entry.first) + "@lumo.im";
            item.displayname = entry.second;
            item.sub = "both";
            friends.push_back(item);
        }
        return friends;
    }

    // A room whose address is confirmed (state 2), as stored.
    static RoomInfo ConfirmedRoom(const std::string& roomid)
    {
        RoomInfo room;
        room.roomid = roomid;
        room.roomsrv = roomid + "@muc.lumo.im";
        room.roomtype = ROOMTYPE_GROUP;
        room.roomstate = RoomState::Active;
        return room;
    }

    // A bulletin to the user from organisation 7, whose conversation is "bulletin7". The sender
    // and the echo flag are left to the caller because those two decide whether it is reported,
    // dropped or stored as the user's own.
    static MsgInfo Bulletin(const std::string& id, const std::string& fromuid, bool echo)
    {
        MsgInfo msg;
        msg.msgtype = MSG_BULLETIN_TEXT;
        msg.msgstate = MSGSTATE_RECEIVED;
        msg.msgid = id;
        msg.roomid = "bulletin7";
        msg.boardid = "7";
        msg.boardname = "研发中心";
        msg.fromjid = fromuid + "@lumo.im";
        msg.fromuid = fromuid;
        msg.tojid = "1001@lumo.im";
        msg.touid = "1001";
        msg.sendnick = "发布人";
        msg.msgdata = "本周五放假";
        msg.isread = 0;
        msg.isroomchat = 1;
        msg.isecho = echo;
        return msg;
    }

    // The factory is declared before the engine and therefore outlives it. The event recorder
    // comes after the engine and dies first, which is why TearDown unregisters it.
    RecordingClientFactory factory;
    CSLMWork engine;
    RecordingIMClient* client = nullptr;
    CSImDB* db = nullptr;
    Events events;
    int drains = 0;
};

}  // namespace

TEST_F(GroupMessaging, BulletinsAreStoredAndReportedOnceAndOwnOnesKeptQuiet)
{
    MsgInfo first = Bulletin("b1", "1002", false);
    engine.OnRecvBulletin(first);
    engine.OnRecvBulletin(first);
    // The user's own uid as sender is enough to drop a bulletin, whether or not it is marked as an
    // echo; b2 and b3 cover both.
    MsgInfo own = Bulletin("b2", "1001", false);
    engine.OnRecvBulletin(own);
    MsgInfo ownEcho = Bulletin("b3", "1001", true);
    engine.OnRecvBulletin(ownEcho);
    DrainReceive();

    // Handed over twice (as after a lost connection): stored and reported
    // once, in the organisation's conversation.
    const auto reports = events.of(1, 1);
    ASSERT_EQ(reports.size(), 1u);
    for (const auto& seen : reports) {
        EXPECT_EQ(seen.msg.msgid, "b1");
        EXPECT_EQ(seen.room.roomid, "bulletin7");
        EXPECT_EQ(seen.room.roomtype, ROOMTYPE_BULLETIN);
        EXPECT_EQ(seen.room.roomname, "研发中心");
        EXPECT_EQ(seen.room.roomdesc, "公告");
        EXPECT_EQ(seen.room.roomorg, "7");
    }
    EXPECT_EQ(reports[0].room.unread, 1);
    EXPECT_EQ(Rows("bulletin7"), 1) << "the user's own bulletins are neither stored nor reported";
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom("bulletin7", listed));
    EXPECT_EQ(listed.roomtype, ROOMTYPE_BULLETIN);
    RoomInfo stored;
    ASSERT_TRUE(db->SelectRoom("bulletin7", stored));
    EXPECT_EQ(stored.roomtype, ROOMTYPE_BULLETIN);
    EXPECT_EQ(stored.roomname, "研发中心");

    // The user's bulletin published elsewhere (relayed under another
    // address): stored as the user's own under a new id each time, read,
    // and told to nobody.
    MsgInfo echo = Bulletin("b4", "1009", true);
    engine.OnRecvBulletin(echo);
    engine.OnRecvBulletin(echo);
    DrainReceive();
    EXPECT_EQ(events.count(1, 1), 1u);
    // One row for b1 and two for the echo. The repeated b1 was recognised by its id, while each
    // echo got a new id and so a row of its own.
    EXPECT_EQ(Rows("bulletin7"), 3);
    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(db->SelectRoomMsgPage("bulletin7", 10, 1, &page, &total));
    int ownRows = 0;
    for (const MsgInfo& row : page) {
        // Passes over b1, the row from 1002, and leaves the two echoes for the checks below.
        if (row.fromuid != "1001")
            continue;
        ++ownRows;
        EXPECT_NE(row.msgid, "b4");
        EXPECT_EQ(row.msgid.size(), 32u);
        EXPECT_EQ(row.isread, 1);
        EXPECT_EQ(row.fromjid, "1001@lumo.im");
        EXPECT_EQ(row.sendnick, "甲");
    }
    EXPECT_EQ(ownRows, 2);
}

// A voice message and a voice bulletin point to the same address, so both rows must name the same
// file.
TEST_F(GroupMessaging, ReceivedVoiceKeepsThePathItsFileWasWrittenTo)
{
    lumo::testing::TestHttpServer http;
    http.server().Get("/v.amr", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#!AMR\nvoice", "audio/amr");
    });
    http.start();
    // Voices come on arrival from the session's file server only.
    CmsAllocation files;
    files.resource_type = "com.lumo.resource.file";
    files.host = "127.0.0.1";
    files.port = http.port();
    engine.Account().SetServerResources({files});
    // The file is named after the lower-case MD5 of its address; the helper replaces the string in
    // place, so the address itself is built again where it is needed.
    std::string name = http.url("/v.amr");
    md5HexLower(name);
    const std::string expected = engine.GetVoiceDir() + name + ".amr";
    // The check on capitals gives the comparison below its force: in a folder without any, a path
    // stored in lower case would equal the right one and go unnoticed.
    ASSERT_NE(expected, [&] {
        std::string lower = expected;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }()) << "the folder has capitals, as on the users' machines";

    MsgInfo single;
    single.msgtype = MSG_SINGLE_VOICE;
    single.msgstate = MSGSTATE_RECEIVED;
    single.msgid = "v1";
    single.roomid = "1002";
    single.fromjid = "1002@lumo.im/pc_x";
    single.fromuid = "1002";
    single.tojid = "1001@lumo.im";
    single.touid = "1001";
    single.voiceurl = http.url("/v.amr");
    single.pictext = "amr";
    engine.OnRecvSingleChat(single);
    MsgInfo bulletin = Bulletin("v2", "1002", false);
    bulletin.msgtype = MSG_BULLETIN_VOICE;
    bulletin.voiceurl = http.url("/v.amr");
    bulletin.pictext = "amr";
    engine.OnRecvBulletin(bulletin);
    DrainReceive();

    for (const char* id : {"v1", "v2"}) {
        SCOPED_TRACE(id);
        MsgInfo stored;
        ASSERT_TRUE(db->SelectMsgById(id, stored));
        // The path is in the row as soon as the message is handled, possibly before the file
        // exists, so the row is checked at once and the file is waited for.
        EXPECT_EQ(stored.voicepath, expected);
        // Fetched beside the receive path.
        ASSERT_TRUE(waitLong([&] { return fileExists(expected); }));
        std::ifstream in(stored.voicepath, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "#!AMR\nvoice");
    }
}

// Follows a published picture and signature from the receive thread to everything that shows them:
// the cached roster, the session list, the user's own profile and the events for the windows.
TEST_F(GroupMessaging, ProfileItemsReachRosterSessionOwnProfileAndWindows)
{
    lumo::testing::TestHttpServer http;
    // Atomic because the handlers run on the server's threads while the test reads the count.
    std::atomic<int> fetches{0};
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "PNGDATA";
    // Serves both one.png and own.png, the peer's picture and the user's.
    http.server().Get(R"(/a/(\w+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
        ++fetches;
        res.set_content(png, "image/png");
    });
    http.server().Get("/empty.png", [&](const httplib::Request&, httplib::Response& res) {
        ++fetches;
        res.set_content("", "image/png");
    });
    http.start();
    ASSERT_TRUE(engine.CreateAppearDir());
    // The picture server is the deployment's file server.
    CmsAllocation files;
    files.resource_type = "com.lumo.resource.file";
    files.host = "127.0.0.1";
    files.port = http.port();
    engine.Account().SetServerResources({files});

    RosterInfo peer;
    peer.jid = "1002@lumo.im";
    peer.uid = "1002";
    peer.displayname = "乙";
    peer.sub = "both";
    // The peer is put into the store and the cache, and given a conversation below, so that each
    // place holds a record for the new picture to reach.
    ASSERT_TRUE(rstDB->InsertRoster(peer));
    engine.Caches().SetRosterList({peer});
    RoomInfo conversation;
    conversation.roomid = "1002";
    conversation.roomtype = ROOMTYPE_SINGLE;
    engine.SessionList().AddOrUpdate(conversation);

    // As used here, kind 1 carries a signature and kind 2 a picture address. Kind 3 leads to
    // neither a fetch nor an event.
    auto publish = [&](const std::string& uid, int kind, const std::string& value) {
        PubsubItem item;
        item.pubsubJid = uid + "@lumo.im";
        item.pubsubUid = uid;
        item.pubsubType = kind;
        item.pubsubValue = value;
        engine.OnRecvPubsub(item);
    };

    // The same address twice: one fetch, one event. An empty answer is no
    // picture: fetched, nothing told.
    const std::string url = http.url("/a/one.png");
    publish("1002", 2, url);
    publish("1002", 2, url);
    // The first fetch has to be finished here, so that the next publication meets a picture
    // already in place and not one still on its way.
    ASSERT_TRUE(waitLong([&] { return events.count(2, 5) == 1; }));
    publish("1002", 2, url);
    publish("1002", 2, http.url("/empty.png"));
    publish("1002", 3, "ignored");
    ASSERT_TRUE(waitLong([&] { return fetches.load() == 2; }));
    DrainReceive();
    // Published again after the empty answer: the first picture still counts as present, so the
    // total stays at two fetches, one.png and empty.png.
    publish("1002", 2, url);
    DrainReceive();
    EXPECT_EQ(fetches.load(), 2);
    ASSERT_EQ(events.count(2, 5), 1u);
    std::string name = url;
    md5HexLower(name);
    const std::string path = engine.GetAppearDir() + name + ".png";
    // The texts are the peer's address, the uid, the picture's address and the local file.
    EXPECT_EQ(events.of(2, 5)[0].texts, (std::vector<std::string>{"1002@lumo.im", "1002", url, path}));
    EXPECT_TRUE(fileExists(path));
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", listed));
    EXPECT_EQ(listed.roomheadappear, path);
    std::list<RosterInfo> roster;
    engine.CopyRosterList(roster);
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster.front().photourllocalstore, path);
    // These events concern the user's own profile, and so far just a peer's picture has changed.
    EXPECT_EQ(events.count(4, 0), 0u);

    // Signatures: entities resolved one after another over the whole text.
    publish("1002", 1, "a &amp;lt; b &gt; c &quot;d&quot;");
    DrainReceive();
    ASSERT_EQ(events.count(2, 6), 1u);
    EXPECT_EQ(events.of(2, 6)[0].texts, (std::vector<std::string>{"1002@lumo.im", "1002", "a < b > c \"d\""}));
    engine.CopyRosterList(roster);
    EXPECT_EQ(roster.front().remark, "a < b > c \"d\"");

    // The user's own picture and signature changed on another device.
    const std::string ownUrl = http.url("/a/own.png");
    publish("1001", 2, ownUrl);
    // The picture is waited for before the signature is published. Its event comes after a fetch
    // and could otherwise arrive second, which would swap the two events compared by position.
    ASSERT_TRUE(waitLong([&] { return events.count(4, 0) == 1; }));
    publish("1001", 1, "忙碌中");
    DrainReceive();
    ASSERT_EQ(events.count(4, 0), 2u);
    const UserInfo afterAvatar = events.of(4, 0)[0].user;
    EXPECT_EQ(afterAvatar.photoUrl, ownUrl);
    EXPECT_TRUE(fileExists(afterAvatar.photolocal));
    EXPECT_EQ(events.of(4, 0)[1].user.signature, "忙碌中");
    EXPECT_EQ(engine.Account().GetOwnInfo().signature, "忙碌中");
    EXPECT_EQ(engine.Account().GetOwnInfo().photoUrl, ownUrl);
    // One for the peer and one for the user: a changed own picture is told as a picture event too,
    // beside the profile event.
    EXPECT_EQ(events.count(2, 5), 2u);
}

TEST_F(GroupMessaging, OrganisationInvitationsAreCheckedKeyByKeyStoredAndReported)
{
    // Builds a complete invitation and lets the caller spoil or remove one part before it is
    // written out, so each case differs from a good document in just that part.
    auto document = [](const std::function<void(Json::Value&)>& change) {
        Json::Value doc;
        Json::Value& raw = doc["body"]["rawdata"];
        raw["from"]["realname"] = "王五";
        raw["from"]["uid"] = 1005;
        raw["from"]["sex"] = 1;
        raw["to"]["realname"] = "甲";
        raw["to"]["uid"] = 1001;
        raw["to"]["telphone"] = "010-1";
        raw["orginfo"]["name"] = "研发中心";
        raw["orginfo"]["invite_flag"] = 2;
        raw["orginfo"]["extra"] = "kept";
        raw["grpinfo"]["name"] = "一组";
        raw["grpinfo"]["grpid"] = 8;
        raw["grpinfo"]["orgid"] = 7;
        raw["name"] = "研发中心邀请";
        change(doc);
        Json::StreamWriterBuilder writer;
        return Json::writeString(writer, doc);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Four texts of the wrong shape, then documents with one wrong key each. The checks cover
    // presence, type and range: a number given as text is refused, and so is 1 << 33, which is
    // 8589934592 and does not fit 32 bits.
    const std::vector<Case> refused = {
        {"empty", ""},
        {"not JSON", "{\"body\":"},
        {"rawdata a text", "{\"body\":{\"rawdata\":\"x\"}}"},
        {"body an array", "{\"body\":[1]}"},
        {"no grpinfo.orgid", document([](Json::Value& d) { d["body"]["rawdata"]["grpinfo"].removeMember("orgid"); })},
        {"invite_flag as text", document([](Json::Value& d) { d["body"]["rawdata"]["orginfo"]["invite_flag"] = "2"; })},
        {"grpid beyond 32 bits",
         document([](Json::Value& d) { d["body"]["rawdata"]["grpinfo"]["grpid"] = Json::Int64(1) << 33; })},
        {"from null", document([](Json::Value& d) { d["body"]["rawdata"]["from"] = Json::Value(); })},
        {"name missing", document([](Json::Value& d) { d["body"]["rawdata"].removeMember("name"); })},
    };
    for (const Case& c : refused) {
        MsgInfo job;
        job.msgid = c.name;
        job.msgdata = c.text;
        engine.OnRecvOrgInvite(job);
    }
    // One wait for the whole batch, since the marker is queued behind the last of them.
    DrainReceive();
    EXPECT_EQ(events.count(3, 0), 0u);
    std::list<OrgInvitedInfo> stored;
    ASSERT_TRUE(cmsDB->SelectOrgInviteds(stored));
    EXPECT_TRUE(stored.empty());

    // A good one, delivered late and then again live: one row, two reports.
    MsgInfo late;
    late.msgid = "inv";
    // The sender's uid may be missing, unlike grpinfo.orgid above: the invitation is accepted and
    // the uid stays 0.
    late.msgdata = document([](Json::Value& d) { d["body"]["rawdata"]["from"].removeMember("uid"); });
    // Marked as delayed, the invitation keeps the date it carries; the live one below has none and
    // gets the current server time.
    late.delay = 1;
    late.msgdate = "2023-11-10T08:00:00.000Z";
    engine.OnRecvOrgInvite(late);
    DrainReceive();
    ASSERT_EQ(events.count(3, 0), 1u);
    const OrgInvitedInfo first = events.of(3, 0)[0].invite;
    EXPECT_EQ(first.orgid, "7");
    EXPECT_EQ(first.grpid, "8");
    EXPECT_EQ(first.orgname, "研发中心");
    EXPECT_EQ(first.grpname, "一组");
    EXPECT_EQ(first.giveorgname, "研发中心邀请");
    EXPECT_EQ(first.myrealname, "甲");
    EXPECT_EQ(first.tag, 2);
    EXPECT_EQ(first.date, "2023-11-10T08:00:00.000Z");
    EXPECT_EQ(first.from.realname, "王五");
    EXPECT_EQ(first.from.uid, 0) << "a person without uid keeps 0";
    EXPECT_EQ(first.to.telphone, "010-1");
    // The organisation's object is kept as text, including keys the engine has no field for.
    EXPECT_NE(first.orgjson.find("\"extra\" : \"kept\""), std::string::npos);

    // The same id and content again, so the stored row is refreshed and not doubled, while the
    // windows are told a second time.
    MsgInfo live = late;
    live.delay = 0;
    live.msgdate.clear();
    engine.OnRecvOrgInvite(live);
    DrainReceive();
    ASSERT_EQ(events.count(3, 0), 2u);
    stored.clear();
    ASSERT_TRUE(cmsDB->SelectOrgInviteds(stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored.front().date, "2023-11-10T08:00:00.000Z") << "a repeated invitation refreshes the date";
    EXPECT_EQ(stored.front().date, events.of(3, 0)[1].invite.date) << "a live one gets the server clock's time";
    EXPECT_EQ(stored.front().orgname, "研发中心");
}

TEST_F(GroupMessaging, RoomCreationNamesTheRoomAndWaitsForItsAddress)
{
    // The names are chosen for their order by pinyin: an (1005), bai (1004), liu (1006), zhang
    // (1002), zhou (1007). 1003 has no name.
    engine.Caches().SetRosterList(
        Friends({{"1002", "张"}, {"1003", ""}, {"1004", "白"}, {"1005", "安"}, {"1006", "刘"}, {"1007", "周"}}));

    // Offline: nothing happens, the record stays as given.
    engine.SetOffline(true);
    RoomInfo offline;
    offline.roomname = "as given";
    engine.CreateRoom(&offline, {"1001", "1002"}, {}, {});
    EXPECT_TRUE(offline.roomid.empty());
    EXPECT_EQ(offline.roomname, "as given");
    EXPECT_TRUE(SentXml().empty());
    engine.SetOffline(false);

    struct Case {
        const char* name;
        std::list<std::string> uids;
        std::string roomname;
        int members;
    };
    // The name joins the first three others in that order. In the third case an, bai and liu are
    // taken and zhang and zhou left out. In the second the empty name sorts first, which gives ""
    // + "," + "白". The member count includes the user.
    const std::vector<Case> cases = {
        {"pinyin order, own name never", {"1002", "1001", "1005"}, "安,张", 3},
        {"a nameless member gives an empty text", {"1001", "1003", "1004"}, ",白", 3},
        {"three of five", {"1001", "1002", "1004", "1005", "1006", "1007"}, "安,白,刘", 6},
        {"nobody else", {"1001"}, "", 1},
    };
    for (const Case& c : cases) {
        RoomInfo room;
        engine.CreateRoom(&room, c.uids, {}, {});
        EXPECT_EQ(room.roomname, c.roomname) << c.name;
        EXPECT_EQ(room.roomid.size(), 32u);
        // Until the server reports the real address, the room goes by its own id with "@temp".
        EXPECT_EQ(room.roomsrv, room.roomid + "@temp");
        EXPECT_EQ(room.roomstate, RoomState::Created);
        EXPECT_EQ(room.iscreator, 1);
        std::list<RoomUserInfo> members;
        ASSERT_TRUE(db->SelectRoomUsers(room.roomid, members));
        EXPECT_EQ(static_cast<int>(members.size()), c.members) << c.name;
        RoomInfo listed;
        EXPECT_TRUE(engine.SessionList().GetRoom(room.roomid, listed));
    }
    // One request for each of the four cases; the attempt made offline sent none.
    EXPECT_EQ(CountSent("jabber:iq:extramuc"), 4);

    // A room of the user's, with a text and a picture kept back meanwhile,
    // the picture's row as an earlier version wrote it.
    RoomInfo room;
    engine.CreateRoom(&room, {"1001", "1002"}, {}, {});
    std::string textId;
    double ole = 0;
    // The room still has its temporary address, so the text is stored and not sent.
    ASSERT_EQ(engine.SendRoomText(textId, ole, room.roomid, room.roomsrv, "early"), 0);
    MsgInfo picture;
    picture.msgtype = MSG_ROOM_PICTURE;
    picture.msgstate = MSGSTATE_SENDING;
    picture.msgid = "pict1";
    picture.roomid = room.roomid;
    picture.pictext = "png";
    picture.picturl = "http://files/p.png";
    picture.voicepath = "QUJD";
    picture.voicelen = 3;
    picture.cache = 1;
    picture.msgdate = "2023-11-01T00:00:00.000Z";
    ASSERT_TRUE(db->SaveOwnMsg(&picture));
    // The row is written on the send thread. Without this wait the address could arrive before the
    // text is marked as kept back, and the replay would miss it.
    ASSERT_TRUE(waitLong([&] {
        MsgInfo stored;
        db->SelectMsgById(textId, stored);
        return stored.cache == 1;
    }));
    // The creation requests are recorded already, so the replay is counted from here.
    const int beforeReplay = static_cast<int>(SentXml().size());

    // The server's address: one (1,10), one replay, oldest first.
    RoomInfo reported;
    reported.roomid = room.roomid;
    reported.roomsrv = room.roomid + "@muc.lumo.im";
    engine.OnRoomJid(&reported);
    ASSERT_EQ(events.count(1, 10), 1u);
    EXPECT_EQ(events.of(1, 10)[0].texts, (std::vector<std::string>{room.roomid, reported.roomsrv}));
    // Two packets: the picture, whose row carries the older date, then the text.
    ASSERT_TRUE(waitLong([&] { return static_cast<int>(SentXml().size()) == beforeReplay + 2; }));
    const std::vector<std::string> sent = SentXml();
    EXPECT_NE(sent[beforeReplay].find("pict1"), std::string::npos) << "the older one first";
    EXPECT_EQ(sent[beforeReplay].find("pict1.png"), std::string::npos) << "a replayed picture gets a fresh name";
    EXPECT_NE(sent[beforeReplay].find(".png"), std::string::npos);
    EXPECT_NE(sent[beforeReplay].find("QUJD"), std::string::npos)
        << "an earlier version's row: the preview as its path";
    EXPECT_NE(sent[beforeReplay + 1].find(textId), std::string::npos);
    EXPECT_NE(sent[beforeReplay + 1].find(reported.roomsrv), std::string::npos);
    EXPECT_NE(sent[beforeReplay].find("type=\"groupchat\""), std::string::npos) << sent[beforeReplay];
    // Sent only now, they wait for their receipts as every room message does.
    for (const std::string& id : {std::string("pict1"), textId}) {
        MsgInfo waiting;
        // A fresh record each round, so an id the list does not know leaves msgid empty and fails
        // the comparison.
        engine.Sent().GetSentMsg(id, &waiting);
        EXPECT_EQ(waiting.msgid, id);
        EXPECT_GT(waiting.msgtime, 0) << "its wait counts from the replay";
    }

    // Reported again (already confirmed): stored, members asked for, no event.
    RoomInfo again = reported;
    engine.OnRoomJid(&again);
    EXPECT_EQ(events.count(1, 10), 1u);
    // The two replayed messages and one question for the members: the kept messages do not go out
    // a second time.
    EXPECT_EQ(static_cast<int>(SentXml().size()), beforeReplay + 3);
    EXPECT_NE(SentXml().back().find("members"), std::string::npos);

    // A room the client did not make: stored and its members asked for.
    RoomInfo foreign;
    // No type is given here, yet the stored room is a group.
    foreign.roomid = "other";
    foreign.roomsrv = "other@muc.lumo.im";
    foreign.roomname = "外部";
    engine.OnRoomJid(&foreign);
    EXPECT_EQ(events.count(1, 10), 1u);
    RoomInfo stored;
    ASSERT_TRUE(db->SelectRoom("other", stored));
    EXPECT_EQ(stored.roomtype, ROOMTYPE_GROUP);
    EXPECT_NE(SentXml().back().find("other@muc.lumo.im"), std::string::npos);
}

// On a fast server the people chosen are in the room when the creator's
// join completes, which he may hear before the room's address: the entries
// told then leave the address to come in the stored row all the same.
TEST_F(GroupMessaging, EntriesToldBeforeTheRoomsAddressLeaveTheAddressToBeStored)
{
    // Gives the two chosen people names, so that the room has one to lose: "安,张" has to survive
    // both notices.
    engine.Caches().SetRosterList(Friends({{"1002", "张"}, {"1005", "安"}}));
    RoomInfo room;
    engine.CreateRoom(&room, {"1001", "1002", "1005"}, {}, {});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = room.roomid + "@muc.lumo.im";

    RoomUserList present;
    present.roomid = room.roomid;
    present.roomsrv = roomJid;
    for (const char* uid : {"1002", "1005"}) {
        RoomUserInfo member;
        member.roomid = room.roomid;
        member.uid = uid;
        member.jid = std::string(uid) + "@lumo.im";
        member.state = "1";
        present.members.push_back(member);
    }
    // The join comes first and the address after it, the reverse of the order in the creation
    // test.
    engine.OnRoomJoined(&present);
    DrainReceive();
    ASSERT_EQ(events.count(1, 8), 2u) << "each chosen person's entry";
    RoomInfo reported;
    reported.roomid = room.roomid;
    reported.roomsrv = roomJid;
    engine.OnRoomJid(&reported);

    RoomInfo stored;
    // Both the row and the session list must end up with the real address and the name from
    // creation. An entry notice that filled in the address early could make the later report look
    // like a repetition.
    ASSERT_TRUE(db->SelectRoom(room.roomid, stored));
    EXPECT_EQ(stored.roomsrv, roomJid);
    EXPECT_EQ(stored.roomstate, RoomState::Active);
    EXPECT_EQ(stored.roomname, "安,张");
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom(room.roomid, listed));
    EXPECT_EQ(listed.roomsrv, roomJid);
    EXPECT_EQ(listed.roomname, "安,张");
}

// The room is already confirmed, so nothing is kept back, and the positions in the list of packets
// follow the order of the calls.
TEST_F(GroupMessaging, RoomOperationsOnAConfirmedRoomGoOutAtOnce)
{
    RoomInfo room = ConfirmedRoom("r1");
    std::list<RoomUserInfo> members;
    for (const char* uid : {"1001", "1002", "1003"}) {
        RoomUserInfo member;
        member.roomid = "r1";
        member.uid = uid;
        member.jid = std::string(uid) + "@lumo.im";
        members.push_back(member);
    }
    ASSERT_TRUE(db->InsertRoomWithUsers(room, members));
    engine.SessionList().AddOrUpdate(room);

    engine.InviteRosterToRoom("r1@muc.lumo.im", "1004", "");
    engine.InviteGroupToRoom("r1@muc.lumo.im", "1005@lumo.im", "");
    engine.RemoveRoomMember("r1@muc.lumo.im", "1003@lumo.im");
    ASSERT_TRUE(waitLong([&] { return SentXml().size() == 3u; }));
    const std::vector<std::string> sent = SentXml();
    EXPECT_NE(sent[0].find("to=\"1004@lumo.im\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("roster"), std::string::npos);
    EXPECT_NE(sent[1].find("to=\"1005@lumo.im\""), std::string::npos) << sent[1];
    EXPECT_NE(sent[1].find("group"), std::string::npos);
    EXPECT_NE(sent[2].find("<leave to=\"1003@lumo.im\""), std::string::npos) << sent[2];
    std::list<RoomUserInfo> left;
    ASSERT_TRUE(db->SelectRoomUsers("r1", left));
    // Three members less the one removed. The two people invited have no row yet: an invitation
    // alone makes nobody a member.
    EXPECT_EQ(left.size(), 2u);

    engine.ExitRoom("r1@muc.lumo.im", "1001@lumo.im");
    ASSERT_TRUE(waitLong([&] { return SentXml().size() == 4u; }));
    // Starts as true, so the check below depends on the query setting it.
    bool exists = true;
    ASSERT_TRUE(db->RoomExists("r1", &exists));
    EXPECT_FALSE(exists);
    RoomInfo gone;
    EXPECT_FALSE(engine.SessionList().GetRoom("r1", gone));
    EXPECT_NE(SentXml()[3].find("<leave to=\"1001@lumo.im\""), std::string::npos);
}

// Every room operation goes to one address: the room's confirmed one when
// the engine knows it, whatever address the window asked with and whether
// or not the room is still listed, else the one it was asked with.
TEST_F(GroupMessaging, RoomOperationsGoWhereTheRoomIs)
{
    engine.Caches().SetRosterList(Friends({{"1002", "张"}, {"1003", "李"}}));
    RoomInfo made;
    engine.CreateRoom(&made, {"1001", "1002", "1003"}, {}, {});
    ASSERT_FALSE(made.roomid.empty());
    // The temporary address as a window opened before the confirmation would still hold it.
    const std::string temp = made.roomsrv;
    const std::string madeJid = made.roomid + "@muc.lumo.im";
    RoomInfo reported;
    reported.roomid = made.roomid;
    reported.roomsrv = madeJid;
    engine.OnRoomJid(&reported);

    // Confirmed, stored, and taken out of the session list.
    RoomInfo unlisted = ConfirmedRoom("r9");
    std::list<RoomUserInfo> nobody;
    ASSERT_TRUE(db->InsertRoomWithUsers(unlisted, nobody));
    client->Clear();

    struct Case {
        const char* name;
        std::function<void()> ask;
        std::string room;  // where the packet goes
        std::string part;  // what it carries
    };
    // The cases run in this order and share rooms. Leaving comes last because it deletes the room
    // the first case also uses.
    const std::vector<Case> cases = {
        {"removal asked with the temporary address", [&] { engine.RemoveRoomMember(temp, "1003@lumo.im"); }, madeJid,
         "<leave to=\"1003@lumo.im\""},
        {"rename of an unlisted room", [&] { engine.ModifyRoomSubject("r9@muc.lumo.im", "周会"); }, unlisted.roomsrv,
         "周会"},
        {"rename asked with a bare room id", [&] { engine.ModifyRoomSubject("r9", "周会"); }, unlisted.roomsrv, "周会"},
        {"friend invitation to an unlisted room", [&] { engine.InviteRosterToRoom("r9@muc.lumo.im", "1004", ""); },
         unlisted.roomsrv, "<invite to=\"1004@lumo.im\""},
        {"member invitation to an unlisted room",
         [&] { engine.InviteGroupToRoom("r9@muc.lumo.im", "1005@lumo.im", ""); }, unlisted.roomsrv,
         "<invite to=\"1005@lumo.im\""},
        {"a room the engine does not know goes where it was asked",
         [&] { engine.ModifyRoomSubject("r8@muc.lumo.im", "新名"); }, "r8@muc.lumo.im", "新名"},
        {"leave asked with the temporary address", [&] { engine.ExitRoom(temp, "1001@lumo.im"); }, madeJid,
         "<leave to=\"1001@lumo.im\""},
    };
    for (const Case& c : cases) {
        // Each case waits for exactly one new packet, so the last one recorded is its own.
        const size_t before = SentXml().size();
        c.ask();
        ASSERT_TRUE(waitLong([&] { return SentXml().size() == before + 1; })) << c.name;
        const std::string xml = SentXml().back();
        EXPECT_NE(xml.find("to=\"" + c.room + "\""), std::string::npos) << c.name << ": " << xml;
        EXPECT_NE(xml.find(c.part), std::string::npos) << c.name << ": " << xml;
    }
    bool exists = true;
    ASSERT_TRUE(db->RoomExists(made.roomid, &exists));
    EXPECT_FALSE(exists) << "the room left is gone";
}

// Whatever the user sends into a room still waiting for its address is
// kept back and, once the address comes, handed to the worker of its kind:
// every kind goes out, once, to the real address.
TEST_F(GroupMessaging, EverythingKeptBackForANewRoomGoesOutWithItsAddress)
{
    // Seven things are sent or asked before the address is known: four messages and three
    // operations. A later packet to another person shows that they were held back and not merely
    // slow.
    engine.Caches().SetRosterList(Friends({{"1002", "张"}, {"1003", "李"}}));
    RoomInfo room;
    engine.CreateRoom(&room, {"1001", "1002", "1003"}, {}, {});
    ASSERT_EQ(room.roomsrv, room.roomid + "@temp");
    const std::string roomJid = room.roomid + "@muc.lumo.im";
    client->Clear();

    CardInfo friendCard;
    friendCard.type = 0;
    friendCard.jid = "1007@lumo.im";
    friendCard.uid = "1007";
    friendCard.name = "好友名片";
    CardInfo memberCard = friendCard;
    memberCard.type = 1;
    memberCard.jid = "1008@lumo.im";
    memberCard.name = "成员名片";
    memberCard.department = "研发部";

    // Each kind, and what its packet must carry once sent.
    std::vector<std::pair<std::string, std::string>> expected;
    std::string id;
    double ole = 0;
    ASSERT_EQ(engine.SendRoomText(id, ole, room.roomid, room.roomsrv, "早到的话"), 0);
    expected.push_back({"text", id});
    // `id` is overwritten by the next call, and the text's row is looked up further down.
    const std::string textId = id;
    ASSERT_EQ(engine.SendRoomEmotion(id, ole, room.roomid, room.roomsrv, "smile.gif"), 0);
    expected.push_back({"emoticon", id});
    ASSERT_EQ(engine.SendRoomCard(id, ole, room.roomsrv, friendCard), 0);
    // The cards are recognised by content and not by message id: the first by its address, the
    // second by its department.
    expected.push_back({"friend card", "1007@lumo.im"});
    ASSERT_EQ(engine.SendRoomCard(id, ole, room.roomsrv, memberCard), 0);
    expected.push_back({"member card", "研发部"});
    engine.ModifyRoomSubject(room.roomsrv, "新群名");
    expected.push_back({"rename", "新群名"});
    engine.InviteRosterToRoom(room.roomsrv, "1004", "");
    expected.push_back({"invitation", "<invite to=\"1004@lumo.im\""});
    engine.RemoveRoomMember(room.roomsrv, "1003@lumo.im");
    expected.push_back({"removal", "<leave to=\"1003@lumo.im\""});
    // A marker behind them all on the send queue: a cached one-to-one text goes out at once.
    std::string marker;
    ASSERT_EQ(engine.SendSingleText(marker, ole, "1002", "marker"), 0);
    ASSERT_TRUE(waitLong([&] { return SentXml().size() == 1u; }));
    EXPECT_NE(SentXml()[0].find(marker), std::string::npos) << "nothing for the room went out";

    MsgInfo text;
    ASSERT_TRUE(db->SelectMsgById(textId, text));
    EXPECT_EQ(text.cache, 1);
    EXPECT_EQ(text.tojid, room.roomsrv) << "a room text's row names its room as every room kind's does";
    std::list<MsgInfo> kept;
    ASSERT_TRUE(db->SelectCachedMsgs(room.roomid, kept));
    // Seven rows: text, emoticon, two cards, rename, invitation and removal. Operations are kept
    // in the same way as messages.
    EXPECT_EQ(kept.size(), expected.size());

    RoomInfo reported;
    reported.roomid = room.roomid;
    reported.roomsrv = roomJid;
    engine.OnRoomJid(&reported);
    // Waits for at least the marker and the seven; the exact count is checked after it, so a
    // packet too many at that moment fails instead of keeping the wait going.
    ASSERT_TRUE(waitLong([&] { return SentXml().size() >= 1 + expected.size(); }));
    const std::vector<std::string> sent = SentXml();
    ASSERT_EQ(sent.size(), 1 + expected.size());
    // Each once, to the real address (operations are stamped when asked,
    // messages when stored: the replay's date order is not the queue's).
    for (const auto& kind : expected) {
        int found = 0;
        // Starts after the marker, which went to a person and not to the room.
        for (size_t i = 1; i < sent.size(); ++i) {
            if (sent[i].find(kind.second) == std::string::npos)
                continue;
            ++found;
            EXPECT_NE(sent[i].find("to=\"" + roomJid + "\""), std::string::npos) << kind.first << ": " << sent[i];
        }
        EXPECT_EQ(found, 1) << kind.first;
    }
    // The messages wait for their receipts; the operations are done with.
    for (const std::string& msgid : {expected[0].second, expected[1].second}) {
        MsgInfo waiting;
        engine.Sent().GetSentMsg(msgid, &waiting);
        EXPECT_EQ(waiting.msgid, msgid);
    }
    // Text, emoticon and two cards remain. The three operations expect no receipt and are gone
    // once carried out.
    kept.clear();
    ASSERT_TRUE(db->SelectCachedMsgs(room.roomid, kept));
    for (const MsgInfo& row : kept)
        EXPECT_NE(row.msgtype, MSG_ROOM_RENAME) << "a carried-out operation is not kept";
    EXPECT_EQ(kept.size(), 4u) << "the four messages, until their receipts";
}

TEST_F(GroupMessaging, MembershipNoticesKeepRoomsAndNamesUpToDate)
{
    RoomInfo room = ConfirmedRoom("r2");
    std::list<RoomUserInfo> none;
    ASSERT_TRUE(db->InsertRoomWithUsers(room, none));
    engine.SessionList().AddOrUpdate(room);

    // A member list for a room in state 2: stored and named, no event.
    RoomUserList list;
    list.roomid = "r2";
    list.roomsrv = "r2@muc.lumo.im";
    // Deliberately out of order, with the user in the middle: the room's name has to leave him out
    // and sort the others.
    for (const auto& entry :
         std::vector<std::pair<const char*, const char*>>{{"1002", "zhang"}, {"1001", "jia"}, {"1003", "an"}}) {
        RoomUserInfo member;
        member.roomid = "r2";
        member.uid = entry.first;
        member.jid = std::string(entry.first) + "@lumo.im";
        member.name = entry.second;
        member.pyqname = entry.second;
        list.members.push_back(member);
    }
    engine.OnRecvRoomMembers(&list);
    DrainReceive();
    EXPECT_EQ(events.count(1, 1), 0u);
    RoomInfo stored;
    ASSERT_TRUE(db->SelectRoom("r2", stored));
    // Nobody names 1002 or 1003 here: they go by their numbers, never by the
    // nicks they joined under.
    EXPECT_EQ(stored.roomname, "1002,1003") << "named after the others";
    std::list<RoomUserInfo> users;
    ASSERT_TRUE(db->SelectRoomUsers("r2", users));
    EXPECT_EQ(users.size(), 3u);

    // A rename whose room address lacks "@": nothing stored, still told.
    engine.OnSomeoneSetRoomName("r2", "新名", "1002@lumo.im");
    DrainReceive();
    ASSERT_EQ(events.count(1, 6), 1u);
    EXPECT_EQ(events.of(1, 6)[0].texts[0], "");
    EXPECT_EQ(events.of(1, 6)[0].texts[1], "新名");
    EXPECT_EQ(events.of(1, 6)[0].texts[2], "1002");
    ASSERT_TRUE(db->SelectRoom("r2", stored));
    EXPECT_EQ(stored.roomname, "1002,1003");

    // Another member leaves; no directory answers, so the numbers stand.
    engine.OnSomeoneLeaveRoom("ev1", "r2@muc.lumo.im", "r2", "1001@lumo.im", "1003@lumo.im", "1003@lumo.im");
    DrainReceive();
    ASSERT_EQ(events.count(1, 7), 1u);
    // The user's name is known from the account, while 1003 has none anywhere and the number
    // stands in for it.
    EXPECT_EQ(events.of(1, 7)[0].texts,
              (std::vector<std::string>{"r2@muc.lumo.im", "r2", "甲", "1003", "1003", "1003"}));
    users.clear();
    ASSERT_TRUE(db->SelectRoomUsers("r2", users));
    EXPECT_EQ(users.size(), 2u);
    MsgInfo notice;
    ASSERT_TRUE(db->SelectMsgById("ev1", notice));
    EXPECT_EQ(notice.msgdata, "1003离开了房间");
    EXPECT_EQ(notice.msgtype, MSG_ROOM_LEAVE_NOTICE);

    // The user is removed: state 7, still listed, the notice says so.
    engine.OnSomeoneLeaveRoom("ev2", "r2@muc.lumo.im", "r2", "1001@lumo.im", "1002@lumo.im", "1001@lumo.im");
    DrainReceive();
    ASSERT_TRUE(db->SelectMsgById("ev2", notice));
    EXPECT_EQ(notice.msgdata, "你已经被1002移出了房间");
    ASSERT_TRUE(db->SelectRoom("r2", stored));
    EXPECT_EQ(stored.roomstate, RoomState::Removed);
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom("r2", listed));
    EXPECT_EQ(listed.roomstate, RoomState::Removed);

    // Texts of a sender the store does not list (state 9) are each reported
    // as they come, and the room is asked for; its member list then reports
    // the members, not the texts again.
    RoomInfo nine;
    nine.roomid = "r9";
    nine.roomsrv = "r9@muc.lumo.im";
    nine.roomtype = ROOMTYPE_GROUP;
    // Stored without any member, so the sender of both texts has no row to be found by.
    ASSERT_TRUE(db->InsertRoomWithUsers(nine, none));
    for (const char* id : {"u1", "u2"}) {
        MsgInfo msg;
        msg.msgtype = MSG_ROOM_TEXT;
        msg.msgstate = MSGSTATE_RECEIVED;
        msg.msgid = id;
        msg.roomid = "r9";
        msg.roomsrv = "r9@muc.lumo.im";
        msg.fromuid = "1002";
        msg.fromjid = "1002@lumo.im";
        msg.msgdata = id;
        msg.isread = 0;
        msg.isroomchat = 1;
        engine.OnRecvRoomChat(msg);
    }
    DrainReceive();
    ASSERT_EQ(events.count(1, 1), 2u) << "a sender without a member row is reported too";
    // The second text raises the count to two, so each was counted when it came and not later with
    // the member list.
    EXPECT_EQ(events.of(1, 1)[1].msg.unread, 2);
    EXPECT_EQ(events.of(1, 1)[1].msg.roomsrv, "r9@muc.lumo.im");
    ASSERT_TRUE(db->SelectRoom("r9", stored));
    EXPECT_EQ(stored.roomstate, RoomState::SenderUnlisted);
    EXPECT_EQ(CountSent("r9@muc.lumo.im"), 2) << "each asks for the room";
    RoomUserList nineList;
    nineList.roomid = "r9";
    nineList.roomsrv = "r9@muc.lumo.im";
    nineList.members = list.members;
    // The entries are copies from r2 and have to name the room they are now listed for.
    for (RoomUserInfo& member : nineList.members)
        member.roomid = "r9";
    // The earlier list for r2 may have raised such events too, so the new one is counted from
    // here.
    const size_t memberLists = events.count(1, 16);
    engine.OnRecvRoomMembers(&nineList);
    DrainReceive();
    EXPECT_EQ(events.count(1, 1), 2u);
    ASSERT_EQ(events.count(1, 16), memberLists + 1);
    EXPECT_EQ(events.of(1, 16).back().texts, std::vector<std::string>{"r9"});
    ASSERT_TRUE(engine.SessionList().GetRoom("r9", listed));
    // The member list neither reports the texts again nor counts them again.
    EXPECT_EQ(listed.unread, 2);
    ASSERT_TRUE(db->SelectRoom("r9", stored));
    EXPECT_EQ(stored.roomstate, RoomState::Active);
}

TEST_F(GroupMessaging, RoomWithHeadImageTakesThePeerPictureOrADefault)
{
    // A peer whose picture file exists, one whose file is gone, and one the
    // avatar map does not know.
    const std::string picture = engine.GetAppearDir() + "1002.png";
    ASSERT_TRUE(writeFileBytes(picture, "png", 3));
    std::map<int, UidAppearInfo> appears;
    appears[1002].uid = 1002;
    appears[1002].photourllocalstore = picture;
    appears[1003].uid = 1003;
    appears[1003].photourllocalstore = engine.GetAppearDir() + "missing.png";
    engine.Caches().SetUidAppearMap(appears);

    struct Case {
        const char* roomid;
        int roomtype;
        std::string head;
    };
    // A group gets the default group picture. A person gets the own picture if its file exists,
    // else the default: 1003 is known but the file is missing, 1004 is not known at all. A
    // bulletin conversation keeps what its record holds.
    const Case cases[] = {
        {"g1", ROOMTYPE_GROUP, RoomCreation::kDefaultGroupHead},
        {"1002", ROOMTYPE_SINGLE, picture},
        {"1003", ROOMTYPE_SINGLE, RoomCreation::kDefaultPersonHead},
        {"1004", ROOMTYPE_SINGLE, RoomCreation::kDefaultPersonHead},
        {"bulletin7", ROOMTYPE_BULLETIN, "own.png"},
    };
    // Each record starts with the same picture, so a different one in the result was put there by
    // the call.
    for (const Case& c : cases) {
        RoomInfo room;
        room.roomid = c.roomid;
        room.roomname = std::string("name of ") + c.roomid;
        room.roomtype = c.roomtype;
        room.roomheadappear = "own.png";
        engine.SessionList().AddOrUpdate(room);
    }
    for (const Case& c : cases) {
        RoomInfo out;
        ASSERT_TRUE(engine.GetRoomWithHeadImage(c.roomid, &out)) << c.roomid;
        EXPECT_EQ(out.roomid, c.roomid);
        EXPECT_EQ(out.roomname, std::string("name of ") + c.roomid);
        EXPECT_EQ(out.roomheadappear, c.head) << c.roomid;
        RoomInfo listed;
        ASSERT_TRUE(engine.SessionList().GetRoom(c.roomid, listed));
        EXPECT_EQ(listed.roomheadappear, "own.png") << "the list keeps its own record";
    }

    // An unknown room returns false and leaves the caller's record as it was; a null target is
    // refused even for a room that exists.
    RoomInfo untouched;
    untouched.roomname = "kept";
    EXPECT_FALSE(engine.GetRoomWithHeadImage("nobody", &untouched));
    EXPECT_EQ(untouched.roomname, "kept");
    EXPECT_FALSE(engine.GetRoomWithHeadImage("g1", nullptr));
}

// The user is brought into a room, and before his first member list comes a
// member enters or somebody speaks, either of which moves the stored room
// out of state 6. The list still tells his own entry and marks the members
// absent then, whose first entry is told later: each entry once, as when
// nothing comes between.
TEST_F(GroupMessaging, WhatComesBeforeTheInviteesFirstMemberListChangesNoEntryItTells)
{
    // The rename goes to a room used by no case, so it moves the event count without touching the
    // rooms under test.
    auto settle = [&] {
        // Notices are handled in order: a rename queued last marks the end.
        const size_t before = events.count(1, 6);
        engine.OnSomeoneSetRoomName("settle@muc.lumo.im", "s", "");
        ASSERT_TRUE(waitLong([&] { return events.count(1, 6) > before; }));
    };
    // Counts the entry events for one person in one room, whose first two texts are the room and
    // the uid.
    auto entries = [&](const std::string& roomid, const std::string& uid) {
        int n = 0;
        for (const auto& seen : events.of(1, 8))
            n += seen.texts.size() == 3 && seen.texts[0] == roomid && seen.texts[1] == uid ? 1 : 0;
        return n;
    };
    // A member walking in by himself, with a notice id made from room and uid so that no two
    // entries share one.
    auto entry = [](const std::string& roomid, const std::string& uid) {
        RoomInfo room;
        room.roomid = roomid;
        room.roomsrv = roomid + "@muc.lumo.im";
        room.entryReport = RoomEntryReport::MemberEntered;
        room.member.roomid = roomid;
        room.member.uid = uid;
        room.member.jid = uid + "@lumo.im";
        room.member.name = "n" + uid;
        room.lastmsg.msgtype = MSG_ROOM_ENTER_NOTICE;
        room.lastmsg.msgid = "in-" + roomid + "-" + uid;
        room.lastmsg.roomid = roomid;
        room.lastmsg.msgdata = room.member.name + "进入了房间";
        return room;
    };
    // The state tells whether the person is in the room: "1" is present, "0" is listed but absent.
    auto member = [](const std::string& roomid, const std::string& uid, const char* state) {
        RoomUserInfo m;
        m.roomid = roomid;
        m.uid = uid;
        m.jid = uid + "@lumo.im";
        m.name = "n" + uid;
        m.pyqname = "n" + uid;
        m.state = state;
        return m;
    };

    // What happens between the join and the first member list. The first case is the undisturbed
    // one the other two are measured against.
    enum Between { kNothing, kEntry, kText };
    const struct {
        const char* roomid;
        Between between;
    } cases[] = {{"q0", kNothing}, {"q1", kEntry}, {"q2", kText}};
    for (const auto& c : cases) {
        const std::string roomid = c.roomid;
        const std::string roomsrv = roomid + "@muc.lumo.im";
        // Brought in by 1002; his join finds 1002 and 1003 there.
        RoomInfo invite;
        // The invitation names 1002 as the one who brought the user in; the entry itself is the
        // user's, 1001.
        invite.roomid = roomid;
        invite.roomsrv = roomsrv;
        invite.entryReport = RoomEntryReport::BroughtIn;
        invite.creator = "1002@lumo.im";
        invite.uid = "1002";
        invite.member.roomid = roomid;
        invite.member.uid = "1001";
        invite.lastmsg.msgtype = MSG_ROOM_ENTER_NOTICE;
        invite.lastmsg.msgid = "invite-" + roomid;
        invite.lastmsg.roomid = roomid;
        engine.OnSomeoneEnterRoom(&invite);
        RoomUserList present;
        present.roomid = roomid;
        present.roomsrv = roomsrv;
        // The people found on joining are already there, so no entry is told for them, now or when
        // the list comes.
        present.members = {member(roomid, "1002", "1"), member(roomid, "1003", "1")};
        engine.OnRoomJoined(&present);
        ASSERT_NO_FATAL_FAILURE(settle());

        if (c.between == kEntry) {
            RoomInfo entered = entry(roomid, "1004");
            engine.OnSomeoneEnterRoom(&entered);
            ASSERT_NO_FATAL_FAILURE(settle());
            ASSERT_EQ(entries(roomid, "1004"), 1) << roomid;
        } else if (c.between == kText) {
            MsgInfo msg;
            msg.msgtype = MSG_ROOM_TEXT;
            msg.msgstate = MSGSTATE_RECEIVED;
            msg.msgid = "t-" + roomid;
            msg.roomid = roomid;
            msg.roomsrv = roomsrv;
            msg.fromuid = "1003";
            msg.fromjid = roomsrv + "/1003";
            msg.msgdata = "先说一句";
            msg.isread = 0;
            msg.isroomchat = 1;
            engine.OnRecvRoomChat(msg);
            // Waits for the row itself, since the check of the room's state that follows needs the
            // text handled.
            ASSERT_TRUE(waitLong([&] {
                MsgInfo stored;
                return db->SelectMsgById(msg.msgid, stored) && stored.msgid == msg.msgid;
            }));
        }
        RoomInfo stored;
        ASSERT_TRUE(db->SelectRoom(roomid, stored));
        // The three ways the room can stand when the list arrives: still in the state the join
        // left it in, made active by the entry, or marked because the speaker had no member row.
        EXPECT_EQ(stored.roomstate, c.between == kNothing ? RoomState::Entered
                                    : c.between == kEntry ? RoomState::Active
                                                          : RoomState::SenderUnlisted)
            << roomid;

        RoomUserList list;
        list.roomid = roomid;
        list.roomsrv = roomsrv;
        // 1004 is present where the entry came between and absent otherwise, so the list agrees
        // with what was told before; 1005 is absent in all three cases.
        list.members = {member(roomid, "1001", "1"), member(roomid, "1002", "1"), member(roomid, "1003", "1"),
                        member(roomid, "1004", c.between == kEntry ? "1" : "0"), member(roomid, "1005", "0")};
        engine.OnRecvRoomMembers(&list);
        // 1005, absent at the list, comes in for the first time.
        RoomInfo first = entry(roomid, "1005");
        engine.OnSomeoneEnterRoom(&first);
        ASSERT_NO_FATAL_FAILURE(settle());

        // The user's entry comes from the list and 1005's from the notice after it. 1004 was told
        // before the list, in the second case alone, and the list must not tell it again.
        EXPECT_EQ(entries(roomid, "1001"), 1) << roomid << ": the user's own entry";
        EXPECT_EQ(entries(roomid, "1005"), 1) << roomid;
        EXPECT_EQ(entries(roomid, "1004"), c.between == kEntry ? 1 : 0) << roomid;
        for (const char* there : {"1002", "1003"})
            EXPECT_EQ(entries(roomid, there), 0) << roomid << " " << there;
        ASSERT_TRUE(db->SelectRoom(roomid, stored));
        EXPECT_EQ(stored.roomstate, RoomState::Active) << roomid;
    }
}
