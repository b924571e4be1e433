#include "engine/CSWeather.h"

#include "engine/EngineLog.h"

CSWeather::CSWeather(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef)
    : poster(posterRef), broadcaster(broadcasterRef)
{
}

void CSWeather::RefreshWeather()
{
}

void CSWeather::SendWeatherWeek()
{
    logNotBuilt("SendWeatherWeek");
}

void CSWeather::SendWeatherSk()
{
    logNotBuilt("SendWeatherSk");
}

void CSWeather::SendWeatherGs()
{
    logNotBuilt("SendWeatherGs");
}
