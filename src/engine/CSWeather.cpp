/*
 * Finds the user's city id, fetches three JSON documents about that city over HTTP and broadcasts
 * each as an event. RefreshWeather settles the id, from the store or by look-up, and then posts
 * one message per document to the Weather thread. Each Send method fetches its document, logs the
 * raw text and broadcasts a copy of the parsed record. The id must be set before a fetch, because
 * each document's URL is built from it. The records and raw texts are members without a lock, so
 * they rely on staying on one thread.
 */
#include "engine/CSWeather.h"

#include <utility>
#include <vector>

#include <json/json.h>

#include "directory/CmsJson.h"
#include "engine/CMsgEvents.h"
#include "engine/EngineLog.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSHttpClient.h"
#include "store/CSAppDB.h"

namespace {

// Successful fetches logged between two cache resets.
constexpr int kLoggedFetches = 10;

// Each key of the service's "weatherinfo" object and its field.
std::vector<std::pair<const char*, std::string*>> weekFields(WeatherWeekInfo& r)
{
    // The pointers lead into the caller's record, so the table is usable only while that record
    // lives. A key missing here is never read from the reply, so a new field needs a row as well
    // as a member.
    return {
        {"city", &r.city},
        {"city_en", &r.city_en},
        {"date_y", &r.date_y},
        {"date", &r.date},
        {"week", &r.week},
        {"fchh", &r.fchh},
        {"cityid", &r.cityid},
        {"temp1", &r.temp1},
        {"temp2", &r.temp2},
        {"temp3", &r.temp3},
        {"temp4", &r.temp4},
        {"temp5", &r.temp5},
        {"temp6", &r.temp6},
        {"tempF1", &r.tempF1},
        {"tempF2", &r.tempF2},
        {"tempF3", &r.tempF3},
        {"tempF4", &r.tempF4},
        {"tempF5", &r.tempF5},
        {"tempF6", &r.tempF6},
        {"weather1", &r.weather1},
        {"weather2", &r.weather2},
        {"weather3", &r.weather3},
        {"weather4", &r.weather4},
        {"weather5", &r.weather5},
        {"weather6", &r.weather6},
        {"img1", &r.img1},
        {"img2", &r.img2},
        {"img3", &r.img3},
        {"img4", &r.img4},
        {"img5", &r.img5},
        {"img6", &r.img6},
        {"img7", &r.img7},
        {"img8", &r.img8},
        {"img9", &r.img9},
        {"img10", &r.img10},
        {"img11", &r.img11},
        {"img12", &r.img12},
        {"img_single", &r.img_single},
        {"img_title1", &r.img_title1},
        {"img_title2", &r.img_title2},
        {"img_title3", &r.img_title3},
        {"img_title4", &r.img_title4},
        {"img_title5", &r.img_title5},
        {"img_title6", &r.img_title6},
        {"img_title7", &r.img_title7},
        {"img_title8", &r.img_title8},
        {"img_title9", &r.img_title9},
        {"img_title10", &r.img_title10},
        {"img_title11", &r.img_title11},
        {"img_title12", &r.img_title12},
        {"img_title_single", &r.img_title_single},
        {"wind1", &r.wind1},
        {"wind2", &r.wind2},
        {"wind3", &r.wind3},
        {"wind4", &r.wind4},
        {"wind5", &r.wind5},
        {"wind6", &r.wind6},
        {"fx1", &r.fx1},
        {"fx2", &r.fx2},
        {"fl1", &r.fl1},
        {"fl2", &r.fl2},
        {"fl3", &r.fl3},
        {"fl4", &r.fl4},
        {"fl5", &r.fl5},
        {"fl6", &r.fl6},
        {"index", &r.index},
        {"index_d", &r.index_d},
        {"index48", &r.index48},
        {"index48_d", &r.index48_d},
        {"index_uv", &r.index_uv},
        {"index48_uv", &r.index48_uv},
        {"index_xc", &r.index_xc},
        {"index_tr", &r.index_tr},
        {"index_co", &r.index_co},
        {"st1", &r.st1},
        {"st2", &r.st2},
        {"st3", &r.st3},
        {"st4", &r.st4},
        {"st5", &r.st5},
        {"st6", &r.st6},
        {"index_cl", &r.index_cl},
        {"index_ls", &r.index_ls},
        {"index_ag", &r.index_ag},
    };
}

// Each key of the service's "weatherinfo" object and its field.
std::vector<std::pair<const char*, std::string*>> skFields(WeatherSkInfo& r)
{
    // The city and cityid keys occur in all three tables, but each fills its own record, so the
    // documents never overwrite one another's values.
    return {
        {"city", &r.city}, {"cityid", &r.cityid}, {"temp", &r.temp}, {"WD", &r.WD},           {"WS", &r.WS},
        {"SD", &r.SD},     {"WSE", &r.WSE},       {"time", &r.time}, {"isRadar", &r.isRadar}, {"Radar", &r.Radar},
    };
}

// Each key of the service's "weatherinfo" object and its field.
std::vector<std::pair<const char*, std::string*>> cityFields(WeatherCityInfo& r)
{
    return {
        {"city", &r.city},       {"cityid", &r.cityid}, {"temp1", &r.temp1}, {"temp2", &r.temp2},
        {"weather", &r.weather}, {"img1", &r.img1},     {"img2", &r.img2},   {"ptime", &r.ptime},
    };
}

// Copies each string member of "weatherinfo" into its field; other members
// and missing keys leave the field as it was.
template <typename Record>
bool readDocument(const std::string& text, Record& record,
                  std::vector<std::pair<const char*, std::string*>> (*fields)(Record&))
{
    // False means the text did not parse or its root is not an object, and the record is then
    // untouched. The root check comes first because jsoncpp rejects a look-up by key on an array
    // or a plain value.
    Json::Value root;
    if (!CmsJson::Parse(text, &root) || !root.isObject())
        return false;
    const Json::Value& info = root["weatherinfo"];
    // A document without a "weatherinfo" object still counts as read, and the record keeps its
    // earlier values.
    if (!info.isObject())
        return true;
    for (const auto& field : fields(record)) {
        // The const reference makes a missing key yield a null value instead of inserting one.
        // Only JSON strings pass the test: "temp":"12" is stored, while "temp":12 is skipped.
        const Json::Value& value = info[field.first];
        if (value.isString())
            *field.second = value.asString();
    }
    return true;
}

}  // namespace

