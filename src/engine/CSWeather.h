#pragma once

#include <atomic>
#include <string>

#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/WeatherCityInfo.h"
#include "engine/WeatherSkInfo.h"
#include "engine/WeatherWeekInfo.h"

// The weather of the user's city: the city look-up, the three documents
// fetched on the Weather thread and the events that carry them. Only the
// Weather thread touches the documents; the hosts are set before it starts.
class CSWeather {
public:
    CSWeather(ThreadPoster& poster, EventBroadcaster& broadcaster, const EngineStores& stores);

    // Base URLs ("https://host:port") of the service's location, forecast
    // and data hosts; empty ones make their requests fail.
    void SetHosts(const std::string& location, const std::string& forecast, const std::string& data);

    bool LookupCity();
    bool GetWeek();
    bool GetSk();
    bool GetCityInfo();
    std::string GetCityId() const { return cityId; }
    void SetCityId(const std::string& id) { cityId = id; }
    std::string GetWeekText() const { return weekText; }
    std::string GetSkText() const { return skText; }
    std::string GetCityInfoText() const { return cityInfoText; }
    WeatherWeekInfo GetWeekInfo() const { return week; }

    // Weather thread handlers.
    void RefreshWeather();
    void SendWeatherWeek();
    void SendWeatherSk();
    void SendWeatherGs();

    // The count of logged fetches starts again (at sign-out).
    void ResetLogCounter() { logCounter = 0; }

private:
    const EngineStores stores;
    bool Fetch(const std::string& url, std::string& text);
    // Logs a fetched document while fewer than ten have been logged.
    void LogFetch(const char* caption, const std::string& text);

    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    std::string locationHost;
    std::string forecastHost;
    std::string dataHost;

    std::string cityId;
    WeatherWeekInfo week;
    WeatherSkInfo sk;
    WeatherCityInfo cityInfo;
    std::string weekText;
    std::string skText;
    std::string cityInfoText;
    std::atomic<int> logCounter{0};
};
