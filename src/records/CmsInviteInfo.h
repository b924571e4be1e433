#pragma once

#include <string>

// An open invitation in the earlier form of the structure answer.
struct CmsInviteInfo {
    unsigned inviteid = 0;
    unsigned fromuid = 0;
    unsigned grpid = 0;
    unsigned orgid = 0;
    unsigned touid = 0;
    std::string context;
    std::string name;
    std::string mobile;
};
