#pragma once

#include <string>

// Avatar and signature of one other user, a row of uha.db.
struct UidAppearInfo {
    int uid = 0;
    std::string photourl;
    std::string photourllocalstore;
    std::string oldphotourllocalstore;  // not stored: the previous picture file, for clean-up
    std::string signature;
    int photosize = 0;
    int photostatus = 0;
};
