#pragma once

#include <list>
#include <string>

#include "records/OrgInviteUser.h"

// One organisation invitation; the twelve texts and tag are the columns of the
// directory database's LumoOrgInvited table.
struct OrgInvitedInfo {
    std::string orgid;
    std::string grpid;
    std::string orgname;
    std::string grpname;
    std::string orgjson;
    std::string grpjson;
    std::string fromjson;
    std::string tojson;
    std::string giveorgname;
    std::string myrealname;
    std::string date;
    std::string orgadmin;
    std::list<std::string> extras;
    int tag = 0;
    OrgInviteUser from;  // the inviter
    OrgInviteUser to;    // the invited user
};
