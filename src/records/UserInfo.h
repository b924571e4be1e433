#pragma once

#include <string>

// A user's profile card: the signed-in user's own profile and the cards of
// other users. Texts are UTF-8; fields are named after their columns in
// LumoUserInfo (rst.db) or LumoRegCmsInfo (cms.db).
struct UserInfo {
    std::string email;
    std::string jid;
    std::string jidFull;  // bare address + "/pc_" + resource, own user only
    std::string phone;
    std::string hobby;
    std::string signature;
    std::string sex;
    std::string birthday;
    std::string photoUrl;
    std::string displayName;
    std::string pinYinName;
    std::string simplePYName;
    std::string uid;
    std::string photolocal;
    std::string cmsUserInfo;  // text in transit (user document JSON, or the previous avatar file)
    int photostate = 0;       // given a defined default so no reader sees an indeterminate value
    std::string userPswd;
    std::string tel;
    std::string remark;
};
