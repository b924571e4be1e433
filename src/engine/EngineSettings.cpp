/*
 * Loads key and value pairs from a text file and answers look-ups from the environment first, then
 * from those pairs, then with the caller's fallback. Load starts from an empty map, so a reload
 * forgets keys that are gone from the file.
 */
#include "engine/EngineSettings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters: isspace is undefined for a negative char.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

const char* SettingKey(Setting setting)
{
    switch (setting) {
#define LUMO_SETTING_NAME(key) \
    case Setting::key:         \
        return #key;
        // Each key becomes one case, so a new line in LUMO_SETTING_KEYS needs no edit here.
        LUMO_SETTING_KEYS(LUMO_SETTING_NAME)
#undef LUMO_SETTING_NAME
    }
    return "";
}

bool EngineSettings::Load(const std::string& folder)
{
    values.clear();
    const std::string path = folder + "/lumo.conf";
    std::ifstream in(path);
    if (!in)
        return !std::ifstream(path, std::ios::binary).is_open();
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        // The first '=' splits, so a=b=c gives key a the value b=c.
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trimmed(text.substr(0, equals));
        // A repeated key keeps its last value.
        if (!key.empty())
            values[key] = trimmed(text.substr(equals + 1));
    }
    return true;
}

std::string EngineSettings::Get(Setting setting, const std::string& fallback) const
{
    const std::string key = SettingKey(setting);
    std::string name = "LUMO_";
    // cms_url becomes LUMO_CMS_URL.
    for (char c : key)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* value = std::getenv(name.c_str()))
        return value;
    const auto found = values.find(key);
    return found != values.end() ? found->second : fallback;
}
