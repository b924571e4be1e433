#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "chat/StandardXmppClient.h"
#include "chatcore/IMClient.h"
#include "chatcore/XmppIMClient.h"
#include "engine/CMsgEvents.h"
#include "support/ChatToken.h"
#include "support/EngineFixture.h"

// An engine whose chat server went away by itself (held, shut down and
// started again, killed) connects again on its own: nobody signs in again.
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long the server is held when set: the full stretch a person waits
// through is measured so (100 for the field's case). Unset (0), the hold
// ends once the loss is told and an attempt to connect again waits on the
// held server.
int holdSeconds()
{
    const char* value = std::getenv("LUMO_RECONNECT_HOLD_SECONDS");
    return value && *value ? std::atoi(value) : 0;
}

class ReconnectOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        // A held server is noticed in seconds instead of the minute and a
        // half of the defaults.
        chatcore::setIMClientFactory([]() -> chatcore::IMClient* {
            auto* client = new chatcore::XmppIMClient;
            client->SetLivenessCheck(milliseconds(1000), milliseconds(2000));
            return client;
        });
        for (const char* uid : {"10001", "10002"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        prepare(a, "10001", "user10001", "acct10001");
    }

    void TearDown() override
    {
        stop(a);
        chatcore::setIMClientFactory(nullptr);
    }

    // The friend, signed in: a standard client that writes its texts as
    // they are. A server just started may still turn the first sign-in away
    // on a loaded machine, so a few are tried; null when none took.
    std::unique_ptr<lumo::testing::StandardXmppClient> signedInFriend()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto peer = std::make_unique<lumo::testing::StandardXmppClient>(
                lumo::testing::StandardXmppClient::SignIn{server.jid("10002") + "/std",
                                                          lumo::testing::chatToken("10002"), server.host(),
                                                          server.port(), server.caFile()},
                seconds(60));
            if (peer->connect())
                return peer;
            std::this_thread::sleep_for(seconds(1));
        }
        return nullptr;
    }

    std::string textTo(const std::string& id)
    {
        return "<message type='chat' id='" + id + "' to='" + server.jid("10001") + "'><body>" + id +
               "</body></message>";
    }

    // How often each text id was told.
    std::map<std::string, int> toldTexts()
    {
        std::map<std::string, int> told;
        for (const lumo::testing::EngineEvents::Seen& seen : a.events.of(1, 0))
            ++told[seen.msg.msgid];
        return told;
    }

    bool allTold(const std::vector<std::string>& ids)
    {
        std::map<std::string, int> told = toldTexts();
        for (const std::string& id : ids) {
            if (told[id] == 0)
                return false;
        }
        return true;
    }

    size_t losses() { return a.events.count(0, CMsgNetErr::kKind); }
    static std::string logEnd()
    {
        const std::string log = enginetest::logText();
        return log.size() > 8000 ? log.substr(log.size() - 8000) : log;
    }
    // The connection's story as the windows were told it: net errors by
    // their codes, sign-in results as "c" and their code.
    std::string toldConnection()
    {
        std::string told;
        for (const auto& seen : a.events.since(0)) {
            if (seen.category != 0)
                continue;
            if (seen.kind == CMsgNetErr::kKind)
                told += std::to_string(seen.code) + " ";
            else if (seen.kind == CMsgConnectImResult::kKind)
                told += "c" + std::to_string(seen.code) + " ";
        }
        return told;
    }
    size_t connections() { return a.events.count(0, CMsgConnectImResult::kKind); }

    lumo::testing::EngineAccount a;
};

// The server is held (no answer at all), shut down and started again, or
// killed and started again. The engine notices, tells the loss once, and is
// back by itself soon after the server is: told connected as at a sign-in,
// the texts sent meanwhile and after arrive once each, and no loss follows.
TEST_F(ReconnectOverProsody, BackByItselfAfterTheServerWasHeldOrRestarted)
{
    struct Case {
        const char* label;
        std::function<void()> lose;  // the server goes away, and but for a hold comes back
        bool held;                   // the friend's connection lives through it; the server is held for a while
    };
    const int hold = holdSeconds();
    const Case cases[] = {
        {"held", [&] { server.pause(); }, true},
        {"shut down and started again",
         [&] {
             server.stop();
             ASSERT_TRUE(server.start()) << server.lastError();
         },
         false},
        {"killed and started again",
         [&] {
             server.kill();
             ASSERT_TRUE(server.start()) << server.lastError();
         },
         false},
    };
    connect(a);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string tag = "r" + std::to_string(round) + "-";
        auto peer = signedInFriend();
        ASSERT_TRUE(peer);
        const size_t lossesBefore = losses();
        const size_t connectionsBefore = connections();
        std::vector<std::string> meanwhile;
        for (int i = 0; i < 5; ++i)
            meanwhile.push_back(tag + "meanwhile-" + std::to_string(i));

        ASSERT_NO_FATAL_FAILURE(c.lose());
        if (c.held) {
            const int waiting = server.waitingConnections();
            // Written while the server hears nothing: it reads them once it answers again.
            for (const std::string& id : meanwhile)
                peer->send(textTo(id));
            if (hold > 0) {
                std::this_thread::sleep_for(seconds(hold));
            } else {
                // Nothing else connects while the server is held: a connection
                // it has not taken since is the engine's attempt.
                ASSERT_TRUE(waitLong([&] { return losses() > lossesBefore && server.waitingConnections() > waiting; }))
                    << "no attempt to connect again while the server was held; told: " << toldConnection()
                    << "\nthe log's end:\n"
                    << logEnd();
            }
            server.resume();
        } else {
            // Before the engine is back: the server keeps them for it.
            peer = signedInFriend();
            ASSERT_TRUE(peer);
            for (const std::string& id : meanwhile)
                peer->send(textTo(id));
        }
        const auto serverBack = Clock::now();
        ASSERT_TRUE(waitLong([&] { return losses() > lossesBefore; })) << "the loss was never told";
        ASSERT_TRUE(waitLong([&] { return connections() > connectionsBefore && !a.engine.IsOffline(); }, seconds(90)))
            << "not back by itself; told since the start: " << toldConnection() << "\nthe log's end:\n"
            << logEnd();
        const double backAfter = std::chrono::duration<double>(Clock::now() - serverBack).count();
        std::fprintf(stderr, "%s: back %.1f s after the server was\n", c.label, backAfter);
        EXPECT_LT(backAfter, 60.0);
        EXPECT_EQ(a.events.of(0, CMsgConnectImResult::kKind).back().code, 0);
        EXPECT_EQ(losses(), lossesBefore + 1) << "the failed attempts are not told again";

        std::vector<std::string> after;
        for (int i = 0; i < 3; ++i) {
            after.push_back(tag + "after-" + std::to_string(i));
            peer->send(textTo(after.back()));
        }
        std::vector<std::string> all = meanwhile;
        all.insert(all.end(), after.begin(), after.end());
        ASSERT_TRUE(waitLong([&] { return allTold(all); }));
        // Several liveness checks long: the connection stays.
        std::this_thread::sleep_for(seconds(4));
        std::map<std::string, int> told = toldTexts();
        for (const std::string& id : all) {
            EXPECT_EQ(told[id], 1) << id;
            EXPECT_EQ(a.storedMsg(id).msgid, id);
        }
        EXPECT_EQ(losses(), lossesBefore + 1) << "a loss told after the engine was back";
        EXPECT_EQ(connections(), connectionsBefore + 1);
        EXPECT_TRUE(a.engine.IsSignedIn());
        EXPECT_FALSE(a.engine.IsOffline());
    }
}

}  // namespace
