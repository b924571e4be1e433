#pragma once

#include <map>
#include <string>

// Deployment settings: the addresses the client needs but no server hands
// out (IM domain, pubsub, bulletin and room services, directory URL, weather
// hosts, organisation web site, CA file, file-server scheme). They come from
// "lumo.conf" beside the program, one "key = value" a line ('#' starts a
// comment); the environment variable LUMO_<KEY> (upper case) overrides a key.
//
// Every key the client reads is one line of LUMO_SETTING_KEYS, and a key is
// read only by its name there: README.md lists each one beside lumo.conf
// (the test EngineSettings.EveryKeyTheEngineReadsIsListedInTheReadme).
#define LUMO_SETTING_KEYS(X) \
    X(cms_url)               \
    X(im_domain)             \
    X(org_site_url)          \
    X(file_scheme)           \
    X(pubsub_service)        \
    X(bulletin_service)      \
    X(room_service_ns)       \
    X(room_service)          \
    X(ca_file)               \
    X(weather_location_host) \
    X(weather_forecast_host) \
    X(weather_data_host)

enum class Setting {
#define LUMO_SETTING_VALUE(key) key,
    LUMO_SETTING_KEYS(LUMO_SETTING_VALUE)
#undef LUMO_SETTING_VALUE
};

// The key as lumo.conf writes it ("cms_url").
const char* SettingKey(Setting setting);

class EngineSettings {
public:
    // Reads folder/lumo.conf when it exists; true unless it exists and
    // cannot be read.
    bool Load(const std::string& folder);
    // The key's value, the environment's first; `fallback` when neither has it.
    std::string Get(Setting key, const std::string& fallback = std::string()) const;

private:
    std::map<std::string, std::string> values;
};
