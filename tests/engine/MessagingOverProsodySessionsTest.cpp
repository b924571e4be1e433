#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/ChatConnection.h"
#include "engine/LoginPassport.h"
#include "fileserver/FileServer.h"
#include "messaging/OutgoingUploads.h"
#include "records/SendAnswer.h"
#include "store/CSImDB.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

// What the user sent belongs to the account that wrote it, to its end:
// through a quit, a switch of user and a restart while a text waits behind
// an upload the file server never answers, and beside a burst of uploads to
// such a server. Real engines, a real Prosody and the file-server double,
// which holds the PNG uploads and answers the others at once.
namespace {

using lumo::testing::EngineAccount;
using lumo::testing::TempDir;

bool isPng(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

std::string pictureFile(const TempDir& dir, const std::string& name, int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40 + width % 200, 120, 200 - height % 150));
    const std::string path = dir.file(name);
    image.save(QString::fromStdString(path), format);
    return path;
}

std::string pngBytes(const TempDir& dir, int width, int height)
{
    const std::string path = pictureFile(dir, "burst.png", width, height, "PNG");
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            bytes.append(chunk, n);
        std::fclose(in);
    }
    return bytes;
}

size_t openDescriptors()
{
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++n;
        ::closedir(dir);
    }
    return n;
}

// The soft limit on open files for the case, as on a usual desktop.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = soft < before.rlim_max ? soft : before.rlim_max;
        set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
    bool set = false;

private:
    rlimit before{};
};

// How the file server holds the picture's upload.
enum class Held { kSilent, kDripping };

