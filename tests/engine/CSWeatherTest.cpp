/*
 * Checks the weather fetcher against a local test server. RefreshWeather looks up the city when
 * none is known, stores its id and posts one thread message for each of three documents; the Send
 * methods fetch a document and raise an event with its contents. The poster only records the
 * messages, so the tests call the Send methods themselves, as the weather thread's handler would.
 * The city id lives in the application database, which outlasts a test, so SetUp clears it along
 * with the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSWeather.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "store/CSAppDB.h"
#include "weather/WeatherTestServer.h"
#include "EngineTestSupport.h"

namespace {

using namespace enginetest;

class RecordingPoster : public ThreadPoster {
public:
    // Accepts the message but delivers it nowhere, so nothing is fetched until the test calls a
    // Send method.
    bool PostToThread(EngineThread thread, unsigned code) override
    {
        posts.emplace_back(thread, code);
        return true;
    }
    std::vector<std::pair<EngineThread, unsigned>> posts;
};

class Received : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        // The info is copied before the release, because the message may be gone afterwards. The
        // release stands outside the chain, so events of other types are let go too.
        if (auto* week = dynamic_cast<CMsgWeatherWeek*>(msg))
            weeks.push_back(week->info);
        else if (auto* sk = dynamic_cast<CMsgWeatherSk*>(msg))
            sks.push_back(sk->info);
        else if (auto* gs = dynamic_cast<CMsgWeatherGs*>(msg))
            summaries.push_back(gs->info);
        msg->Release();
    }
    std::vector<WeatherWeekInfo> weeks;
    std::vector<WeatherSkInfo> sks;
    std::vector<WeatherCityInfo> summaries;
};

class Weather : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appDB->Init());
        // A city stored by an earlier test would make RefreshWeather skip the lookup that the
        // tests want to see.
        appDB->SetWeatherCity("");
        ASSERT_TRUE(logger->Open("lumo"));
        clearLog();
        // Lets the client accept the test server's certificate.
        CSHttpClient::SetCaFile(server.caFile());
        // All three hosts are the same server, so the paths alone tell the requests apart.
        weather.SetHosts(server.baseUrl(), server.baseUrl(), server.baseUrl());
        broadcaster.AddEventListener(&received);
        server.setDocument(
            "/atad/101010100.html",
            R"({"weatherinfo":{"city":"北京","cityid":"101010100","temp1":"20℃~10℃","index_ag":"易发"}})");
        server.setDocument("/data/sk/101010100.html",
                           R"({"weatherinfo":{"city":"北京","temp":"15","WD":"北风","SD":"30%","isRadar":1}})");
        server.setDocument("/data/cityinfo/101010100.html",
                           R"({"weatherinfo":{"city":"北京","temp1":"10℃","temp2":"20℃","weather":"晴"}})");
    }
    void TearDown() override { broadcaster.RemoveEventListener(&received); }

    std::vector<unsigned> codes() const
    {
        std::vector<unsigned> out;
        for (const auto& post : poster.posts)
            out.push_back(post.second);
        return out;
    }

    lumo::testing::WeatherTestServer server;
    RecordingPoster poster;
    EventBroadcaster broadcaster;
    Received received;
    // Declared last because it is built from the poster and the broadcaster: they have to exist
    // before it and be destroyed after it.
    CSWeather weather{poster, broadcaster, EngineStores::Process()};
};

}  // namespace

TEST_F(Weather, CityIsLookedUpOnceThenTheThreeDocumentsArrive)
{
    weather.RefreshWeather();
    EXPECT_EQ(weather.GetCityId(), "101010100");
    std::string stored;
    ASSERT_TRUE(appDB->GetWeatherCity(stored));
    EXPECT_EQ(stored, "101010100");
    EXPECT_EQ(codes(), (std::vector<unsigned>{WM_WEATHER_WEEK, WM_WEATHER_SK, WM_WEATHER_GS}));
    for (const auto& post : poster.posts)
        EXPECT_EQ(post.first, ThreadPoster::WeatherThread);

    weather.SendWeatherWeek();
    weather.SendWeatherSk();
    weather.SendWeatherGs();
    ASSERT_EQ(received.weeks.size(), 1u);
    EXPECT_EQ(received.weeks[0].city, "北京");
    EXPECT_EQ(received.weeks[0].temp1, "20℃~10℃");
    EXPECT_EQ(received.weeks[0].index_ag, "易发");
    ASSERT_EQ(received.sks.size(), 1u);
    EXPECT_EQ(received.sks[0].WD, "北风");
    EXPECT_EQ(received.sks[0].isRadar, "") << "a number is not taken";
    ASSERT_EQ(received.summaries.size(), 1u);
    EXPECT_EQ(received.summaries[0].weather, "晴");
    EXPECT_TRUE(logHas("week weather", "DBG_NOM", weather.GetWeekText()));

    // The stored city is used from now on; the service is not asked again.
    weather.SetCityId("");
    weather.RefreshWeather();
    EXPECT_EQ(weather.GetCityId(), "101010100");
    EXPECT_EQ(server.hits("/g/"), 1);
}

TEST_F(Weather, FailedLookupWaitsForTheNextTick)
{
    // The first answer has an id but no closing semicolon, the second a semicolon but no id.
    // Either fault makes the lookup fail.
    const char* const answers[] = {"var id=101010100", "no marker here;"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        server.setLocation(answer);
        weather.RefreshWeather();
        EXPECT_TRUE(poster.posts.empty()) << "no document and no immediate retry";
        // The id stays empty, so the second answer gets a lookup of its own.
        EXPECT_EQ(weather.GetCityId(), "");
    }
}

TEST_F(Weather, DocumentsKeepEarlierValuesAndRefuseNonJson)
{
    weather.SetCityId("101010100");
    ASSERT_TRUE(weather.GetWeek());
    // The city is replaced, while index_ag arrives as a number and is skipped, so the text of the
    // first document survives.
    server.setDocument("/atad/101010100.html", R"({"weatherinfo":{"city":"上海","index_ag":5}})");
    ASSERT_TRUE(weather.GetWeek());
    EXPECT_EQ(weather.GetWeekInfo().city, "上海");
    EXPECT_EQ(weather.GetWeekInfo().index_ag, "易发") << "missing or non-text keys keep the earlier value";

    server.setDocument("/atad/101010100.html", "<html>busy</html>");
    // A reply that is not JSON is still kept as raw text for GetWeekText, but the parsed values
    // stay as they were.
    EXPECT_FALSE(weather.GetWeek());
    EXPECT_EQ(weather.GetWeekText(), "<html>busy</html>");
    EXPECT_EQ(weather.GetWeekInfo().city, "上海");
    weather.SendWeatherWeek();
    EXPECT_TRUE(received.weeks.empty()) << "a failed fetch raises nothing";
}

TEST_F(Weather, OnlyTenFetchesAreLoggedUntilTheCountStartsAgain)
{
    weather.SetCityId("101010100");
    // One fetch more than the log takes: all eleven raise their event, yet only ten lines are
    // written.
    for (int i = 0; i < 11; ++i)
        weather.SendWeatherSk();
    EXPECT_EQ(received.sks.size(), 11u);
    EXPECT_EQ(countIn(logText(), "sk weather"), 10);
    weather.ResetLogCounter();
    weather.SendWeatherGs();
    EXPECT_EQ(countIn(logText(), "curn weather"), 1);
}
