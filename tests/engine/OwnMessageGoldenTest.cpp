/*
 * Sends one message per case through an engine and holds what the send leaves behind to a stored
 * text. The fixture gives the engine an account, a recording chat client and a local file server.
 * A case's lambda makes the send and returns the message id; the test then waits for the expected
 * stanzas and for the send queue to empty, and only after that gathers the record. Gathering reads
 * the recorder, the sent messages, the database file and the session list, and replaces the values
 * that change from run to run last, over the whole text.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sqlite3.h>
#include <string>

#include "chat/CSChatConfig.h"
#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CppSQLite3DB.h"
#include "foundation/CppSQLite3Query.h"
#include "foundation/CppSQLite3Statement.h"
#include "foundation/PathUtil.h"
#include "messaging/VoiceFiles.h"
#include "store/CSImDB.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"
#include "EngineTestSupport.h"
#include "RecordingChat.h"

// Every kind of own message in every conversation it can go to, as the
// peers and the stored files see it: the stanzas sent, whether the message
// waits for the server's receipt, its row and its conversation's row in
// im.db and its entry in the session list, each held to a file under
// tests/engine/fixtures/own-messages. Ids, times, folders and the file
// server's address and keys are replaced by placeholders.
// LUMO_WRITE_GOLDEN=1 writes the files instead of comparing.
namespace {

using enginetest::readFile;
using enginetest::waitFor;
using lumo::testing::FileServer;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;
using lumo::testing::TempDir;

const char* const kRoomJid = "r1@conference.lumo.im";

// Encodes a small one-colour picture through a temporary file. The bytes are read back before
// `dir` goes out of scope, so the result does not depend on the folder.
std::string pngBytes()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    TempDir dir;
    const std::string path = dir.file("p.png");
    image.save(QString::fromStdString(path), "PNG");
    return readFile(path);
}

// The ASSERT only leaves this helper, not the test that called it, which is also why the function
// has to return void.
void writeWav(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The header is given the size of the data in bytes: 1600 samples of 2 bytes each, 3200 in
    // all. It has to agree with the loop below.
    writeWavHeader(f, 1600 * 2);
    for (int i = 0; i < 1600; ++i) {
        // A sawtooth that repeats every 40 samples: sample 0 gives -10000, sample 39 gives 39 *
        // 500 - 10000 = 9500, and sample 40 starts again at -10000. The values stay well inside a
        // 16-bit short.
        const short v = static_cast<short>((i % 40) * 500 - 10000);
        std::fwrite(&v, 2, 1, f);
    }
    std::fclose(f);
}

// Fills the organisation fields that friendCard() leaves at their defaults. The four ids differ
// from one another (51, 52, 7, 53), so two of them swapped on the way could be told apart.
CardInfo memberCard()
{
    CardInfo card;
    card.type = 1;
    card.jid = "1005@lumo.im";
    card.uid = "1005";
    card.name = "丙";
    card.icon = "http://img/1005.png";
    card.department = "研发部";
    card.position = "工程师";
    card.mobile = "13900000005";
    card.show_mobile = 1;
    card.phone = "010-1";
    card.email = "c@lumo.im";
    card.mid = 51;
    card.groupid = 52;
    card.orgid = 7;
    card.parentid = 53;
    return card;
}

// Sets no type and no organisation ids, but does carry a local icon path beside the icon's
// address, which memberCard() leaves out.
CardInfo friendCard()
{
    CardInfo card;
    card.jid = "1004@lumo.im";
    card.uid = "1004";
    card.name = "乙";
    card.icon = "http://img/1004.png";
    card.icon_path = "/local/1004.png";
    return card;
}

// Needed before Case, whose `send` takes the fixture by reference, while the fixture in turn needs
// Case complete for its parameter.
class OwnMessageGolden;

struct Case;
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a case would be printed as raw bytes in test output.
void PrintTo(const Case& row, std::ostream* out);

// One send: the entry that makes it, the conversation it goes to and the
// number of stanzas it ends in.
struct Case {
    // Used both as the test's name and as the name of its golden file, so it must be unique and
    // hold only characters GoogleTest accepts in a test name.
    const char* name;
    // The roomid under which the conversation is stored and listed, which is not always what the
    // entry is given: bulletin 7 is sent to as "7" and looked up as "bulletin7".
    const char* conversation;
    // Compared exactly once the send queue is empty. The voice cases have 0, so for them the wait
    // for stanzas passes at once.
    size_t stanzas;
    // The message's id, as the entry gives it back.
    std::function<std::string(OwnMessageGolden&)> send;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class OwnMessageGolden : public ::testing::TestWithParam<Case> {
public:
    void SetUp() override
    {
        // These settings are static and outlast the fixture, so TearDown has to clear them. The
        // HTTP client and the transfer code each keep their own, and both are pointed at the file
        // server's certificate authority.
        CSHttpClient::SetCaFile(files.caFile());
        xfercore::SetTransferCaFile(files.caFile());
        CSChatConfig::SetBulletinService("bulletin.lumo.im");
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        UserInfo own;
        own.displayName = "甲";
        engine.Account().SetOwnInfo(own);
        // An account of its own for each case, in case they share a process.
        static int accounts = 0;
        // The counter starts at 10, so the first case gets 13800003110 and the next 13800003111.
        // The number stays 11 digits long for up to 90 cases in one process.
        mobile = "138000031" + std::to_string(10 + accounts++);
        ASSERT_TRUE(engine.SetPhone(mobile));
        // Picked up only once SetPhone has succeeded, and checked here because InsertRoom below
        // and Newest() both go through it.
        db = imDB;
        ASSERT_NE(db, nullptr);
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tk1001";
        engine.Account().SetLoginPassport(passport);
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = files.host();
        file.port = files.port();
        // Copied from `file` so that both kinds of resource lead to the same host and port and
        // differ in their type alone.
        CmsAllocation offline = file;
        offline.resource_type = "com.lumo.resource.offlinefile";
        engine.Account().SetServerResources({file, offline});

        // An ASSERT inside the helper would return from the helper only; the wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(enginetest::chatThroughRecorder(engine, factory, client));
        ASSERT_TRUE(engine.CreateSendMsgThread());

        // A confirmed room, listed and stored as the room list has it.
        RoomInfo room;
        room.roomid = "r1";
        room.roomsrv = kRoomJid;
        room.roomtype = ROOMTYPE_GROUP;
        room.roomname = "项目组";
        room.roomdate = "2023-11-14T22:00:00.000Z";
        // The room goes into both the database and the session list, because the record reads the
        // two separately and the room cases expect to find "r1" already there.
        ASSERT_TRUE(db->InsertRoom(room));
        engine.SessionList().AddOrUpdate(room);
    }

    void TearDown() override
    {
        // Order matters: the threads are told to stop and the send thread is joined before the
        // transfers are ended, and the certificate settings are cleared last, when that thread can
        // no longer be using them.
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.Files().EndAll();
        xfercore::SetTransferCaFile("");
        CSHttpClient::SetCaFile("");
    }

    // What the peers and the stored files see of the message.
    std::string Record(const std::string& msgid, const std::string& conversation)
    {
        std::string out = "== stanzas\n";
        for (const auto& sent : client->SentPackets())
            out += sent.xml + "\n";
        MsgInfo waiting;
        // The call's result is not needed. `waiting` starts empty and the id asked for is not, so
        // the two ids agree only if an entry was found and filled in.
        engine.Sent().GetSentMsg(msgid, &waiting);
        out += "== waits for its receipt\n";
        out += waiting.msgid == msgid ? "yes\n" : "no\n";
        out += "== LumoMsgTable\n" + Rows("LumoMsgTable", "msgid", msgid);
        out += "== LumoRoom\n" + Rows("LumoRoom", "roomid", conversation);
        out += "== listed\n";
        RoomInfo listed;
        // A conversation that is not listed leaves the section empty under its heading, so its
        // absence is part of the golden text too.
        if (engine.SessionList().GetRoom(conversation, listed)) {
            out += "roomtype=" + std::to_string(listed.roomtype) + "\nroomname=" + listed.roomname +
                   "\nroomsrv=" + listed.roomsrv + "\nlastmsg.msgid=" + listed.lastmsg.msgid +
                   "\nlastmsg.msgtype=" + std::to_string(listed.lastmsg.msgtype) +
                   "\nlastmsg.msgdata=" + listed.lastmsg.msgdata + "\nlastmsg.msgdate=" + listed.lastmsg.msgdate + "\n";
        }
        return Normalise(out, msgid);
    }

    // Reads the database file over a connection of its own instead of through CSImDB. Taking every
    // column means that a column added to the table changes the golden files.
    std::string Rows(const std::string& table, const std::string& key, const std::string& value)
    {
        CppSQLite3DB raw;
        raw.open(DbPath());
        // Table and column names cannot be bound in SQLite, so they are joined into the text; they
        // come from the literals in Record(). The value is bound, so quotes in it need no
        // escaping.
        CppSQLite3Statement select = raw.makeStatement("select * from " + table + " where " + key + " = ?;");
        select.bindText(1, value);
        CppSQLite3Query query = select.query();
        std::string out;
        for (; !query.atEnd(); query.next()) {
            for (int column = 0; column < query.columnCount(); ++column) {
                // Real columns hold OLE times.
                const bool time = query.columnType(column) == SQLITE_FLOAT;
                // A null is written as "<null>", which keeps it apart from an empty string in the
                // golden file.
                out += std::string(query.columnName(column)) + "=" +
                       (time ? "<ole>" : std::string(query.getText(column, "<null>"))) + "\n";
            }
            out += "--\n";
        }
        return out;
    }

    // The steps depend on their order. Known values go first, so the message's own id becomes
    // "<msgid>" before the general patterns can turn it into "<id>".
    std::string Normalise(std::string text, const std::string& msgid)
    {
        auto replace = [&](const std::string& from, const std::string& to) {
            // An empty search text is found at every position, so without this the loop below
            // would insert `to` without end.
            if (from.empty())
                return;
            // The search goes on behind the inserted text, so a replacement that itself contains
            // `from` is not replaced again.
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replace(msgid, "<msgid>");
        replace(engine.GetPictDir(), "<pictures>/");
        replace(dir.path(), "<dir>");
        replace(files.host() + ":" + std::to_string(files.port()), "<files>");
        // Must come before the 20-digit pattern. Otherwise a 32-digit id would become "<key>"
        // followed by its last 12 digits, which differ from run to run.
        text = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "<id>");
        text = std::regex_replace(text, std::regex("[0-9a-f]{20}"), "<key>");
        // Takes both the "T" and the blank form, with or without fraction and "Z". The room's
        // fixed date 2023-11-14T22:00:00.000Z therefore also reads "<time>" in the record.
        text =
            std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z?"), "<time>");
        return text;
    }

    // The id of the conversation's newest message.
    std::string Newest(const std::string& conversation);

    // Spells out where the engine keeps the account's database; it has to follow any change of
    // that layout, or Rows() would open another file.
    std::string DbPath()
    {
        std::string docs;
        getMyDocumentsPath(docs);
        return docs + "/Lumo/" + mobile + "/db/im.db";
    }

    // Members are destroyed in reverse order, so the server and the client factory, declared
    // before the engine, outlive it.
    FileServer files;
    RecordingClientFactory factory;
    CSLMWork engine;
    RecordingIMClient* client = nullptr;
    CSImDB* db = nullptr;
    std::string mobile;
    TempDir dir;
    const std::string png = pngBytes();
    // Filled by the engine's send entries through a reference, as is `ole`. Keeping them in the
    // fixture lets the lambdas do without captures.
    std::string msgid;
    double ole = 0;
};

// The id has to be taken by reference. Callers pass the send call and the id it fills in as two
// arguments of one call, whose order of evaluation is not fixed; a copy could be made before the
// send has run. EXPECT is used because ASSERT cannot leave a function that returns a value.
std::string textOf(int result, const std::string& msgid)
{
    EXPECT_EQ(result, 0);
    return msgid;
}

const Case kCases[] = {
    {"SingleText", "1002", 1,
     [](OwnMessageGolden& t) {
         // The text holds both an apostrophe and double quotes, so the record shows how each is
         // escaped in the stanza and kept in the row.
         return textOf(t.engine.SendSingleText(t.msgid, t.ole, "1002", "it's \"ok\""), t.msgid);
     }},
    {"RoomText", "r1", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendRoomText(t.msgid, t.ole, "r1", kRoomJid, "it's \"ok\""), t.msgid);
     }},
    {"BulletinText", "bulletin7", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendBulletinText(t.msgid, t.ole, "7", "合作社", "it's \"ok\""), t.msgid);
     }},
    {"SingleEmotion", "1002", 1,
     [](OwnMessageGolden& t) { return textOf(t.engine.SendSingleEmotion(t.msgid, t.ole, "1002", "[微笑]"), t.msgid); }},
    {"RoomEmotion", "r1", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendRoomEmotion(t.msgid, t.ole, "r1", kRoomJid, "[微笑]"), t.msgid);
     }},
    {"BulletinEmotion", "bulletin7", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendBulletinEmotion(t.msgid, t.ole, "7", "合作社", "[鼓掌]"), t.msgid);
     }},
    {"SinglePicture", "1002", 1,
     [](OwnMessageGolden& t) {
         // This entry is given a file and a full jid, whereas the room and bulletin pictures are
         // handed over as bytes in memory.
         writeFileBytes(t.dir.file("shot.PNG"), t.png.data(), t.png.size());
         return textOf(t.engine.SendSinglePict(t.msgid, t.ole, "1002@lumo.im", t.dir.file("shot.PNG")), t.msgid);
     }},
    {"RoomPicture", "r1", 1,
     [](OwnMessageGolden& t) {
         return textOf(
             t.engine.SendRoomPictData(t.msgid, t.ole, "r1", kRoomJid, t.png.data(), static_cast<int>(t.png.size())),
             t.msgid);
     }},
    {"BulletinPicture", "bulletin7", 1,
     [](OwnMessageGolden& t) {
         const int length = static_cast<int>(t.png.size());
         return textOf(t.engine.SendBulletinPictData(t.msgid, t.ole, "7", "合作社", t.png.data(), &length), t.msgid);
     }},
    {"SingleFriendCard", "1002", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendSingleCard(t.msgid, t.ole, "1002", friendCard()), t.msgid);
     }},
    {"SingleMemberCard", "1002", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendSingleCard(t.msgid, t.ole, "1002", memberCard()), t.msgid);
     }},
    {"RoomFriendCard", "r1", 1,
     [](OwnMessageGolden& t) {
         // Only the room's jid is passed, yet the message is expected under the roomid "r1", so
         // the engine has to get from one to the other.
         return textOf(t.engine.SendRoomCard(t.msgid, t.ole, kRoomJid, friendCard()), t.msgid);
     }},
    {"RoomMemberCard", "r1", 1,
     [](OwnMessageGolden& t) {
         return textOf(t.engine.SendRoomCard(t.msgid, t.ole, kRoomJid, memberCard()), t.msgid);
     }},
    {"SingleVoice", "1002", 0,
     [](OwnMessageGolden& t) {
         writeWav(t.dir.file("v.wav"));
         EXPECT_TRUE(t.engine.SendSingleVoiceFile("1002@lumo.im", t.dir.file("v.wav")));
         // The voice entries report only success, not an id, so the message is looked up as the
         // newest one of its conversation.
         return t.Newest("1002");
     }},
    {"RoomVoice", "r1", 0,
     [](OwnMessageGolden& t) {
         writeWav(t.dir.file("v.wav"));
         EXPECT_TRUE(t.engine.SendRoomVoiceFile("r1", kRoomJid, t.dir.file("v.wav")));
         return t.Newest("r1");
     }},
    {"BulletinVoice", "bulletin7", 0,
     [](OwnMessageGolden& t) {
         writeWav(t.dir.file("v.wav"));
         EXPECT_TRUE(t.engine.SendBulletinVoiceFile("7", "合作社", t.dir.file("v.wav")));
         return t.Newest("bulletin7");
     }},
    {"SingleFile", "1002", 1,
     [](OwnMessageGolden& t) {
         writeFileBytes(t.dir.file("plan.txt"), "plan", 4);
         std::string date;
         // The first argument is 2 for this conversation with a person and 3 for the room below,
         // and only the room passes a jid.
         return textOf(t.engine.SendFile(2, "1002", t.msgid, t.dir.file("plan.txt"), "", date, t.ole), t.msgid);
     }},
    {"RoomFile", "r1", 1,
     [](OwnMessageGolden& t) {
         writeFileBytes(t.dir.file("plan.txt"), "plan", 4);
         std::string date;
         return textOf(t.engine.SendFile(3, "r1", t.msgid, t.dir.file("plan.txt"), kRoomJid, date, t.ole), t.msgid);
     }},
    {"BulletinFile", "bulletin7", 1,
     [](OwnMessageGolden& t) {
         writeFileBytes(t.dir.file("plan.txt"), "plan", 4);
         std::string date, roomid = "-";
         return textOf(t.engine.SendBulletinFile(roomid, t.msgid, t.dir.file("plan.txt"), 7, "合作社", date, t.ole),
                       t.msgid);
     }},
};

}  // namespace

std::string OwnMessageGolden::Newest(const std::string& conversation)
{
    std::list<MsgInfo> page;
    int total = 0;
    db->SelectRoomMsgPage(conversation, 10, 0, &page, &total);
    // An empty page gives an empty id, which the test rejects right after the send.
    return page.empty() ? std::string() : page.back().msgid;
}

TEST_P(OwnMessageGolden, StoresAndSendsAsBefore)
{
    const Case& row = GetParam();
    const std::string id = row.send(*this);
    ASSERT_FALSE(id.empty());
    // Pictures and files go up to the file server first.
    ASSERT_TRUE(waitFor([&] { return client->SentPackets().size() >= row.stanzas; }, std::chrono::seconds(60)))
        << client->SentPackets().size();
    // Voice files are stored before their entry returns; the others end in their stanza.
    ASSERT_TRUE(waitFor([&] { return engine.Queues().SendQueueSize() == 0; }, std::chrono::seconds(60)));
    // The first wait accepts more stanzas than expected; this exact check, made after the queue
    // has emptied, catches a surplus one.
    EXPECT_EQ(client->SentPackets().size(), row.stanzas);

    const std::string record = Record(id, row.conversation);
    const std::string path = lumo::testing::sourceDir() + "/tests/engine/fixtures/own-messages/" + row.name + ".txt";
    // Writes into the source tree and returns without comparing, so a run with the variable set
    // says nothing about whether the behaviour changed.
    if (std::getenv("LUMO_WRITE_GOLDEN")) {
        ASSERT_TRUE(writeFileBytes(path, record.data(), record.size()));
        return;
    }
    EXPECT_EQ(record, readFile(path)) << path;
}

// Names each test after its case, for example
// EveryKind/OwnMessageGolden.StoresAndSendsAsBefore/RoomText, so a single case can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(EveryKind, OwnMessageGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