CSWeather::CSWeather(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef, const EngineStores& storesRef)
    : stores(storesRef), poster(posterRef), broadcaster(broadcasterRef)
{}

void CSWeather::SetHosts(const std::string& location, const std::string& forecast, const std::string& data)
{
    // Paths beginning with a slash are appended to these as they stand, so a host is given without
    // a trailing slash.
    locationHost = location;
    forecastHost = forecast;
    dataHost = data;
}

bool CSWeather::Fetch(const std::string& url, std::string& text)
{
    // Each request has a client of its own, and the error text is dropped: callers learn only
    // whether it succeeded.
    CSHttpClient client;
    std::string errorText;
    return client.Get(url.c_str(), &text, &errorText);
}

bool CSWeather::LookupCity()
{
    if (locationHost.empty())
        return false;
    std::string text;
    if (!Fetch(locationHost + "/g/", text))
        return false;
    const size_t marker = text.find("id=");
    if (marker == std::string::npos)
        return false;
    // The id runs from just after the first "id=" to the next semicolon. In "var id=123;x" the
    // marker is at 4, the rest starts at 7 as "123;x", the semicolon is at 3 and the id becomes
    // "123".
    const std::string rest = text.substr(marker + 3);
    const size_t end = rest.find(';');
    if (end == std::string::npos)
        return false;
    cityId = rest.substr(0, end);
    return true;
}

bool CSWeather::GetWeek()
{
    if (forecastHost.empty())
        return false;
    std::string text;
    Fetch(forecastHost + "/atad/" + cityId + ".html", text);
    // The raw text is replaced before parsing, so after a false return it holds the new reply
    // while the record still holds the earlier values.
    weekText = text;
    return readDocument(text, week, weekFields);
}

bool CSWeather::GetSk()
{
    if (dataHost.empty())
        return false;
    std::string text;
    Fetch(dataHost + "/data/sk/" + cityId + ".html", text);
    skText = text;
    return readDocument(text, sk, skFields);
}

bool CSWeather::GetCityInfo()
{
    if (dataHost.empty())
        return false;
    std::string text;
    Fetch(dataHost + "/data/cityinfo/" + cityId + ".html", text);
    cityInfoText = text;
    return readDocument(text, cityInfo, cityFields);
}

void CSWeather::RefreshWeather()
{
    // Without an app store this stays empty, so the city is looked up at each refresh.
    std::string stored;
    if (stores.app)
        stores.app->GetWeatherCity(stored);
    bool known = false;
    if (!stored.empty()) {
        SetCityId(stored);
        known = true;
    } else if (LookupCity()) {
        // Storing the found id spares later refreshes the look-up.
        if (stores.app)
            stores.app->SetWeatherCity(GetCityId());
        known = true;
    }
    // An unknown city is looked up again at the next timer tick, not at once:
    // an unreachable service must not keep this thread spinning.
    if (!known)
        return;
    // Posted only once the id is set, since the fetches put it in their URLs.
    poster.PostToThread(ThreadPoster::WeatherThread, WM_WEATHER_WEEK);
    poster.PostToThread(ThreadPoster::WeatherThread, WM_WEATHER_SK);
    poster.PostToThread(ThreadPoster::WeatherThread, WM_WEATHER_GS);
}

void CSWeather::LogFetch(const char* caption, const std::string& text)
{
    // The three kinds of document share one count: three full rounds log nine texts, the fourth
    // logs only its first, and then nothing is logged until the reset.
    if (logCounter < kLoggedFetches) {
        engineLog(caption, text, 1);
        ++logCounter;
    }
}

void CSWeather::SendWeatherWeek()
{
    if (!GetWeek())
        return;
    LogFetch("week weather", weekText);
    auto* event = new CMsgWeatherWeek;
    // The event gets its own copy, so the next fetch can overwrite the member without changing an
    // event already sent.
    event->info = week;
    broadcaster.BroadcastMsg(event);
}

void CSWeather::SendWeatherSk()
{
    if (!GetSk())
        return;
    LogFetch("sk weather", skText);
    auto* event = new CMsgWeatherSk;
    event->info = sk;
    broadcaster.BroadcastMsg(event);
}

void CSWeather::SendWeatherGs()
{
    // When the read fails, nothing is logged or broadcast, so receivers keep what they were last
    // sent.
    if (!GetCityInfo())
        return;
    LogFetch("curn weather", cityInfoText);
    auto* event = new CMsgWeatherGs;
    event->info = cityInfo;
    broadcaster.BroadcastMsg(event);
}
