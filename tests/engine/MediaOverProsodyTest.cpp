#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "chatcore/XmppIMClient.h"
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

// Pictures, files, emoticons, cards and bulletin posts between two accounts,
// each with its own engine and message store, through a real Prosody and
// the file-server double: entries, queues, uploads, the chat client, the
// receiving workers and the file-transfer module.
namespace {

using chatcore::XmppIMClient;
using enginetest::readFile;
using enginetest::waitFor;
using lumo::testing::FileServer;
using lumo::testing::ProsodyServer;
using lumo::testing::TempDir;

// The engine with the bulletins its chat adapter hands it kept aside.
class MemberEngine : public CSLMWork {
public:
    using CSLMWork::CSLMWork;
    void OnRecvBulletin(MsgInfo& msg) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            bulletins.push_back(msg);
        }
        CSLMWork::OnRecvBulletin(msg);
    }
    std::vector<MsgInfo> Bulletins()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bulletins;
    }

private:
    std::mutex mutex;
    std::vector<MsgInfo> bulletins;
};

using Account = lumo::testing::EngineAccountOf<MemberEngine>;

std::string pngOf(int width, int height, bool noisy)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    if (noisy) {
        unsigned seed = 7;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245 + 12345;
                image.setPixel(x, y, seed >> 8);
            }
    }
    const std::string path = TempDir().path() + "-pic.png";
    image.save(QString::fromStdString(path), "PNG");
    std::string bytes = readFile(path);
    deleteFile(path);
    return bytes;
}

class MediaOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    MediaOverProsody() : EngineFixture({/*directory=*/false, /*files=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (const char* uid : {"10001", "10002", "10003"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        files.requireToken("tk10001");
        Prepare(a, "10001");
        Prepare(b, "10002");
    }

    void TearDown() override
    {
        for (Account* account : {&a, &b})
            stop(*account);
    }

    void Prepare(Account& account, const std::string& uid)
    {
        prepare(account, uid, "user" + uid, "media" + uid);
        Connect(account);
    }

    void Connect(Account& account) { connect(account); }

    static MsgInfo Stored(Account& account, const std::string& msgid) { return account.storedMsg(msgid); }

    // A sends B a file of 200,000 bytes at `path` whose upload the file
    // server holds; the message id, once the transfer runs.
    std::string SendHeldFile(const std::string& path)
    {
        const std::string bytes(200000, 'z');
        EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
        files.stall(true);
        std::string msgid, date;
        double ole = 0;
        EXPECT_EQ(a.engine.SendFile(2, "10002", msgid, path, "", date, ole), 0);
        EXPECT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 1; }));
        return msgid;
    }

    static std::vector<MsgInfo> Received(Account& account, int msgtype)
    {
        std::vector<MsgInfo> out;
        for (const auto& seen : account.events.of(1, 0)) {
            if (seen.msg.msgtype == msgtype)
                out.push_back(seen.msg);
        }
        return out;
    }

    // How the file server holds A's picture uploads: answering at 2 bytes a
    // second, or taking the upload and answering nothing.
    enum class Held { kDripping, kSilent };
    void HoldUploads(Held how)
    {
        if (how == Held::kDripping)
            files.drip(true);
        else
            files.stall(true);
    }

    // A sends B a picture and a text after it, as one send; their ids.
    std::pair<std::string, std::string> PictureThenText(const std::string& text)
    {
        const std::string png = pngOf(300, 200, false);
        std::pair<std::string, std::string> ids;
        double ole = 0;
        EXPECT_EQ(a.engine.SendSinglePictData(ids.first, ole, "10002", png.data(), static_cast<int>(png.size())), 0);
        EXPECT_EQ(a.engine.SendSingleText(ids.second, ole, "10002", text), 0);
        return ids;
    }

    void TextToAnotherFriendLeavesBesideAHeldUpload(Held how);
    void APictureThatCannotGoUpInTimeIsToldAndTheTextAfterItFollows(Held how);

    Account a;
    Account b;
};

// A lower floor of every upload's bound while it lives.
struct UploadFloor {
    explicit UploadFloor(long ms) { CSHttpClient::SetUploadFloorMs(ms); }
    ~UploadFloor() { CSHttpClient::SetUploadFloorMs(0); }
};

}  // namespace

TEST_F(MediaOverProsody, PictureTravelsWithItsPreviewAndFullPicture)
{
    const std::string png = pngOf(1600, 900, false);
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(a.engine.SendSinglePictData(msgid, ole, "10002", png.data(), static_cast<int>(png.size())), 0);

    // A: scaled into the conversation's folders before its upload, uploaded,
    // stored, confirmed.
    const std::string pictDir = a.engine.GetPictDir() + "10002/";
    ASSERT_TRUE(waitLong([&] { return Stored(a, msgid).msgstate == MSGSTATE_CONFIRMED; }));
    const QImage full(QString::fromStdString(pictDir + "yt/" + msgid + ".png"));
    EXPECT_EQ(full.size(), QSize(1280, 720));
    const QImage preview(QString::fromStdString(pictDir + "slt/" + msgid + "_nail.png"));
    EXPECT_EQ(preview.size(), QSize(160, 90));
    const MsgInfo sent = Stored(a, msgid);
    EXPECT_EQ(sent.msgtype, MSG_SINGLE_PICTURE);
    EXPECT_EQ(sent.pictext, "png");
    EXPECT_EQ(sent.picturl.compare(0, files.baseUrl().size() + 7, files.baseUrl() + "/files/"), 0) << sent.picturl;
    EXPECT_EQ(sent.voicelen, getFileSize(pictDir + "slt/" + msgid + "_nail.png"));
    EXPECT_EQ(sent.voicepath, pictDir + "yt/" + msgid + ".png") << "the user's own full picture";
    ASSERT_EQ(files.pictureCount(), 1u);
    const std::string uploadedName = sent.picturl.substr(sent.picturl.rfind('/') + 1);
    EXPECT_TRUE(files.picture(uploadedName).bytes == readFile(pictDir + "yt/" + msgid + ".png"));
    EXPECT_EQ(files.picture(uploadedName).uid, "10001");

    // B: the preview from the stanza, the full picture fetched into B's
    // folder beside the receive path.
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_PICTURE).size() == 1; }));
    const MsgInfo got = Stored(b, msgid);
    EXPECT_EQ(got.picturl, sent.picturl);
    EXPECT_TRUE(readFile(got.pictpath) == readFile(pictDir + "slt/" + msgid + "_nail.png"));
    // Named by its address, in the one folder of full pictures.
    EXPECT_EQ(got.voicepath, b.engine.Downloads().MsgPictPathOf(sent.picturl));
    EXPECT_EQ(got.voicepath.rfind(b.engine.GetPictDir() + "yt/", 0), 0u) << got.voicepath;
    ASSERT_TRUE(waitLong([&] { return b.events.count(CMsgMsgFile::kCategory, CMsgMsgFile::kKind) == 1; }));
    EXPECT_EQ(b.events.of(CMsgMsgFile::kCategory, CMsgMsgFile::kKind)[0].texts,
              (std::vector<std::string>{msgid, "10001", got.voicepath,
                                        std::to_string(static_cast<int>(MsgFileState::kThere))}));
    EXPECT_TRUE(readFile(got.voicepath) == files.picture(uploadedName).bytes);

    // The same picture again: the file is taken as it is, no second fetch.
    const size_t fetches = files.http().requestCount();
    EXPECT_EQ(b.engine.DownloadMsgPict(sent.picturl, "10001", msgid), got.voicepath);
    EXPECT_EQ(files.http().requestCount(), fetches);
}

// The user's own pictures are his: one to one and in a room (one of them
// kept back until the room has its address), each is stored with the path
// of his own full picture and its preview's text beside it. After a restart
// on the same stores each is there and opens from his own file, with no
// row of a received file. A row an earlier version wrote, the preview's
// text where the path belongs, shows its preview and still opens.
TEST_F(MediaOverProsody, TheUsersOwnPicturesAreHisOwnFilesAfterARestart)
{
    const std::string png = pngOf(400, 300, false);
    const int length = static_cast<int>(png.size());
    // The user's send jobs run on the test thread, so the kept-back picture
    // goes out once the peer is in the room.
    stop(a);
    Account me;
    me.sendThread = false;
    prepare(me, "10001", "user10001", "own10001");
    Connect(me);
    // Once the pictures are up: each is queued when it has its address.
    auto drainSends = [this](Account& account) {
        ASSERT_TRUE(waitLong([&] { return account.engine.Uploads().UnderWay() == 0; }));
        MsgInfo job;
        while (account.engine.PopSendJob(job))
            account.engine.RunSendJob(SendWorkerFor(job.msgtype), job);
    };
    auto members = [](Account& account, const std::string& roomid) { return account.storedMembers(roomid); };
    me.engine.Caches().SetRosterList({friendOf(b)});

    server.pause();
    RoomInfo room;
    me.engine.CreateRoom(&room, {"10001", "10002"}, {}, {});
    std::string kept;
    double ole = 0;
    ASSERT_EQ(me.engine.SendRoomPictData(kept, ole, room.roomid, room.roomsrv, png.data(), length), 0);
    drainSends(me);
    ASSERT_EQ(Stored(me, kept).cache, 1);
    server.resume();
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return me.events.count(1, 10) == 1; }));
    ASSERT_TRUE(waitLong([&] { return members(b, room.roomid) == 2; }));
    drainSends(me);
    std::string inRoom, single;
    ASSERT_EQ(me.engine.SendRoomPictData(inRoom, ole, room.roomid, roomJid, png.data(), length), 0);
    ASSERT_EQ(me.engine.SendSinglePictData(single, ole, "10002", png.data(), length), 0);
    drainSends(me);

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
        const MsgInfo own = Stored(me, picture.msgid);
        EXPECT_TRUE(enginetest::readFile(Stored(b, picture.msgid).pictpath) == enginetest::readFile(own.pictpath));
        EXPECT_EQ(own.voicepath, me.engine.GetPictDir() + picture.conversation + "/yt/" + picture.msgid + ".png");
        EXPECT_TRUE(fileExists(own.voicepath));
        ownFiles[picture.msgid] = own.voicepath;
    }
    ASSERT_TRUE(waitLong([&] { return Stored(me, single).msgstate == MSGSTATE_CONFIRMED; }));
    ASSERT_TRUE(waitLong([&] { return Stored(me, inRoom).msgstate == MSGSTATE_CONFIRMED; }));

    // As an earlier version stored an own picture: its preview's text as
    // the full picture's path, and a file row by that text.
    MsgInfo earlier = Stored(me, single);
    earlier.msgid = "earlier-own";
    const QByteArray text = QByteArray::fromStdString(enginetest::readFile(earlier.pictpath)).toBase64();
    for (int at = 0; at < text.size(); at += 64)
        earlier.voicepath += text.mid(at, 64).toStdString() + "\r\n";
    ASSERT_TRUE(me.store.InsertOrUpdateMsg(&earlier));
    stop(me);
    {
        std::string folder;
        ASSERT_TRUE(me.store.GetDbFolder(folder));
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

    Account again;
    again.sendThread = false;
    prepare(again, "10001", "user10001", "own10001");
    Connect(again);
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
    drainSends(again);
    ASSERT_TRUE(waitLong([&] { return again.events.count(1, 15) == 1; }));
    EXPECT_EQ(again.events.of(1, 15)[0].texts, (std::vector<std::string>{ownFiles[single]}));
    again.engine.ViewBigPict("earlier-own");
    drainSends(again);
    ASSERT_TRUE(waitLong([&] { return again.events.count(1, 15) == 2; }));
    const std::string opened = again.events.of(1, 15)[1].texts.at(0);
    EXPECT_TRUE(isLocalPath(opened)) << opened;
    EXPECT_TRUE(enginetest::readFile(opened) == enginetest::readFile(ownFiles[single]));
    stop(again);
}

// A picture or voice address is the sender's to choose: one off the
// deployment's file servers (here the same server named "localhost") is not
// requested as the message arrives. The picture's thumbnail shows; opening
// the picture fetches it.
TEST_F(MediaOverProsody, AddressesOffTheFileServersAreFetchedOnlyWhenTheUserAsks)
{
    const std::string png = pngOf(300, 200, false);
    std::string uploaded;
    double ole = 0;
    ASSERT_EQ(a.engine.SendSinglePictData(uploaded, ole, "10002", png.data(), static_cast<int>(png.size())), 0);
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_PICTURE).size() == 1; }));
    // Its full picture fetched beside the receive path.
    ASSERT_TRUE(waitLong([&] { return b.events.count(CMsgMsgFile::kCategory, CMsgMsgFile::kKind) == 1; }));
    const std::string onFileServer = Stored(a, uploaded).picturl;
    std::string elsewhere = onFileServer;
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");

    const size_t fetches = files.http().requestCount();
    const std::string from = server.jid("10001") + "/pc_t";
    const std::string to = server.jid("10002");
    auto media = [&](const std::string& id, const std::string& inner) {
        return "<message type=\"chat\" id=\"" + id + "\" from=\"" + from + "\" to=\"" + to + "\"><body/>" + inner +
               "</message>";
    };
    ASSERT_TRUE(server.pushStanza(
        media("far-pict",
              "<data xmlns=\"urn:xmpp:bob\" type=\"image/png\">iVBORw0KGgo=</data>"
              "<file xmlns=\"urn:lumo:filesharing\" name=\"p.png\" mime-type=\"image/png\" size=\"8\">"
              "<x xmlns=\"jabber:x:oob\"><url>" +
                  elsewhere + "</url></x></file>")));
    ASSERT_TRUE(server.pushStanza(
        media("far-voice",
              "<file xmlns=\"urn:lumo:filesharing\" name=\"v.amr\" mime-type=\"audio/amr\" size=\"8\" "
              "duration=\"3\"><x xmlns=\"jabber:x:oob\"><url>" +
                  elsewhere + ".amr</url></x></file>")));
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_PICTURE).size() == 2; }));
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_VOICE).size() == 1; }));
    const MsgInfo picture = Stored(b, "far-pict");
    EXPECT_EQ(picture.picturl, elsewhere);
    EXPECT_TRUE(fileExists(picture.pictpath)) << "the thumbnail from the stanza";
    EXPECT_TRUE(picture.voicepath.empty()) << "no full picture yet";
    const MsgInfo voice = Stored(b, "far-voice");
    EXPECT_EQ(voice.voiceurl, elsewhere + ".amr");
    EXPECT_TRUE(voice.voicepath.empty());
    EXPECT_EQ(files.http().requestCount(), fetches);
    EXPECT_EQ(b.events.count(CMsgMsgFile::kCategory, CMsgMsgFile::kKind), 1u) << "only the first picture's file";

    // The user opens the picture (the big-picture job fetches it so).
    const std::string full = b.engine.DownloadMsgPict(picture.picturl, picture.roomid, "far-pict");
    EXPECT_EQ(full, b.engine.Downloads().MsgPictPathOf(picture.picturl));
    EXPECT_TRUE(readFile(full) == readFile(Stored(b, uploaded).voicepath));
    EXPECT_EQ(files.http().requestCount(), fetches + 1);
}

TEST_F(MediaOverProsody, FailedPictureUploadIsStoredAsFailedAndNeverSent)
{
    files.failWith(502);
    const std::string png = pngOf(300, 200, false);
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(a.engine.SendSinglePictData(msgid, ole, "10002", png.data(), static_cast<int>(png.size())), 0);
    ASSERT_TRUE(waitLong([&] { return a.events.of(1, 4).size() == 1; }));
    EXPECT_EQ(a.events.of(1, 4)[0].msg.msgid, msgid);
    EXPECT_EQ(Stored(a, msgid).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_TRUE(Stored(a, msgid).picturl.empty());
    EXPECT_EQ(a.engine.Sent().PendingCount(), 0u);

    // Nothing reached B: the next message is the first it gets.
    files.failWith(0);
    std::string second;
    ASSERT_EQ(a.engine.SendSingleEmotion(second, ole, "10002", "[微笑]"), 0);
    ASSERT_TRUE(waitLong([&] { return !b.events.of(1, 0).empty(); }));
    EXPECT_EQ(b.events.of(1, 0)[0].msg.msgid, second);
    EXPECT_TRUE(Stored(b, msgid).msgid.empty());
}

// A file the file server refuses is kept as failed with the size of the file
// the user chose, and the windows hear of the failure with that size.
TEST_F(MediaOverProsody, AFailedFileUploadKeepsTheSizeOfTheFile)
{
    files.failWith(502);
    TempDir dir;
    const std::string path = dir.file("big2.bin");
    const std::string bytes(200000, 'q');
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    std::string msgid, date;
    double ole = 0;
    ASSERT_EQ(a.engine.SendFile(2, "10002", msgid, path, "", date, ole), 0);
    ASSERT_TRUE(waitLong([&] { return a.events.of(1, 4).size() == 1; }));
    const MsgInfo told = a.events.of(1, 4)[0].msg;
    EXPECT_EQ(told.msgid, msgid);
    EXPECT_EQ(told.filesizevalue, 200000u);
    EXPECT_EQ(told.filename, "big2.bin");
    const MsgInfo stored = Stored(a, msgid);
    EXPECT_EQ(stored.msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(stored.filesize, "200000");
    EXPECT_EQ(stored.filesizevalue, 200000u);
    EXPECT_EQ(stored.fileup, 0);
}

TEST_F(MediaOverProsody, EmoticonsAndCardsBothWays)
{
    std::string toB, toA, card;
    double ole = 0;
    ASSERT_EQ(a.engine.SendSingleEmotion(toB, ole, "10002", "[大笑]"), 0);
    ASSERT_EQ(b.engine.SendSingleEmotion(toA, ole, "10001@localhost", "[再见]"), 0);
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_EMOTION).size() == 1; }));
    ASSERT_TRUE(waitLong([&] { return Received(a, MSG_SINGLE_EMOTION).size() == 1; }));
    EXPECT_EQ(Received(b, MSG_SINGLE_EMOTION)[0].msgdata, "[大笑]");
    EXPECT_EQ(Received(a, MSG_SINGLE_EMOTION)[0].msgdata, "[再见]");
    EXPECT_EQ(Stored(a, toB).msgdata, "[大笑]");
    ASSERT_TRUE(waitLong([&] { return Stored(a, toB).msgstate == MSGSTATE_CONFIRMED; }));

    CardInfo member;
    member.type = 1;
    member.jid = "10003@localhost";
    member.uid = "10003";
    member.name = "丙";
    member.department = "研发部";
    member.position = "工程师";
    member.mobile = "13900010003";
    member.show_mobile = 1;
    member.email = "c@lumo.im";
    member.orgid = 33;
    member.groupid = 22;
    member.mid = 11;
    member.parentid = 44;
    ASSERT_EQ(a.engine.SendSingleCard(card, ole, "10002", member), 0);
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_MEMBER_CARD).size() == 1; }));
    const MsgInfo stored = Stored(a, card);
    EXPECT_EQ(stored.msgtype, MSG_SINGLE_MEMBER_CARD);
    EXPECT_EQ(stored.msgdata, OutgoingMedia::BuildCardJson(member));

    // B decodes the card from the stanza and keeps it as JSON.
    const MsgInfo got = Received(b, MSG_SINGLE_MEMBER_CARD)[0];
    EXPECT_EQ(got.card.jid, "10003@localhost");
    EXPECT_EQ(got.card.department, "研发部");
    EXPECT_EQ(got.card.show_mobile, 1);
    EXPECT_EQ(got.card.orgid, 33);
    Json::Value json;
    ASSERT_TRUE(Json::Reader().parse(Stored(b, card).msgdata, json)) << Stored(b, card).msgdata;
    EXPECT_EQ(json["type"].asInt(), 1);
    EXPECT_EQ(json["position"].asString(), "工程师");
    EXPECT_EQ(json["parentid"].asInt(), 44);
}

TEST_F(MediaOverProsody, FileUploadNoticesOfferAndDownloadByteForByte)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>((i * 131) & 0xff);
    const std::string path = dir.file("季度报告.bin");
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));

    std::string msgid, date;
    double ole = 0;
    ASSERT_EQ(a.engine.SendFile(2, "10002", msgid, path, "", date, ole), 0);
    ASSERT_FALSE(msgid.empty());
    ASSERT_TRUE(waitLong([&] {
        const auto kinds = a.events.ftKinds(msgid);
        return !kinds.empty() && kinds.back() == 13;
    }));
    const std::vector<int> kinds = a.events.ftKinds(msgid);
    EXPECT_EQ(kinds.front(), 2);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 10), kinds.end());
    for (int kind : kinds)
        EXPECT_TRUE(kind == 2 || kind == 9 || kind == 10 || kind == 13) << kind;
    const MsgInfo up = Stored(a, msgid);
    EXPECT_EQ(up.msgtype, MSG_SINGLE_FILE_SENT);
    EXPECT_EQ(up.fileup, 1);
    EXPECT_EQ(up.filesize, "300000");
    EXPECT_EQ(up.filename, "季度报告.bin");
    EXPECT_FALSE(up.filetransid.empty());
    EXPECT_EQ(up.filehostport, "127.0.0.1:" + std::to_string(files.port()));
    ASSERT_EQ(files.offlineFileCount(), 1u);
    EXPECT_FALSE(up.filehash.empty());
    EXPECT_TRUE(files.offlineFile(up.filehash).bytes == bytes);
    // Freed as the closing notice the listeners have just seen finishes.
    EXPECT_TRUE(a.engine.RemoveFileTransfer(msgid));
    ASSERT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0; }));

    // B gets the offer and accepts it into its received-files folder.
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_FILE_RECV).size() == 1; }));
    const MsgInfo offer = Received(b, MSG_SINGLE_FILE_RECV)[0];
    EXPECT_EQ(offer.filename, "季度报告.bin");
    EXPECT_EQ(offer.filesize, "300000");
    files.requireToken("tk10002");
    ASSERT_EQ(b.engine.RecvFile(2, "10001", offer.msgid, offer.filehostport, offer.filetransid, offer.filename),
              kOperationQueued);
    // A second accept of the same offer while the first runs is refused.
    EXPECT_EQ(b.engine.RecvFile(2, "10001", offer.msgid, offer.filehostport, offer.filetransid, offer.filename),
              kOperationNotStarted);
    ASSERT_TRUE(waitLong([&] {
        const auto got = b.events.ftKinds(offer.msgid);
        return !got.empty() && got.back() == 13;
    }));
    const std::string local = b.engine.GetFileDir() + "季度报告.bin";
    EXPECT_EQ(offer.filetransid, up.filehash) << "the offer names the stored file";
    EXPECT_TRUE(readFile(local) == bytes);
    EXPECT_EQ(Stored(b, offer.msgid).filedown, 1);
    EXPECT_EQ(Stored(b, offer.msgid).filestore, local);
    EXPECT_TRUE(b.engine.RemoveFileTransfer(offer.msgid));
    EXPECT_FALSE(b.engine.RemoveFileTransfer(offer.msgid));

    // A hostile offered name stays inside the folder; an unusable one is refused.
    EXPECT_EQ(b.engine.RecvFile(2, "10001", "hostile1", offer.filehostport, offer.filetransid, "../../x.bin"),
              kOperationQueued);
    ASSERT_TRUE(waitLong([&] {
        const auto got = b.events.ftKinds("hostile1");
        return !got.empty() && got.back() == 13;
    }));
    EXPECT_TRUE(readFile(b.engine.GetFileDir() + "x.bin") == bytes);
    EXPECT_EQ(b.engine.RecvFile(2, "10001", "hostile2", offer.filehostport, offer.filetransid, ".."),
              kOperationNotStarted);
    EXPECT_EQ(b.engine.RecvFile(2, "10001", "hostile3", offer.filehostport, offer.filetransid, std::string("a\0b", 3)),
              kOperationNotStarted);
}

TEST_F(MediaOverProsody, CancelledTransfersCloseAndCanBeForgottenAtAnyPoint)
{
    TempDir dir;
    const std::string path = dir.file("big.bin");

    // Forgotten while the server holds the upload: cancelled, closed, freed.
    const std::string msgid = SendHeldFile(path);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(a.engine.RemoveFileTransfer(msgid));
    ASSERT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0; }));
    EXPECT_EQ(a.events.ftKinds(msgid).back(), 13);
    // The failed upload is kept as failed and the windows hear of it.
    ASSERT_TRUE(waitLong([&] { return Stored(a, msgid).msgstate == MSGSTATE_TIMEOUT; }));
    EXPECT_EQ(Stored(a, msgid).fileup, 0);

    // Cancelled through the cancel entry: the entry stays until forgotten.
    std::string second, date;
    double ole = 0;
    ASSERT_EQ(a.engine.SendFile(2, "10002", second, path, "", date, ole), 0);
    ASSERT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 1; }));
    a.engine.CancelSendFile(second);
    ASSERT_TRUE(waitLong([&] {
        const auto kinds = a.events.ftKinds(second);
        return !kinds.empty() && kinds.back() == 13;
    }));
    EXPECT_EQ(a.engine.Files().TransferCount(), 1u);
    EXPECT_TRUE(a.engine.RemoveFileTransfer(second));
    // Freed at once when already closed, else as the closing notice that
    // listeners have just seen finishes.
    ASSERT_TRUE(waitLong([&] { return a.engine.Files().TransferCount() == 0; }));
    files.stall(false);
    EXPECT_EQ(files.offlineFileCount(), 0u);
}

// The engine's stop, as at the program's end, cancels an upload the server
// holds and waits for it: the text is kept as failed, and nothing of the
// transfer runs on while the process ends.
TEST_F(MediaOverProsody, TheEnginesStopCancelsAHeldUploadAndWaitsForIt)
{
    TempDir dir;
    const std::string msgid = SendHeldFile(dir.file("held.bin"));
    ASSERT_FALSE(HasFailure());

    a.engine.Stop();
    EXPECT_EQ(a.engine.Files().TransferCount(), 0u);
    ASSERT_FALSE(a.events.ftKinds(msgid).empty());
    EXPECT_EQ(a.events.ftKinds(msgid).back(), 13);
    EXPECT_EQ(Stored(a, msgid).msgstate, MSGSTATE_TIMEOUT);
    files.stall(false);
}

// A picture and a text after it go to B while the picture's upload is held,
// then a text to C: C has his text while the upload is still under way, B's
// text waits behind the picture, and quitting does not wait for the upload.
// What A wrote stays in his history, the picture as not sent.
void MediaOverProsody::TextToAnotherFriendLeavesBesideAHeldUpload(Held how)
{
    Account c;
    Prepare(c, "10003");
    HoldUploads(how);
    const auto [picture, after] = PictureThenText("图后");
    if (how == Held::kDripping) {
        ASSERT_TRUE(waitLong([&] { return files.dripsBegun() == 1; }));
    }
    std::string other;
    double ole = 0;
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(a.engine.SendSingleText(other, ole, "10003", "别等"), 0);
    ASSERT_TRUE(waitLong([&] { return Received(c, MSG_SINGLE_TEXT).size() == 1; }));
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(Received(c, MSG_SINGLE_TEXT)[0].msgid, other);
    EXPECT_EQ(a.engine.Uploads().UnderWay(), 1u) << "the upload is still held";
    EXPECT_TRUE(Received(b, MSG_SINGLE_TEXT).empty()) << "B's text waits behind its picture";

    const auto quit = std::chrono::steady_clock::now();
    stop(a);
    const auto quitTook = std::chrono::steady_clock::now() - quit;
    std::printf("the text to another friend arrived after %lld ms; quitting took %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(quitTook).count()));
    EXPECT_EQ(a.engine.Uploads().UnderWay(), 0u);
    EXPECT_EQ(Stored(a, picture).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_TRUE(Stored(a, picture).picturl.empty());
    EXPECT_EQ(Stored(a, after).msgdata, "图后");
    EXPECT_EQ(Stored(a, other).msgdata, "别等");
    files.stall(false);
    stop(c);
}

TEST_F(MediaOverProsody, ATextToAnotherFriendLeavesWhileAPictureDripsUp)
{
    TextToAnotherFriendLeavesBesideAHeldUpload(Held::kDripping);
}

TEST_F(MediaOverProsody, ATextToAnotherFriendLeavesWhileAPictureGetsNoAnswer)
{
    TextToAnotherFriendLeavesBesideAHeldUpload(Held::kSilent);
}

// Past its bound the held upload has failed: the picture is told as not
// sent, stored so, and the text the user wrote after it reaches B, after
// the picture's failure and never before.
void MediaOverProsody::APictureThatCannotGoUpInTimeIsToldAndTheTextAfterItFollows(Held how)
{
    UploadFloor floor(2000);
    HoldUploads(how);
    const auto [picture, after] = PictureThenText("图后");
    ASSERT_TRUE(waitLong([&] { return Received(b, MSG_SINGLE_TEXT).size() == 1; }));
    EXPECT_EQ(Received(b, MSG_SINGLE_TEXT)[0].msgid, after);
    ASSERT_EQ(a.events.of(1, 4).size(), 1u) << "told before the text left";
    EXPECT_EQ(a.events.of(1, 4)[0].msg.msgid, picture);
    EXPECT_EQ(Stored(a, picture).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_TRUE(Received(b, MSG_SINGLE_PICTURE).empty());
    EXPECT_EQ(a.engine.Uploads().UnderWay(), 0u);
    files.stall(false);
}

TEST_F(MediaOverProsody, APictureDrippingPastItsBoundIsToldAndTheTextAfterItFollows)
{
    APictureThatCannotGoUpInTimeIsToldAndTheTextAfterItFollows(Held::kDripping);
}

TEST_F(MediaOverProsody, APictureUnansweredPastItsBoundIsToldAndTheTextAfterItFollows)
{
    APictureThatCannotGoUpInTimeIsToldAndTheTextAfterItFollows(Held::kSilent);
}

// text | picture | text | picture | text in one send, both uploads held
// until the server answers them together: B gets five messages in the
// user's order.
TEST_F(MediaOverProsody, AMixedSendReachesThePeerInTheUsersOrder)
{
    files.stall(true);
    const std::string png = pngOf(120, 80, false);
    std::vector<std::string> ids(5);
    double ole = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const int sent =
            i % 2 == 0 ? a.engine.SendSingleText(ids[i], ole, "10002", "第" + std::to_string(i) + "段")
                       : a.engine.SendSinglePictData(ids[i], ole, "10002", png.data(), static_cast<int>(png.size()));
        ASSERT_EQ(sent, 0);
    }
    EXPECT_EQ(a.engine.Uploads().UnderWay(), 2u);
    files.stall(false);
    ASSERT_TRUE(waitLong([&] { return b.events.of(1, 0).size() == ids.size(); }));
    std::vector<std::string> got;
    for (const auto& seen : b.events.of(1, 0))
        got.push_back(seen.msg.msgid);
    EXPECT_EQ(got, ids);
    EXPECT_EQ(Received(b, MSG_SINGLE_PICTURE).size(), 2u);
}

TEST_F(MediaOverProsody, BulletinPostsReachTheMembersThroughTheService)
{
    Account c;
    Prepare(c, "10003");
    std::string text, emotion, picture;
    double ole = 0;
    ASSERT_EQ(a.engine.SendBulletinText(text, ole, "77", "合作社", "it's \"on\""), 0);
    ASSERT_EQ(a.engine.SendBulletinEmotion(emotion, ole, "77", "合作社", "[鼓掌]"), 0);
    const std::string png = pngOf(400, 300, false);
    const int length = static_cast<int>(png.size());
    ASSERT_EQ(a.engine.SendBulletinPictData(picture, ole, "77", "合作社", png.data(), &length), 0);

    auto got = [](Account& member, const std::string& msgid) {
        for (const MsgInfo& msg : member.engine.Bulletins()) {
            if (msg.msgid == msgid)
                return msg;
        }
        return MsgInfo();
    };
    for (Account* member : {&b, &c}) {
        SCOPED_TRACE(member->uid);
        ASSERT_TRUE(waitLong([&] { return member->engine.Bulletins().size() == 3; }));
        const MsgInfo t = got(*member, text);
        EXPECT_EQ(t.msgtype, MSG_BULLETIN_TEXT);
        EXPECT_EQ(t.msgdata, "it&apos;s &quot;on&quot;");
        EXPECT_EQ(t.fromjid.substr(0, 6), "10001@") << t.fromjid;
        EXPECT_EQ(got(*member, emotion).msgtype, MSG_BULLETIN_EMOTION);
        EXPECT_EQ(got(*member, emotion).msgdata, "[鼓掌]");
        const MsgInfo p = got(*member, picture);
        EXPECT_EQ(p.msgtype, MSG_BULLETIN_PICTURE);
        EXPECT_EQ(p.picturl.compare(0, files.baseUrl().size(), files.baseUrl()), 0) << p.picturl;
    }
    EXPECT_TRUE(a.engine.Bulletins().empty()) << "the service does not echo the sender";

    // The sender keeps its own posts: the text escaped, the picture's files.
    int rows = 0;
    a.store.CountRoomMsgs("bulletin77", &rows);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(Stored(a, text).msgdata, "it&apos;s &quot;on&quot;");
    EXPECT_EQ(Stored(a, emotion).msgtype, MSG_BULLETIN_EMOTION);
    EXPECT_TRUE(fileExists(Stored(a, picture).voicepath));

    stop(c);
}
