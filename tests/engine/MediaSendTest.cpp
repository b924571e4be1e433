/*
 * Drives the engine's picture, emoticon, card, bulletin, voice and file senders from the call to
 * the outcome, over a local file server and a recorded chat connection. A queued send answers at
 * once and its job runs later on another thread, so the tests wait through Drain, Closed or
 * waitFor before they read stored rows, packets or notices. File sends add a transfer whose
 * notices complete the stored message, and some tests feed such notices in by hand while the
 * server holds the real upload. Voice files differ: their call has converted, uploaded and stored
 * the recording by the time it returns. The fixture sets up account, server addresses, listener
 * and send thread in that order and takes them down again after each test.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chat/CSFTEvent.h"
#include "chat/RecordingIMClient.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "support/EngineFixture.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "foundation/PictureDecoders.h"
#include "messaging/VoiceFiles.h"
#include "platform/SystemTime.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"
#include "EngineTestSupport.h"
#include "RecordingChat.h"

// The media senders behind CSLMWork's entries, over a real im.db, the
// file-server double and a recording chat client: the files written, what
// is stored, what is sent and what the windows are told.
namespace {

using enginetest::readFile;
using enginetest::waitFor;
using lumo::testing::FileServer;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;
using lumo::testing::TempDir;

using Events = lumo::testing::EngineEvents;

// Encodes a picture of one colour by saving it to a temporary file and reading the bytes back, so
// the string holds a complete encoded file rather than raw pixels. The bytes are read before the
// directory object goes out of scope.
std::string picture(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    TempDir dir;
    const std::string path = dir.file("p");
    image.save(QString::fromStdString(path), format);
    return readFile(path);
}

// Decodes the file to learn its real pixel size. A missing or unreadable file gives a null image
// of 0 x 0, so a comparison with an expected size fails without a crash.
QSize sizeOf(const std::string& path)
{
    return QImage(QString::fromStdString(path)).size();
}

// Gives each test a fresh engine that is logged in as user 1001 with a running send thread. Tests
// count packets, uploads and notices from zero, because the recorders are members and are built
// anew for each test.
class MediaSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The CA file is set twice because the HTTP client and the transfer code keep separate
        // settings. Both are static, outliving this fixture, which is why TearDown empties them.
        CSHttpClient::SetCaFile(files.caFile());
        xfercore::SetTransferCaFile(files.caFile());
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        UserInfo own;
        own.displayName = "甲";
        engine.Account().SetOwnInfo(own);
        ASSERT_TRUE(engine.SetPhone("13800000019"));
        // Read only after SetPhone has succeeded, and checked before use, since Stored and several
        // tests call through this pointer directly.
        db = imDB;
        ASSERT_NE(db, nullptr);
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = files.host();
        file.port = files.port();
        // Both resources lead to the same server double. They differ only in their type, so online
        // and offline file requests end up in one place where the tests can inspect them.
        CmsAllocation offline = file;
        offline.resource_type = "com.lumo.resource.offlinefile";
        engine.Account().SetServerResources({file, offline});

        // A failed ASSERT inside a helper only leaves the helper. The wrapper makes such a failure
        // end SetUp too, so that no test runs with a null client.
        ASSERT_NO_FATAL_FAILURE(enginetest::chatThroughRecorder(engine, factory, client));
        // The listener is added before the send thread exists, so no notice from that thread can
        // be missed.
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
    }

    void TearDown() override
    {
        // The order matters: the threads are told to stop, the send thread is joined, and only
        // then is the listener removed, so a job still finishing its work can report to a live
        // listener.
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.RemoveEventListener(&events);
        xfercore::SetTransferCaFile("");
        CSHttpClient::SetCaFile("");
    }

    // The lookup's own result is not checked, so an id without a row shows only through the fields
    // a test compares.
    MsgInfo Stored(const std::string& msgid)
    {
        MsgInfo msg;
        db->SelectMsgById(msgid, msg);
        return msg;
    }

    // Waits until the SendMsg thread has taken every queued job and the
    // chat client holds `packets` packets.
    void Drain(size_t packets)
    {
        // The count is the total since the test began, not the number of new packets: a test that
        // called Drain(1) asks for Drain(2) after its next send. More packets than asked for also
        // satisfy the wait, so tests that need an exact number compare it themselves. The ASSERT
        // leaves only Drain; the calling test goes on.
        ASSERT_TRUE(waitFor([&] { return client->SentPackets().size() >= packets; })) << client->SentPackets().size();
    }

    // Needs at least one recorded packet, because back() on an empty list is undefined. Tests call
    // Drain or check for emptiness first.
    std::string LastXml() { return client->SentPackets().back().xml; }

    // Waits for the closed notice of the transfer under the message id.
    bool Closed(const std::string& msgid)
    {
        return waitFor([&] {
            // The notices are copied on each poll and the empty case is tested before back().
            // Closed has to be the last kind seen for the id, so a transfer that is still
            // reporting does not count.
            const auto kinds = events.ftKinds(msgid);
            return !kinds.empty() && kinds.back() == static_cast<int>(FtNotice::Closed);
        });
    }

    // Members are destroyed in reverse order: the engine goes before the factory and the file
    // server it was given, but events goes before the engine. The engine must therefore have let
    // go of the listener by then, which TearDown sees to.
    FileServer files;
    RecordingClientFactory factory;
    CSLMWork engine;
    // Filled in by SetUp and not deleted here; it is valid only once chatThroughRecorder has
    // succeeded.
    RecordingIMClient* client = nullptr;
    CSImDB* db = nullptr;
    Events events;
};

}  // namespace

TEST_F(MediaSend, PicturesAreScaledAsTheTableSays)
{
    struct Row {
        const char* name;
        QSize source;
        QSize full;
        QSize preview;
    };
    // The full picture has its shorter side brought down to 720: 1000 x 3000 times 0.72 gives 720
    // x 2160, while 600 x 800 stays. The preview starts from that result. Beyond 16:9 it is cut,
    // as 2000 x 720 becomes 1280 x 720. 1600 x 900 is exactly 16:9, so it is not cut but scaled:
    // 1280 x 720 divided by 8 is 160 x 90. 150 x 100 has no side over 160, so its shorter side
    // goes to 90, a factor of 0.9 that gives 135 x 90.
    const Row rows[] = {
        {"wide over 16:9: centred cut", {2000, 720}, {2000, 720}, {1280, 720}},
        {"tall over 16:9 and large", {1000, 3000}, {720, 2160}, {720, 1280}},
        {"landscape: longer side to 160", {1600, 900}, {1280, 720}, {160, 90}},
        {"portrait: longer side to 160", {600, 800}, {600, 800}, {120, 160}},
        {"small: shorter side to 90", {150, 100}, {150, 100}, {135, 90}},
        {"tiny stays", {120, 80}, {120, 80}, {120, 80}},
        {"square keeps the reduced size", {1000, 1000}, {720, 720}, {720, 720}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string png = picture(row.source.width(), row.source.height());
        std::string full, preview, format;
        // The second argument is the message id. The first row passes "w" and the others their
        // width, so the two 1000-wide rows share the id "1000"; each row's files are checked
        // before the next row runs.
        ASSERT_TRUE(engine.Media().CopyPictToYuanTuDirAndCreateNailFromMemData(
            "1002", row.name[0] == 'w' ? "w" : std::to_string(row.source.width()), png.data(),
            static_cast<int>(png.size()), full, preview, format));
        EXPECT_EQ(format, "png");
        EXPECT_EQ(sizeOf(full), row.full);
        EXPECT_EQ(sizeOf(preview), row.preview);
        // rfind with position 0 can match only at the start, so this is a prefix test: full
        // pictures belong under yt and previews under slt of the conversation's folder.
        EXPECT_EQ(full.rfind(engine.GetPictDir() + "1002/yt/", 0), 0u) << full;
        EXPECT_EQ(preview.rfind(engine.GetPictDir() + "1002/slt/", 0), 0u) << preview;
    }
}

TEST_F(MediaSend, PreviewsStayWithinOneStanza)
{
    // Noise does not compress: a 16:9 cut of 720 x 1280 would be megabytes.
    QImage noisy(720, 1600, QImage::Format_RGB32);
    // A fixed seed makes the noise the same on every run. The multiplication wraps modulo 2^32,
    // which is well defined for unsigned values.
    unsigned seed = 1;
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1664525 + 1013904223;
            // The shift drops the low eight bits, the least random ones in this kind of generator,
            // and leaves 24 bits, one byte for each colour channel.
            noisy.setPixel(x, y, seed >> 8);
        }
    TempDir dir;
    noisy.save(QString::fromStdString(dir.file("noise.png")), "PNG");
    std::string full, preview, format;
    ASSERT_TRUE(
        engine.Media().CopyPictToYuanTuDirAndCreateNail("1002", "noise", dir.file("noise.png"), full, preview, format));
    // 1600 / 720 is about 2.22, over 16:9, so this picture takes the path with the cut. The cut
    // alone would exceed the limit, so the preview has to be reduced further to pass.
    EXPECT_LE(getFileSize(preview), OutgoingMedia::kMaxPreviewBytes);
    const QSize size = sizeOf(preview);
    // The tolerance leaves room for whole-pixel rounding: 361 x 640, for example, has a ratio of
    // 1.773 against 1.778.
    EXPECT_NEAR(static_cast<double>(size.height()) / size.width(), 16.0 / 9, 0.05) << "the cut keeps its shape";
}

// What the name, the file's presence or the bytes' absence tell is refused
// at the send, before anything is shown or queued.
TEST_F(MediaSend, PictureEntriesRefuseAtOnceWhatTheyCanTellWithoutReadingIt)
{
    std::string msgid;
    double ole = 0;
    TempDir dir;
    // These bytes are just the start of a TIFF header. The length is passed explicitly because the
    // last byte is zero and would end a C string.
    ASSERT_TRUE(writeFileBytes(dir.file("scan.tif"), "II*\0", 4));
    EXPECT_EQ(engine.SendSinglePict(msgid, ole, "1002", dir.file("scan.tif")), kSendPictureUnreadable);
    EXPECT_NE(ole, 0.0) << "the time is set before the picture is made";
    EXPECT_EQ(engine.SendRoomPict(msgid, ole, "r1", "r1@conference.lumo.im", dir.file("gone.png")),
              kSendPictureUnreadable);
    EXPECT_EQ(engine.SendSinglePictData(msgid, ole, "1002", "", 0), kSendPictureUnreadable);
    // A refused picture leaves no job behind, so nothing of it can be stored or sent later.
    EXPECT_EQ(engine.Queues().SendQueueSize(), 0u);

    engine.SetOffline(true);
    const std::string png = picture(50, 50);
    // Emptied so that the check below speaks only for the offline calls; the refusals above may
    // have left an id in it.
    msgid.clear();
    // The input is good here, so the answer 1 comes from being offline and not from the picture.
    EXPECT_EQ(engine.SendSinglePictData(msgid, ole, "1002", png.data(), static_cast<int>(png.size())), 1);
    EXPECT_EQ(engine.SendSingleEmotion(msgid, ole, "1002", "[微笑]"), 1);
    EXPECT_EQ(engine.SendSingleCard(msgid, ole, "1002", CardInfo()), 1);
    EXPECT_EQ(engine.SendBulletinText(msgid, ole, "7", "org", "x"), 1);
    EXPECT_TRUE(msgid.empty());
    std::string date;
    EXPECT_EQ(engine.SendFile(2, "1002", msgid, "/x", "", date, ole), 1);
    EXPECT_FALSE(date.empty()) << "the dates come first";
    RoomInfo listed;
    // None of the refused sends above may have put the conversation into the session list.
    EXPECT_FALSE(engine.SessionList().GetRoom("1002", listed));
}

// A picture that only its decode refuses, or whose copy cannot be made now
// for want of a decoder: the send answers at once and shows it; in its turn
// it is stored as failed, never uploaded or sent, with nothing of it left in
// the account's folder, and the windows are told why.
// The texts around it go in the user's order.
TEST_F(MediaSend, APictureRefusedAfterTheSendIsStoredAsFailedWithItsReason)
{
    TempDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("notes.png"), "not a picture", 13));
    // A panorama whose file, as sent, holds more bytes than any receiver keeps.
    const QImage wide(16384, 720, QImage::Format_RGB32);
    ASSERT_TRUE(wide.save(QString::fromStdString(dir.file("wide.bmp")), "BMP"));
    ASSERT_GT(getFileSize(dir.file("wide.bmp")), static_cast<int>(kMaxPictureFileBytes));
    const std::string garbage = "not a picture either";
    ASSERT_TRUE(QImage(300, 200, QImage::Format_RGB32).save(QString::fromStdString(dir.file("fine.png")), "PNG"));

    struct Row {
        const char* name;
        // Each row calls a different entry with its own arguments. The lambdas hold references to
        // dir and garbage, so they may run only inside this test.
        std::function<SendAnswer(std::string&, double&)> send;
        const char* conversation;
        const char* format;
        SendAnswer refused;
    };
    const Row rows[] = {
        {"a file that is no picture",
         [&](std::string& id, double& ole) { return engine.SendSinglePict(id, ole, "1002", dir.file("notes.png")); },
         "1002", "png", kSendPictureUnreadable},
        {"bytes that are no picture",
         [&](std::string& id, double& ole) {
             return engine.SendRoomPictData(id, ole, "r1", "r1@conference.lumo.im", garbage.data(),
                                            static_cast<int>(garbage.size()));
         },
         "r1", "png", kSendPictureUnreadable},
        {"a picture too large as sent",
         [&](std::string& id, double& ole) { return engine.SendSinglePict(id, ole, "1002", dir.file("wide.bmp")); },
         "1002", "bmp", kSendPictureTooLarge},
        {"a picture no decoder lived to copy",
         [&](std::string& id, double& ole) {
             // Every decoder dies under it, as many times as it is asked again: no fault of its own.
             misbehaveAtNextDecode(picturewire::Dies, 1000);
             return engine.SendSinglePict(id, ole, "1002", dir.file("fine.png"));
         },
         "1002", "png", kSendPictureNotNow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Picks the room or the single entry for the surrounding texts, so that they land in the
        // same conversation as the picture and their order can be compared.
        const bool room = row.conversation[0] == 'r';
        auto text = [&](const char* words) {
            std::string id;
            double ole = 0;
            const SendAnswer answer = room ? engine.SendRoomText(id, ole, "r1", "r1@conference.lumo.im", words)
                                           : engine.SendSingleText(id, ole, "1002", words);
            EXPECT_EQ(answer, kSendQueued);
            return id;
        };
        // Packets and failure notices pile up over the rows, so each row measures from the counts
        // it starts with.
        const size_t packets = client->SentPackets().size();
        const size_t told = events.of(1, 4).size();
        const std::string before = text("前");
        std::string msgid;
        double ole = 0;
        // Although each of these pictures is bound to fail, the call answers that it is queued:
        // the reason becomes known only in the job's turn and arrives with the failure notice.
        ASSERT_EQ(row.send(msgid, ole), kSendQueued);
        const std::string after = text("后");
        RoomInfo listed;
        ASSERT_TRUE(engine.SessionList().GetRoom(row.conversation, listed));

        ASSERT_TRUE(waitFor([&] { return events.of(1, 4).size() == told + 1; }));
        // Ends the misbehaviour that the last row switches on. It has to wait for the failure
        // notice, because the decode runs in the queued job and not in the send call; lifted
        // sooner, the picture could be decoded after all.
        misbehaveAtNextDecode(picturewire::Behaves, 0);
        const auto failed = events.of(1, 4).back();
        EXPECT_EQ(failed.msg.msgid, msgid);
        EXPECT_EQ(failed.code, row.refused);
        Drain(packets + 2);
        // The second text was queued behind the picture. Once it has gone out, the picture's turn
        // is over, so an exact count of two proves that no packet was sent for it.
        ASSERT_EQ(client->SentPackets().size(), packets + 2) << "the picture never left";
        EXPECT_NE(client->SentPackets()[packets].xml.find(before), std::string::npos);
        EXPECT_NE(client->SentPackets()[packets + 1].xml.find(after), std::string::npos);
        EXPECT_EQ(files.pictureCount(), 0u);

        const MsgInfo stored = Stored(msgid);
        EXPECT_EQ(stored.msgstate, MSGSTATE_TIMEOUT);
        EXPECT_TRUE(stored.picturl.empty());
        // Equal times are accepted, since the three sends can follow one another faster than the
        // clock moves.
        EXPECT_LE(Stored(before).msgtime, stored.msgtime) << "stored in the user's order";
        EXPECT_LE(stored.msgtime, Stored(after).msgtime);
        const std::string folder = engine.GetPictDir() + row.conversation;
        // These are the names a successful send would have used: the message id with the format as
        // its ending, and the same with _nail for the preview.
        EXPECT_FALSE(fileExists(folder + "/yt/" + msgid + "." + row.format));
        EXPECT_FALSE(fileExists(folder + "/slt/" + msgid + "_nail." + row.format));
    }
}

TEST_F(MediaSend, PictureFileIsUploadedStoredAndSent)
{
    TempDir dir;
    // The upper-case JPG ending is deliberate input: the format is expected as "jpeg" both in the
    // stored row and in the preview's file name.
    ASSERT_TRUE(QImage(400, 300, QImage::Format_RGB32).save(QString::fromStdString(dir.file("Photo.JPG")), "JPEG"));
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(engine.SendSinglePict(msgid, ole, "1002", dir.file("Photo.JPG")), 0);
    RoomInfo listed;
    // Checked before Drain: the conversation is listed with its placeholder text as soon as the
    // call returns, not when the upload ends.
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", listed));
    EXPECT_EQ(listed.lastmsg.msgdata, "[图片]");
    Drain(1);

    const MsgInfo stored = Stored(msgid);
    EXPECT_EQ(stored.msgtype, MSG_SINGLE_PICTURE);
    EXPECT_EQ(stored.pictext, "jpeg");
    EXPECT_EQ(stored.pictpath, engine.GetPictDir() + "1002/slt/" + msgid + "_nail.jpeg");
    EXPECT_EQ(stored.tojid, "1002@lumo.im");
    ASSERT_EQ(files.pictureCount(), 1u);
    const std::string xml = LastXml();
    // The packet must carry the same address that was stored from the upload's answer, so that
    // receiver and local history point to one picture.
    EXPECT_NE(xml.find(stored.picturl), std::string::npos) << xml;
    EXPECT_NE(xml.find(msgid), std::string::npos) << xml;
    // The message stays in the pending count after its packet has left.
    EXPECT_EQ(engine.Sent().PendingCount(), 1u);
}

TEST_F(MediaSend, UploadAnswersThatAreNoAddressFailTheMessage)
{
    // A 200 whose body is a page, not an address.
    files.failWith(200);
    const std::string png = picture(100, 100);
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(
        engine.SendRoomPictData(msgid, ole, "r1", "r1@conference.lumo.im", png.data(), static_cast<int>(png.size())),
        0);
    ASSERT_TRUE(waitFor([&] { return events.of(1, 4).size() == 1; }));
    // An HTTP success is not enough; the answer must also hold an address. Otherwise the message
    // ends as any failed upload does: stored as timed out, with no address and no packet.
    EXPECT_EQ(Stored(msgid).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_TRUE(Stored(msgid).picturl.empty());
    EXPECT_TRUE(client->SentPackets().empty());
}

TEST_F(MediaSend, TemporaryRoomsKeepPicturesEmoticonsAndCardsBack)
{
    RoomInfo temp;
    temp.roomid = "r9";
    // The part after the @ marks the room as temporary. Messages to such a room are stored with
    // cache set to 1 and held back instead of being sent.
    temp.roomsrv = "r9@temp";
    engine.SessionList().AddOrUpdate(temp);
    const std::string png = picture(100, 100);
    std::string pict, emotion, card;
    double ole = 0;
    ASSERT_EQ(engine.SendRoomPictData(pict, ole, "r9", "r9@temp", png.data(), static_cast<int>(png.size())), 0);
    ASSERT_EQ(engine.SendRoomEmotion(emotion, ole, "r9", "r9@temp", "[微笑]"), 0);
    CardInfo friendCard;
    friendCard.jid = "1003@lumo.im";
    ASSERT_EQ(engine.SendRoomCard(card, ole, "r9@temp", friendCard), 0);
    // The card was queued last, so once it is stored the picture and the emoticon have had their
    // turn, and the checks below need no wait of their own.
    ASSERT_TRUE(waitFor([&] { return Stored(card).cache == 1; }));
    EXPECT_EQ(Stored(pict).cache, 1);
    EXPECT_FALSE(Stored(pict).picturl.empty()) << "uploaded before it waits";
    EXPECT_EQ(Stored(emotion).cache, 1);
    EXPECT_EQ(Stored(card).msgtype, MSG_ROOM_FRIEND_CARD);
    EXPECT_TRUE(client->SentPackets().empty());
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom("r9", listed));
    // The card call was given only "r9@temp", yet its text appears under the id "r9", so the id is
    // found from the room's address.
    EXPECT_EQ(listed.lastmsg.msgdata, "[名片]");
}

TEST_F(MediaSend, BulletinPostsAreStoredEscapedAndListedAsTyped)
{
    std::string text, emotion;
    double ole = 0;
    ASSERT_EQ(engine.SendBulletinText(text, ole, "7", "合作社", "it's \"&apos;\""), 0);
    ASSERT_EQ(engine.SendBulletinEmotion(emotion, ole, "7", "合作社", "[鼓掌]"), 0);
    Drain(2);
    // The quote characters become entities, but the &apos; that was typed stays as it is and does
    // not turn into &amp;apos;.
    EXPECT_EQ(Stored(text).msgdata, "it&apos;s &quot;&apos;&quot;");
    // The conversation id is the word bulletin followed by the organisation code, here "7".
    EXPECT_EQ(Stored(text).roomid, "bulletin7");
    EXPECT_EQ(Stored(text).sendnick, "甲");
    RoomInfo listed;
    ASSERT_TRUE(engine.SessionList().GetRoom("bulletin7", listed));
    EXPECT_EQ(listed.lastmsg.msgdata, "[鼓掌]");
    EXPECT_EQ(listed.roomname, "合作社");
    EXPECT_NE(client->SentPackets()[0].xml.find("<orgCode>7</orgCode>"), std::string::npos)
        << client->SentPackets()[0].xml;

    std::string roomid = "kept";
    // Without a code no id can be formed: the call returns false and leaves the caller's string
    // untouched.
    EXPECT_FALSE(engine.MakeBulletinRoomId("", roomid));
    EXPECT_EQ(roomid, "kept");

    // The unread recount inserts a missing bulletin row and lists it.
    ASSERT_EQ(engine.ClearBulletinUnread("8", "公告"), 0);
    ASSERT_TRUE(waitFor([&] { return engine.SessionList().GetRoom("bulletin8", listed); }));
    EXPECT_EQ(listed.roomname, "公告");
    EXPECT_EQ(listed.unread, 0);

    // A failed picture upload sends nothing.
    files.failWith(500);
    const std::string png = picture(80, 80);
    const int length = static_cast<int>(png.size());
    std::string pict;
    ASSERT_EQ(engine.SendBulletinPictData(pict, ole, "7", "合作社", png.data(), &length), 0);
    ASSERT_TRUE(waitFor([&] { return events.of(1, 4).size() == 1; }));
    EXPECT_EQ(Stored(pict).msgstate, MSGSTATE_TIMEOUT);
    // Still the two packets of the text and the emoticon above; the failed picture added none.
    EXPECT_EQ(client->SentPackets().size(), 2u);
}

TEST_F(MediaSend, VoiceRecordingsAreConvertedUploadedAndStored)
{
    TempDir dir;
    std::string wav;
    {
        FILE* f = std::fopen(dir.file("a.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The header comes first and states the length of the data: 3200 samples of two bytes,
        // which has to agree with what the loop writes.
        writeWavHeader(f, 3200 * 2);
        for (int i = 0; i < 3200; ++i) {
            // A sawtooth that repeats after 40 samples. It runs from -10000 to 39 * 500 - 10000 =
            // 9500, so the conversion to short loses nothing.
            const short v = static_cast<short>((i % 40) * 500 - 10000);
            std::fwrite(&v, 2, 1, f);
        }
        // Closed before the engine opens the recording, since buffered samples might otherwise not
        // be in the file yet.
        std::fclose(f);
    }
    // Leaves a three-byte file under the name the conversion will use, so that the size check
    // below shows whether it was overwritten or added to.
    ASSERT_TRUE(writeFileBytes(dir.file("a.amr"), "old", 3));
    EXPECT_TRUE(engine.SendSingleVoiceFile("1777@lumo.im", dir.file("a.wav")));
    // AMR packs 160 samples into a frame, so 3200 samples make 20 frames. With 27 bytes each and
    // the six-byte file header that is 546 bytes. No wait is needed, because the call returns
    // after the conversion.
    EXPECT_EQ(getFileSize(dir.file("a.amr")), 6 + 20 * 27) << "the old file was replaced";
    ASSERT_EQ(files.pictureCount(), 1u);

    std::list<MsgInfo> page;
    int total = 0;
    // The recording was sent to a full address, but its row is filed under the part before the @.
    ASSERT_TRUE(db->SelectRoomMsgPage("1777", 10, 0, &page, &total));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.front().msgtype, MSG_SINGLE_VOICE);
    EXPECT_EQ(page.front().pictext, "amr");
    EXPECT_EQ(page.front().voicepath, dir.file("a.amr"));
    EXPECT_FALSE(page.front().voiceurl.empty());
    EXPECT_TRUE(client->SentPackets().empty()) << "voice files are stored, not sent";

    EXPECT_FALSE(engine.SendRoomVoiceFile("r1", "r1@conference.lumo.im", ""));
    files.failWith(503);
    // The same recording converted and uploaded above, so false here comes from the failed upload
    // alone.
    EXPECT_FALSE(engine.SendRoomVoiceFile("r1", "r1@conference.lumo.im", dir.file("a.wav")));
}

TEST_F(MediaSend, UploadedFileCompletesItsQueuedJobAndReachesTheWindows)
{
    TempDir dir;
    const std::string path = dir.file("计划.xlsx");
    const std::string bytes(70000, 'p');
    ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    std::string msgid, date;
    double ole = 0;
    ASSERT_EQ(engine.SendFile(ROOMTYPE_SINGLE, "1002", msgid, path, "", date, ole), 0);
    // Waits for the transfer to end first; the packet is waited for separately, because it comes
    // from the queued job that the finished upload completes.
    ASSERT_TRUE(Closed(msgid));
    Drain(1);

    const MsgInfo stored = Stored(msgid);
    EXPECT_EQ(stored.msgtype, MSG_SINGLE_FILE_SENT);
    EXPECT_EQ(stored.msgstate, MsgInfo().msgstate) << "unset until its receipt";
    EXPECT_EQ(stored.msgdata, "[文件发送]");
    EXPECT_EQ(stored.filename, "计划.xlsx");
    EXPECT_EQ(stored.filestore, path);
    EXPECT_EQ(stored.filesize, "70000");
    EXPECT_EQ(stored.fileup, 1);
    EXPECT_EQ(stored.tojid, "1002@lumo.im");
    EXPECT_EQ(stored.touid, "1002");
    EXPECT_EQ(stored.fromuid, "1001");
    EXPECT_EQ(stored.sendnick, "甲");
    EXPECT_EQ(stored.isread, 1);
    EXPECT_EQ(stored.isroomchat, 0);
    ASSERT_FALSE(stored.filehash.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 70,000 bytes twice.
    EXPECT_TRUE(files.offlineFile(stored.filehash).bytes == bytes);
    EXPECT_EQ(stored.filehostport, "127.0.0.1:" + std::to_string(files.port()));

    std::string finishedDate;
    for (const auto& seen : events.of(1, 11)) {
        // Notices of other kinds share this list, so both the id and the kind are compared. If no
        // finished notice arrived, the date stays empty and the comparison below fails.
        if (seen.ft.msgId == msgid && seen.ft.kind == FtNotice::Finished)
            finishedDate = seen.ft.sentDate;
    }
    EXPECT_EQ(finishedDate, stored.msgdate) << "the windows get the stored date";
    const std::string xml = LastXml();
    EXPECT_NE(xml.find(stored.filehash), std::string::npos) << xml;
    EXPECT_NE(xml.find(msgid), std::string::npos) << xml;
    EXPECT_EQ(client->SentPackets().size(), 1u);
    EXPECT_EQ(engine.Sent().PendingCount(), 1u);

    // A second finished notice under the same id finds its job completed.
    FtInfo again;
    again.kind = FtNotice::Finished;
    again.direction = FT_UPLOAD;
    again.msgId = msgid;
    // A hash unlike the stored one makes a repeat visible: were this notice applied, the row would
    // change and a second packet would follow.
    again.fileHash = "other";
    engine.OnFileTransferEvent(again);
    EXPECT_EQ(Stored(msgid).filehash, stored.filehash);
    EXPECT_EQ(client->SentPackets().size(), 1u);
}

TEST_F(MediaSend, FileNoticesCompleteTheMessageAndReachTheWindows)
{
    // A running upload, held by the server, told by its handler's notices
    // that a file over 4 GiB went up.
    TempDir dir;
    const std::string path = dir.file("disk.img");
    ASSERT_TRUE(writeFileBytes(path, "img", 3));
    files.stall(true);
    std::string msgid, date;
    double ole = 0;
    ASSERT_EQ(engine.SendFile(ROOMTYPE_SINGLE, "1002", msgid, path, "", date, ole), 0);
    // The transfer has to be registered before notices are fed in under its id. Until the server
    // lets go, the real upload cannot finish and interfere.
    ASSERT_TRUE(waitFor([&] { return engine.Files().TransferCount() == 1; }));

    // This is 5,368,709,127, beyond 2^32. Cut to 32 bits it would become 1,073,741,831, so the
    // size checks below show any narrowing on the way to the row, the notices or the packet.
    const std::int64_t big = 5LL * 1024 * 1024 * 1024 + 7;
    FtInfo started;
    started.kind = FtNotice::Started;
    started.direction = FT_UPLOAD;
    started.msgId = msgid;
    started.roomId = "1002";
    started.fileSize = big;
    engine.OnFileTransferEvent(started);
    FtInfo progress = started;
    progress.kind = FtNotice::Progress;
    progress.progressCount = big - 1;
    progress.percent = 100.0 * static_cast<double>(big - 1) / static_cast<double>(big);
    engine.OnFileTransferEvent(progress);
    FtInfo done = started;
    done.kind = FtNotice::Finished;
    done.fileName = "disk.img";
    done.filePath = path;
    done.fileHash = "k1";
    done.fileTransId = "k1";
    done.fileExpires = "2030-01-02T03:04:00.000Z";
    done.fileHostPort = "127.0.0.1:8080";
    engine.OnFileTransferEvent(done);
    FtInfo other = started;
    other.kind = FtNotice::Other;
    engine.OnFileTransferEvent(other);

    const MsgInfo stored = Stored(msgid);
    EXPECT_EQ(stored.filesize, "5368709127");
    EXPECT_EQ(stored.filesizevalue, static_cast<std::uint64_t>(big));
    EXPECT_EQ(stored.fileup, 1);
    EXPECT_EQ(stored.msgdata, "[文件发送]");
    EXPECT_EQ(stored.filetransid, "k1");
    // The held transfer's own notices carry the real file's size.
    std::vector<Events::Seen> ft;
    for (const auto& seen : events.of(1, 11)) {
        if (seen.ft.fileSize == big)
            ft.push_back(seen);
    }
    ASSERT_EQ(ft.size(), 3u) << "started, progress and finished; kind 5 is ignored";
    EXPECT_EQ(ft[1].ft.progressCount, big - 1);
    EXPECT_GT(ft[1].ft.percent, 99.99);
    EXPECT_EQ(ft[2].ft.sentDate, stored.msgdate);
    ASSERT_FALSE(client->SentPackets().empty());
    EXPECT_NE(LastXml().find("5368709127"), std::string::npos) << LastXml();
    EXPECT_EQ(engine.Sent().PendingCount(), 1u);

    // The held transfer's own end completes nothing more.
    engine.CancelSendFile(msgid);
    // The cancelled transfer must be closed before the server is released; otherwise the real
    // upload might still finish and report its own result.
    ASSERT_TRUE(Closed(msgid));
    files.stall(false);
    EXPECT_EQ(Stored(msgid).fileup, 1);
    EXPECT_EQ(Stored(msgid).filehash, "k1");
    EXPECT_TRUE(events.of(1, 4).empty()) << "a completed upload is never failed";
    // Taken after the upload has closed, so that the download part can count only the notices it
    // causes.
    const size_t downBefore = events.of(1, 11).size();

    // A download: finished sets filedown 1 and is told, its flag notice sets 2.
    MsgInfo offer;
    offer.msgid = "f2";
    offer.msgtype = MSG_SINGLE_FILE_RECV;
    offer.roomid = "1002";
    // The notices below only update a message, so the row they refer to has to exist first.
    ASSERT_TRUE(db->InsertMsg(&offer));
    FtInfo down;
    down.kind = FtNotice::Finished;
    down.direction = FT_DOWNLOAD;
    down.msgId = "f2";
    down.roomId = "1002";
    down.filePath = "/home/f.bin";
    engine.OnFileTransferEvent(down);
    EXPECT_EQ(Stored("f2").filedown, 1);
    EXPECT_EQ(Stored("f2").filestore, "/home/f.bin");
    // A finished download is passed on without a sent date, unlike the upload above, which carries
    // the stored one.
    EXPECT_EQ(events.of(1, 11).back().ft.sentDate, "");
    down.kind = FtNotice::Failed;
    // The same kind of notice is tried with the flag off and on: only with the flag set does
    // filedown go from 1 to 2.
    down.kindFlag = false;
    engine.OnFileTransferEvent(down);
    EXPECT_EQ(Stored("f2").filedown, 1);
    down.kindFlag = true;
    engine.OnFileTransferEvent(down);
    EXPECT_EQ(Stored("f2").filedown, 2);
    EXPECT_EQ(events.of(1, 11).size(), downBefore + 1) << "flag notices are not broadcast";
}

TEST_F(MediaSend, FileEntriesCheckTheirArguments)
{
    std::string msgid, date;
    double ole = 0;
    // With no conversation or no path the answer is 0, the same as for a file that was queued. The
    // empty message id and the empty queue tell the two cases apart.
    EXPECT_EQ(engine.SendFile(2, "", msgid, "/x", "", date, ole), 0);
    EXPECT_EQ(engine.SendFile(2, "1002", msgid, "", "", date, ole), 0);
    EXPECT_TRUE(msgid.empty());
    std::string roomid = "b";
    EXPECT_EQ(engine.SendBulletinFile(roomid, msgid, "/x", 0, "org", date, ole), 0);
    EXPECT_EQ(roomid, "b");
    EXPECT_EQ(engine.Queues().SendQueueSize(), 0u);
    // Unknown ids are harmless to both calls: removal reports false and cancelling does nothing
    // that the test could see.
    EXPECT_FALSE(engine.RemoveFileTransfer("unknown"));
    engine.CancelSendFile("unknown");

    // A running id refuses a second handler and keeps the first.
    CSFTEvent* first = new CSFTEvent;
    CSFTEvent second;
    ASSERT_TRUE(engine.Files().AddFileTransfer("m1", first));
    EXPECT_FALSE(engine.Files().AddFileTransfer("m1", &second));
    EXPECT_EQ(engine.Files().TransferCount(), 1u);
    // Forgotten before its closed notice: it waits for the notice.
    EXPECT_TRUE(engine.RemoveFileTransfer("m1"));
    EXPECT_EQ(engine.Files().TransferCount(), 1u);
    FtInfo closed;
    closed.kind = FtNotice::Closed;
    closed.msgId = "m1";
    engine.OnFileTransferEvent(closed);
    EXPECT_EQ(engine.Files().TransferCount(), 0u);
}

TEST_F(MediaSend, FinishedUploadUpdatesOnlyAListedConversation)
{
    TempDir dir;
    const std::string path = dir.file("plan.xlsx");
    ASSERT_TRUE(writeFileBytes(path, "twelve bytes", 12));

    // The conversation left the session list while its file went up.
    const size_t before = engine.SessionList().Size();
    // Holding the server opens a window between the registered transfer and its end. The
    // conversation has to be removed inside it, after the wait below and before the server is
    // released.
    files.stall(true);
    std::string f1, f2, date;
    double ole = 0;
    ASSERT_EQ(engine.SendFile(ROOMTYPE_SINGLE, "1002", f1, path, "", date, ole), 0);
    ASSERT_TRUE(waitFor([&] { return engine.Files().TransferCount() == 1; }));
    ASSERT_TRUE(engine.SessionList().Remove("1002"));
    files.stall(false);
    ASSERT_TRUE(Closed(f1));
    Drain(1);
    EXPECT_EQ(engine.SessionList().Size(), before) << "no row appears, with or without an id";
    RoomInfo listed;
    EXPECT_FALSE(engine.SessionList().GetRoom("", listed));
    EXPECT_FALSE(engine.SessionList().GetRoom("1002", listed));
    const MsgInfo first = Stored(f1);
    EXPECT_EQ(first.fileup, 1) << "the message itself is kept and sent";
    EXPECT_NE(LastXml().find(first.filehash), std::string::npos) << LastXml();

    // Listed, and named, while the file goes up: the name stays. (A peer
    // nobody names would be listed by his number.)
    RosterInfo peer;
    peer.uid = "1002";
    peer.jid = "1002@lumo.im";
    peer.displayname = "乙";
    peer.sub = "both";
    engine.Caches().SetRosterList({peer});
    files.stall(true);
    ASSERT_EQ(engine.SendFile(ROOMTYPE_SINGLE, "1002", f2, path, "", date, ole), 0);
    // The first transfer is closed, but RemoveFileTransfer was not called for it, so it still
    // counts. Two therefore means that the second one is registered.
    ASSERT_TRUE(waitFor([&] { return engine.Files().TransferCount() == 2; }));
    RoomInfo conversation;
    conversation.roomid = "1002";
    conversation.roomtype = ROOMTYPE_SINGLE;
    conversation.roomname = "乙";
    engine.SessionList().AddOrUpdate(conversation);
    files.stall(false);
    ASSERT_TRUE(Closed(f2));
    Drain(2);
    // The first conversation was removed and did not come back, so the list is longer by just the
    // one that was listed again.
    EXPECT_EQ(engine.SessionList().Size(), before + 1);
    ASSERT_TRUE(engine.SessionList().GetRoom("1002", listed));
    EXPECT_EQ(listed.lastmsg.msgid, f2);
    EXPECT_EQ(listed.lastmsg.msgdata, "[文件发送]");
    // The finished upload replaces the last message but must leave the name of the listed
    // conversation alone.
    EXPECT_EQ(listed.roomname, "乙");
}

TEST_F(MediaSend, ResentCachedRoomFileReplacesItsWaitingRow)
{
    // A room file kept back while its room was temporary, stored as cached;
    // the room's confirmation hands it to the file worker.
    TempDir dir;
    const std::string path = dir.file("plan.xlsx");
    ASSERT_TRUE(writeFileBytes(path, "twelve bytes", 12));
    MsgInfo cached;
    cached.msgid = "f3";
    cached.msgtype = MSG_ROOM_FILE_SENT;
    cached.msgstate = MSGSTATE_SENDING;
    cached.fromjid = "1001@lumo.im";
    cached.fromuid = "1001";
    cached.sendnick = "甲";
    cached.isread = 1;
    cached.roomid = "r5";
    cached.tojid = "r5@temp";
    cached.isroomchat = 1;
    cached.cache = 1;
    // While the file waits, its row holds the local path in msgdata. After the upload the path is
    // in filestore and msgdata holds the placeholder text.
    cached.msgdata = path;
    cached.msgdate = "2023-11-14T22:00:00.000Z";
    ASSERT_TRUE(db->SaveOwnMsg(&cached));

    RoomInfo confirmed;
    confirmed.roomid = "r5";
    confirmed.roomsrv = "r5@conference.lumo.im";
    // The session list must know the confirmed address before the resend starts; the waiting row
    // itself still names "r5@temp".
    engine.SessionList().AddOrUpdate(confirmed);
    MsgInfo resend;
    // This message is an instruction and not something to store: its type and room tell the engine
    // which waiting messages to send.
    resend.msgtype = MSG_ROOM_CACHED_RESEND;
    resend.roomid = "r5";
    resend.roomsrv = confirmed.roomsrv;
    engine.DealRoomCachedMsgs(&resend);
    ASSERT_TRUE(Closed("f3"));
    Drain(1);

    const MsgInfo stored = Stored("f3");
    EXPECT_EQ(stored.fileup, 1);
    // The row is found under its old id, so the waiting message was completed in place: no longer
    // cached, and addressed to the confirmed room.
    EXPECT_EQ(stored.cache, 0);
    EXPECT_EQ(stored.msgdata, "[文件发送]");
    EXPECT_EQ(stored.filename, "plan.xlsx");
    EXPECT_EQ(stored.filestore, path);
    EXPECT_EQ(stored.tojid, confirmed.roomsrv);
    EXPECT_EQ(stored.msgdate, cached.msgdate) << "a room file keeps the date of its queueing";
    ASSERT_FALSE(stored.filehash.empty());
    EXPECT_NE(LastXml().find(stored.filehash), std::string::npos) << LastXml();
    EXPECT_NE(LastXml().find("r5@conference.lumo.im"), std::string::npos) << LastXml();
}
