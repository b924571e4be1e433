/*
 * Asks the engine for the full picture of stored messages and checks the path each view reports,
 * what was requested from the server and which files are left on disk. A test stores a message
 * row, calls View, which queues the job and polls the listener for the next path, and then
 * compares the results. The listener is called on another thread than the test's, so its paths are
 * read under a lock. An empty path is a real answer meaning "no picture", and a session that has
 * ended gets no answer at all.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "records/MsgType.h"
#include "store/CSImDB.h"
#include "support/HeldAnswer.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "support/TestPictures.h"

#include "EngineTestSupport.h"

// The full picture of a stored message on request: job 45 through the
// engine's send queue and SendMsg thread, a verified HTTPS picture server and
// the account's real im.db.
namespace {

using enginetest::readFile;
using enginetest::waitFor;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

const std::string kPng = lumo::testing::pngPicture(6, 4);

class BigPictEvents : public CIMEventListener {
public:
    // Called away from the test's thread, hence the lock around paths. Events of other kinds
    // arrive here too and must be released as well, because the listener owns one reference to
    // whatever it is given.
    void OnMsg(CMsgBase* msg) override
    {
        if (auto* big = dynamic_cast<CMsgViewBigPict*>(msg)) {
            std::lock_guard<std::mutex> guard(mutex);
            paths.push_back(big->path);
        }
        msg->Release();
    }
    std::vector<std::string> Paths()
    {
        // Returns a copy, so the caller can look through it while further events come in.
        std::lock_guard<std::mutex> guard(mutex);
        return paths;
    }

private:
    std::mutex mutex;
    std::vector<std::string> paths;
};

class BigPicturesTest : public ::testing::Test {
protected:
    // The order matters: the routes exist before the server starts, the certificate authority is
    // set before anything is fetched, SetPhone comes before imDB is used, and the listener is
    // added before the sending thread can produce an event.
    void SetUp() override
    {
        http.server().Get("/full.png",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
        // Sends a valid picture along with the 404, so the status alone has to make the download
        // fail.
        http.server().Get("/gone.png", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(kPng, "image/png");
        });
        // Answers once the test lets it.
        http.server().Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
            heldPicture.hold();
            res.set_content(kPng, "image/png");
        });
        http.start();
        CSHttpClient::SetCaFile(ca.caFile());
        ASSERT_TRUE(engine.SetPhone("13800000000"));
        ASSERT_NE(imDB, nullptr);
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
    }

    void TearDown() override
    {
        // Must come first: the sending thread may be waiting for the held picture, and the join
        // below would then never return. The listener is removed after the join, when that thread
        // can no longer call it.
        heldPicture.release();
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.RemoveEventListener(&events);
    }

    void StorePicture(const std::string& msgid, const std::string& roomid, const std::string& url)
    {
        MsgInfo msg;
        msg.msgid = msgid;
        msg.roomid = roomid;
        msg.msgtype = MSG_SINGLE_PICTURE;
        msg.picturl = url;
        msg.msgdate = "2023-11-15T06:00:00.000Z";
        ASSERT_TRUE(imDB->InsertMsg(&msg));
    }

    // Queues job 45 and waits for its event.
    std::string View(const std::string& msgid)
    {
        // The count taken before queuing tells the new event from earlier ones: with two paths
        // already there, the answer is paths[2]. The text "<no event>" keeps a timeout apart from
        // an event with an empty path.
        const size_t before = events.Paths().size();
        engine.ViewBigPict(msgid);
        EXPECT_TRUE(waitFor([&] { return events.Paths().size() > before; }));
        const auto paths = events.Paths();
        return paths.size() > before ? paths[before] : std::string("<no event>");
    }

    int RequestsFor(const std::string& path)
    {
        int n = 0;
        for (const auto& request : http.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Before the server, whose handler may still be in it as the server ends.
    lumo::testing::HeldAnswer heldPicture;
    TestCa ca;
    TestHttpServer http{ca};
    CSLMWork engine;
    // Destroyed before the engine, being declared after it, which is why TearDown has to
    // unregister it.
    BigPictEvents events;
};

TEST_F(BigPicturesTest, StoredPictureIsFetchedOnceUnderItsAddress)
{
    StorePicture("m1", "2002", http.url("/full.png"));
    // Set beforehand to show that the call overwrites the room id. For an unknown message it is
    // cleared, as the next test checks.
    std::string roomid = "stale";
    EXPECT_EQ(engine.GetMsgPictUrl("m1", roomid), http.url("/full.png"));
    EXPECT_EQ(roomid, "2002");

    const std::string path = View("m1");
    // The file's place follows from the picture's address, not from the message id. Searching from
    // position 0 and finding the prefix there means the path starts with the "yt/" folder.
    EXPECT_EQ(path, engine.Downloads().MsgPictPathOf(http.url("/full.png")));
    EXPECT_EQ(path.rfind(engine.GetPictDir() + "yt/", 0), 0u) << path;
    EXPECT_EQ(readFile(path), kPng);
    EXPECT_EQ(View("m1"), path) << "a present file is the answer";
    // Two views but one request: the second was answered from the file on disk.
    EXPECT_EQ(RequestsFor("/full.png"), 1);

    engine.DeleteLocalFile(path);
    EXPECT_FALSE(fileExists(path));
}

TEST_F(BigPicturesTest, NoPictureGivesAnEventWithAnEmptyPath)
{
    StorePicture("text", "2002", "");
    StorePicture("gone", "2002", http.url("/gone.png"));
    const struct {
        const char* name;
        // The first row has no message in the store, the second has one without an address, and
        // the third has an address that fails. All three must still produce an event, or whoever
        // asked would wait for nothing.
        const char* msgid;
    } rows[] = {{"message not stored", "nobody"}, {"no address", "text"}, {"server answers 404", "gone"}};
    for (const auto& row : rows) {
        EXPECT_EQ(View(row.msgid), "") << row.name;
        EXPECT_FALSE(fileExists(engine.GetPictDir() + "2002/yt/" + row.msgid + ".png")) << row.name;
        // The body of the 404 answer must not be left behind as if it were the picture.
        EXPECT_FALSE(fileExists(engine.Downloads().MsgPictPathOf(http.url("/gone.png")))) << row.name;
    }
    std::string roomid = "stale";
    EXPECT_EQ(engine.GetMsgPictUrl("nobody", roomid), "");
    EXPECT_EQ(roomid, "");
}

// Views asked before a sign-out: the one whose picture is out when the
// session ends is not told, and the one still queued fetches nothing.
TEST_F(BigPicturesTest, ViewsOfAnEndedSessionFetchAndTellNothing)
{
    StorePicture("held", "2002", http.url("/held.png"));
    StorePicture("queued", "2002", http.url("/full.png"));
    // Has no address, so its view is answered without a request and does not disturb the counts
    // below.
    StorePicture("next", "2002", "");
    engine.ViewBigPict("held");
    engine.ViewBigPict("queued");
    // Ends the session only once the first download is really out; the second view is then still
    // queued behind it. This gives both cases, a job under way and a job not yet started.
    ASSERT_TRUE(heldPicture.waitArrived());
    engine.Account().Session().End();
    engine.Account().Session().Begin();
    heldPicture.release();
    // A view of the next session, behind them on the SendMsg thread.
    EXPECT_EQ(View("next"), "");
    // The jobs run in order on one thread, so once the view of "next" is told, both old ones are
    // over and a stray event from them would already be counted.
    EXPECT_EQ(events.Paths().size(), 1u) << "only the next session's view is told";
    EXPECT_EQ(RequestsFor("/full.png"), 0);
}

}  // namespace
