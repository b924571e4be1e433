#pragma once

#include <atomic>

#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"

// The weather of the user's city: the city look-up, the three documents
// fetched on the Weather thread and the events that carry them.
class CSWeather {
public:
    CSWeather(ThreadPoster& poster, EventBroadcaster& broadcaster);

    // The count of logged fetches starts again (at sign-out).
    void ResetLogCounter() { logCounter = 0; }

    // Not built yet.
    void RefreshWeather();
    void SendWeatherWeek();
    void SendWeatherSk();
    void SendWeatherGs();

private:
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    std::atomic<int> logCounter{0};
};
