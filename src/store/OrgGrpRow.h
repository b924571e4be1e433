#pragma once

#include <string>

// One group of an organisation as the member-path look-up reads it.
struct OrgGrpRow {
    std::string orgid;
    std::string grpid;
    std::string pgrpid;
    std::string name;
};
