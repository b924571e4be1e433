#pragma once

#include <string>

// One group-member row of a user as the member-path look-up reads it.
struct OrgGrpMembRow {
    std::string orgid;
    std::string grpid;
    std::string pgrpid;  // not filled by the look-up
    std::string uid;
    std::string name;
    std::string udata_realname;
};
