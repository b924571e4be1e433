#pragma once

#include <memory>
#include <string>

// One member of one group, or one open invitation into that group.
struct CmsMemberInfoEx {
    int invitedtag = 0;  // 1 for an invitation entry
    unsigned invitedid = 0;
    unsigned invitedfromuid = 0;
    unsigned orgid = 0;
    unsigned grpid = 0;
    unsigned pgrpid = 0;  // held in memory only
    unsigned uid = 0;     // for an invitation: the invited user
    unsigned mid = 0;
    int grplocation = 0;
    int memblocation = 0;
    int open_mobile = -1;
    int sex = 0;
    int badmin = 0;
    std::string email;
    std::string mobile;
    std::string name;
    std::string telphone;  // the key as the server sends it
    std::string position;
    int ntop = 0;
    std::string topdate;
    std::string udata_realname;
    int udata_sex = 0;
    std::string photourl;
    std::string photourllocalstore;
    std::string signature;  // the member's signature, shown on profile cards
    int photostatus = 0;
    std::string invitedReason;
    int isAgreeInvited = 0;
    std::string pyq_name;
    std::string pyf_name;
    std::string udatapyq_name;
    std::string udatapyf_name;
};

// One cached member as the caches share it: the engine's member cache and
// the windows' copy of the tree hold the same record, so it never changes
// once made; a change makes a new record in its place.
using SharedMemberInfo = std::shared_ptr<const CmsMemberInfoEx>;
