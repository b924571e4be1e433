#pragma once

#include <string>

// One row of sysset.db: the account's settings groups, each an opaque
// (JSON) text, named and ordered like the columns of LumoBaseSet.
struct BaseSetInfo {
    std::string mobile;
    std::string login;
    std::string mainpain;
    std::string chatwnd;
    std::string msgshow;
    std::string remind;
    std::string hotkey;
    std::string sound;
    std::string updateset;
    std::string filemanager;
    std::string av;
    std::string status;
};