class MessagingOverProsodySessions : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    void QuitWhileATextWaitsBehindAnUpload(Held how);

    MessagingOverProsodySessions() : EngineFixture({/*directory=*/false, /*files=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (const char* uid : {"10001", "10002", "10003"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        files.stallPictures(isPng);
    }

    void TearDown() override
    {
        a.engine.MessagingServices().SetMessageStore(nullptr);
        // The held uploads end with their requests as each engine stops.
        for (EngineAccount* account : running)
            stop(*account);
        files.stallPictures(nullptr);
    }

    void Start(EngineAccount& account, const std::string& storeName)
    {
        ASSERT_NO_FATAL_FAILURE(prepare(account, account.uid, "user" + account.uid, storeName));
        running.push_back(&account);
        ASSERT_NO_FATAL_FAILURE(connect(account));
    }
    void Stop(EngineAccount& account)
    {
        stop(account);
        running.erase(std::find(running.begin(), running.end(), &account));
    }

    bool TimedOut(EngineAccount& account, const std::string& msgid)
    {
        for (const auto& seen : account.events.of(CMsgSendTimeOut::kCategory, CMsgSendTimeOut::kKind)) {
            if (seen.msg.msgid == msgid)
                return true;
        }
        return false;
    }

    // A's text, then a picture the file server holds, then the text behind
    // it; returns once the first text has reached B and the picture's
    // upload the server.
    void SendTextPictureText(EngineAccount& from, EngineAccount& to, Held how = Held::kSilent)
    {
        double ole = 0;
        ASSERT_EQ(from.engine.SendSingleText(first, ole, to.uid, "图前"), kSendQueued);
        const std::string png = pngBytes(dir, 80, 60);
        ASSERT_EQ(from.engine.SendSinglePictData(picture, ole, to.uid, png.data(), static_cast<int>(png.size())),
                  kSendQueued);
        ASSERT_EQ(from.engine.SendSingleText(held, ole, to.uid, "图后"), kSendQueued);
        ASSERT_TRUE(waitLong([&] { return to.storedMsg(first).msgdata == "图前"; }));
        if (how == Held::kDripping) {
            ASSERT_TRUE(waitLong([&] { return files.dripsBegun() == 1; }));
        } else {
            ASSERT_TRUE(waitLong([&] { return files.picturesStalled() == 1; }));
        }
        EXPECT_EQ(from.storedMsg(held).msgid, "") << "held behind the upload";
    }

    // Stored in A's history as not sent, and A's windows told.
    void ExpectFailedInOwnHistory(EngineAccount& account, const std::string& msgid)
    {
        const MsgInfo stored = account.storedMsg(msgid);
        EXPECT_EQ(stored.msgid, msgid);
        EXPECT_EQ(stored.msgstate, MSGSTATE_TIMEOUT) << msgid;
        EXPECT_EQ(stored.fromuid, account.uid);
        EXPECT_TRUE(TimedOut(account, msgid)) << msgid;
    }

    TempDir dir;
    EngineAccount a{"10001"};
    EngineAccount b{"10002"};
    EngineAccount c{"10003"};
    EngineAccount again{"10001"};  // A's account started again on its store
    CSImDB next;                   // the store of the account signed in after A
    std::vector<EngineAccount*> running;
    std::string first, picture, held;
};

}  // namespace

// Quitting while a text waits behind an upload the server never answers, or
// drips at 2 bytes a second: the picture and the text are stored as not
// sent in the account's own history at once, and the windows told; a start
// again on the same store and a sign-in leave them so, never "being sent",
// and nothing reached B.
void MessagingOverProsodySessions::QuitWhileATextWaitsBehindAnUpload(Held how)
{
    if (how == Held::kDripping) {
        files.stallPictures(nullptr);
        files.drip(true);
    }
    ASSERT_NO_FATAL_FAILURE(Start(a, "sessionsA"));
    ASSERT_NO_FATAL_FAILURE(Start(b, "sessionsB"));
    ASSERT_NO_FATAL_FAILURE(SendTextPictureText(a, b, how));

    a.engine.Logout(LogoutKind::Quit);
    ExpectFailedInOwnHistory(a, picture);
    ExpectFailedInOwnHistory(a, held);
    EXPECT_EQ(a.engine.Uploads().UnderWay(), 1u) << "its upload goes on to its end, and is dropped";
    Stop(a);
    files.drip(false);

    ASSERT_NO_FATAL_FAILURE(Start(again, "sessionsA"));
    EXPECT_EQ(again.storedMsg(held).msgstate, MSGSTATE_TIMEOUT);
    EXPECT_EQ(again.storedMsg(picture).msgstate, MSGSTATE_TIMEOUT);
    // A text after the restart goes, and nothing held went before it.
    std::string after;
    double ole = 0;
    ASSERT_EQ(again.engine.SendSingleText(after, ole, "10002", "重新开始"), kSendQueued);
    ASSERT_TRUE(waitLong([&] { return b.storedMsg(after).msgid == after; }));
    EXPECT_EQ(b.storedMsg(held).msgid, "");
    EXPECT_EQ(b.storedMsg(picture).msgid, "");
}

TEST_F(MessagingOverProsodySessions, AQuitBehindAnUnansweredUploadLeavesTheTextNotSentInItsOwnHistory)
{
    QuitWhileATextWaitsBehindAnUpload(Held::kSilent);
}

TEST_F(MessagingOverProsodySessions, AQuitBehindADrippingUploadLeavesTheTextNotSentInItsOwnHistory)
{
    QuitWhileATextWaitsBehindAnUpload(Held::kDripping);
}

// 切换用户 while the text waits behind the upload, and another account signs
// in on the same engine: once the upload has ended nothing of the first
// account goes out over the next one's connection, and the next account's
// history holds none of it; the first account's holds both, not sent.
TEST_F(MessagingOverProsodySessions, ASwitchOfUserSendsNothingAsTheNextAccount)
{
    ASSERT_NO_FATAL_FAILURE(Start(a, "switchA"));
    ASSERT_NO_FATAL_FAILURE(Start(b, "switchB"));
    ASSERT_NO_FATAL_FAILURE(SendTextPictureText(a, b));

    a.engine.Logout(LogoutKind::SwitchUser);
    ExpectFailedInOwnHistory(a, picture);
    ExpectFailedInOwnHistory(a, held);

    // The next account, 10003, on the same engine and a store of its own.
    ASSERT_TRUE(next.Init("switchNext"));
    CSLMWork& engine = a.engine;
    engine.Account().Session().Begin();
    engine.MessagingServices().SetMessageStore(&next);
    LoginPassport passport;
    passport.uid = "10003";
    passport.token = "tk10003";
    passport.expires = "1900000000";
    engine.Account().SetOwnUid(10003);
    engine.Account().SetLoginPassport(passport);
    UserInfo own;
    own.displayName = "user10003";
    engine.Account().SetOwnInfo(own);
    CmsAllocation chat;
    chat.host = server.host();
    chat.port = server.port();
    engine.Account().SetChatServer(chat);
    const size_t connectionsBefore = a.events.count(CMsgConnectImResult::kCategory, CMsgConnectImResult::kKind);
    ASSERT_TRUE(engine.BuildFullJid());
    ASSERT_TRUE(engine.LoginIM());
    ASSERT_TRUE(waitLong([&] {
        const auto results = a.events.of(CMsgConnectImResult::kCategory, CMsgConnectImResult::kKind);
        return results.size() > connectionsBefore && results.back().code == 0;
    })) << "the next account never signed in to chat";

    // The server answers the held upload; its end is the first account's.
    files.stallPictures(nullptr);
    ASSERT_TRUE(waitLong([&] { return engine.Uploads().UnderWay() == 0; }));
    std::string marker;
    double ole = 0;
    ASSERT_EQ(engine.SendSingleText(marker, ole, "10002", "下一个账号"), kSendQueued);
    ASSERT_TRUE(waitLong([&] { return b.storedMsg(marker).msgid == marker; }));
    EXPECT_EQ(b.storedMsg(marker).fromuid, "10003");
    for (const std::string& msgid : {picture, held}) {
        EXPECT_EQ(b.storedMsg(msgid).msgid, "") << msgid << " reached the friend";
        MsgInfo inNext;
        next.SelectMsgById(msgid, inNext);
        EXPECT_EQ(inNext.msgid, "") << msgid << " is in the next account's history";
        EXPECT_EQ(a.storedMsg(msgid).msgstate, MSGSTATE_TIMEOUT) << msgid;
    }
}

// What an earlier run left stored as being sent (a crash, a kill) fails at
// the first connection, and the windows are told, so it can be sent again;
// nothing else changes: a received message, a room's message kept back for
// its room, a voice recording stored unsent, another person's row.
TEST_F(MessagingOverProsodySessions, WhatAnEarlierRunLeftBeingSentFailsAtTheNextConnection)
{
    ASSERT_NO_FATAL_FAILURE(prepare(a, "10001", "user10001", "leftA"));
    running.push_back(&a);
    struct Row {
        const char* name;
        int msgtype;
        const char* fromuid;
        int msgstate;
        int cache;
        int expected;
    };
    const Row rows[] = {
        {"own text", MSG_SINGLE_TEXT, "10001", MSGSTATE_SENDING, kCacheNone, MSGSTATE_TIMEOUT},
        {"own picture", MSG_SINGLE_PICTURE, "10001", MSGSTATE_SENDING, kCacheNone, MSGSTATE_TIMEOUT},
        {"own room text", MSG_ROOM_TEXT, "10001", MSGSTATE_SENDING, kCacheNone, MSGSTATE_TIMEOUT},
        {"confirmed", MSG_SINGLE_TEXT, "10001", MSGSTATE_CONFIRMED, kCacheNone, MSGSTATE_CONFIRMED},
        {"kept for its room", MSG_ROOM_TEXT, "10001", MSGSTATE_SENDING, kCacheKeptMsg, MSGSTATE_SENDING},
        {"voice stored unsent", MSG_SINGLE_VOICE, "10001", MSGSTATE_SENDING, kCacheNone, MSGSTATE_SENDING},
        {"received", MSG_SINGLE_TEXT, "10002", MSGSTATE_RECEIVED, kCacheNone, MSGSTATE_RECEIVED},
        {"another's", MSG_SINGLE_TEXT, "10002", MSGSTATE_SENDING, kCacheNone, MSGSTATE_SENDING},
    };
    int n = 0;
    for (const Row& row : rows) {
        MsgInfo msg;
        msg.msgid = "left" + std::to_string(++n);
        msg.msgtype = row.msgtype;
        msg.roomid = row.msgtype == MSG_ROOM_TEXT ? "room1" : "10002";
        msg.isroomchat = row.msgtype == MSG_ROOM_TEXT ? 1 : 0;
        msg.fromuid = row.fromuid;
        msg.touid = "10002";
        msg.msgdata = row.name;
        msg.msgstate = row.msgstate;
        msg.cache = row.cache;
        msg.msgdate = "2026-01-0" + std::to_string(n % 9 + 1) + " 10:00:00";
        ASSERT_TRUE(a.store.SaveOwnMsg(&msg)) << row.name;
    }
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_TRUE(waitLong([&] { return TimedOut(a, "left3"); }));
    n = 0;
    for (const Row& row : rows) {
        const std::string msgid = "left" + std::to_string(++n);
        EXPECT_EQ(a.storedMsg(msgid).msgstate, row.expected) << row.name;
        EXPECT_EQ(TimedOut(a, msgid), row.expected == MSGSTATE_TIMEOUT && row.msgstate != row.expected) << row.name;
    }
}

// Under a desktop's usual limit of 1,024 open files, 400 pictures sent at
// once to a file server that never answers them: each is taken, and so is
// the user's next picture; a text and a picture to another friend arrive;
// threads and descriptors stay a few, whatever the number of pictures.
TEST_F(MessagingOverProsodySessions, ABurstToASilentServerLeavesTheOthersTheirPlaces)
{
    OpenFileLimit limit(1024);
    ASSERT_TRUE(limit.set);
    ASSERT_NO_FATAL_FAILURE(Start(a, "burstA"));
    ASSERT_NO_FATAL_FAILURE(Start(b, "burstB"));
    ASSERT_NO_FATAL_FAILURE(Start(c, "burstC"));
    const size_t descriptorsBefore = openDescriptors();

    std::string msgid;
    double ole = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string png = pngBytes(dir, 60 + i % 51, 60 + (i * 7) % 51);
        ASSERT_EQ(a.engine.SendSinglePictData(msgid, ole, "10002", png.data(), static_cast<int>(png.size())),
                  kSendQueued)
            << "picture " << i;
    }
    ASSERT_TRUE(waitLong([&] { return files.picturesStalled() >= OutgoingUploads::kConversationShare; }));
    const std::string next = pngBytes(dir, 90, 70);
    EXPECT_EQ(a.engine.SendSinglePictData(msgid, ole, "10002", next.data(), static_cast<int>(next.size())), kSendQueued)
        << "the user's next picture";

    std::string text, photo;
    ASSERT_EQ(a.engine.SendSingleText(text, ole, "10003", "另一个朋友"), kSendQueued);
    const std::string jpeg = pictureFile(dir, "photo.jpg", 120, 90, "JPEG");
    ASSERT_EQ(a.engine.SendSinglePict(photo, ole, "10003", jpeg), kSendQueued);
    ASSERT_TRUE(waitLong([&] { return c.storedMsg(text).msgdata == "另一个朋友"; }));
    ASSERT_TRUE(waitLong([&] { return !c.storedMsg(photo).picturl.empty(); }));
    EXPECT_NE(a.storedMsg(photo).msgstate, MSGSTATE_TIMEOUT);

    EXPECT_LE(a.engine.Uploads().Threads(), OutgoingUploads::kUploadThreads);
    EXPECT_LE(files.picturesStalled(), OutgoingUploads::kConversationShare);
    EXPECT_LT(openDescriptors(), descriptorsBefore + 100);

    // What the burst still holds is the account's at its quit: not sent.
    const size_t held = a.engine.Uploads().UnderWay();
    const auto quit = std::chrono::steady_clock::now();
    a.engine.Logout(LogoutKind::Quit);
    const auto took = std::chrono::steady_clock::now() - quit;
    std::printf("settling a quit behind %zu uploads took %lld ms\n", held,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(a.storedMsg(msgid).msgstate, MSGSTATE_TIMEOUT) << "the user's next picture";
    EXPECT_TRUE(TimedOut(a, msgid));
}
