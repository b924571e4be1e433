#pragma once

#include <cstdint>
#include <string>

// One organisation as the directory server describes it.
struct CmsOrgInfo {
    unsigned orgid = 0;
    unsigned root_grpid = 0;  // the top group, whose "pid" is 0
    unsigned creator_uid = 0;
    unsigned creator_mid = 0;
    unsigned invite_flag = 0;
    int open_mobile = 0;
    uint64_t version = 0;
    std::string json_admin;  // the "admins" array as styled JSON text
    std::string name;
    int ntop = 0;  // local pin-to-top mark
    std::string topdate;
    std::string pyq_name;  // full pinyin of name
    std::string pyf_name;  // pinyin initials of name
    int hide = 0;
};
