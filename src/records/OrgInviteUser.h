#pragma once

#include <string>

// A person in an organisation invitation; field names are the keys of the
// user-profile JSON it is filled from.
struct OrgInviteUser {
    std::string birthday;
    std::string email;
    std::string fav;
    std::string realname;
    std::string remark;
    int sex = 0;
    std::string telphone;
    int uid = 0;
};
