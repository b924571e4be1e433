#pragma once

#include <cstdint>
#include <string>

// One group of an organisation. The tree is a flat list of groups linked
// by pgrpid; members live in their own flat list.
struct CmsGroupInfo {
    unsigned orgid = 0;
    unsigned grpid = 0;
    unsigned pgrpid = 0;  // "pid"; 0 for the top group
    std::string name;
    int location = 0;
    uint64_t version = 0;
    int level = -1;
    int havechildren = 0;
    int childrensize = 0;
    int ntop = 0;
    std::string topdate;
    std::string pyq_name;
    std::string pyf_name;
    int hide = 0;
};
