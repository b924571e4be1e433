#pragma once

#include <string>

// One name/value pair of APPLocalConfig in appset.db.
struct AppConfigItem {
    std::string configname;
    std::string configdata;
};
