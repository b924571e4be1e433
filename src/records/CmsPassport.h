#pragma once

#include <string>

// The credentials of an authenticated directory request.
struct CmsPassport {
    int uid = 0;
    int expires = 0;
    std::string token;
    // Filled by the engine (the account's mobile number); never sent.
    std::string mobile;
};
