#pragma once

#include <string>

// One account that signed in on this machine, a row of APPLastUserLogin in
// appset.db.
struct LastLoginInfo {
    std::string mobile;
    std::string logindate;
    std::string headappear;  // local file of the account's avatar
    std::string headurl;
};
