#pragma once

#include <string>

// One cached sign-in account, a row of LumoRegCmsInfo in cms.db.
// cms_make_pswd and user_pswd only ever hold the hashed password text that the
// directory server accepts, never the password as typed.
struct RegCmsInfo {
    std::string mobile;
    std::string deviceid;
    int validid = 0;
    int validid_expires = 0;
    std::string validcode;
    int uid = 0;
    std::string cms_make_pswd;
    std::string user_pswd;
    std::string token;
    int token_expires = 0;
    std::string country;
    std::string language;
    int pswd_chg_count = 0;
    std::string cms_user_info;
    std::string upgrade;
    std::string allocations;
    std::string user_name;
    int savepswd = 0;
    int autologin = 0;
    std::string imjid;
    std::string imjidfull;
    std::string imsignature;
    std::string imappearurl;
    std::string imappearlocal;
    std::string imrosterver;
    std::string imremark;
};
