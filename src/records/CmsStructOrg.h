#pragma once

#include <cstdint>
#include <string>

// An organisation in the earlier form of the structure answer.
struct CmsStructOrg {
    unsigned orgid = 0;
    unsigned creator_uid = 0;
    unsigned root_grpid = 0;
    unsigned invite_flag = 0;
    int open_mobile = 0;
    std::string name;
    std::string json_admin;
    uint64_t version = 0;
    int ntop = 0;
    std::string topdate;
};
