#pragma once

#include <map>
#include <string>

// Deployment settings: the addresses the client needs but no server hands
// out (IM domain, pubsub, bulletin and room services, directory URL, weather
// hosts, organisation web site, CA file, file-server scheme). They come from
// "lumo.conf" beside the program, one "key = value" a line ('#' starts a
// comment); the environment variable LUMO_<KEY> (upper case) overrides a key.
class EngineSettings {
public:
    // Reads folder/lumo.conf when it exists; true unless it exists and
    // cannot be read.
    bool Load(const std::string& folder);
    // The key's value, the environment's first; `fallback` when neither has it.
    std::string Get(const std::string& key, const std::string& fallback = std::string()) const;

private:
    std::map<std::string, std::string> values;
};
