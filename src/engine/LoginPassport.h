#pragma once

#include <string>

// The signed-in account's credentials; every authenticated directory request
// builds its CmsPassport from them (uid and expires as integers of the texts).
struct LoginPassport {
    std::string uid;
    std::string jid;
    std::string token;
    std::string expires;  // decimal
    std::string realname;
    std::string mobile;  // the passport's fourth text
    std::string passwd;
    std::string spare;
};
