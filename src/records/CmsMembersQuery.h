#pragma once

#include <list>

#include "records/CmsMemberInfo.h"

// In/out record of a page of an organisation's members.
struct CmsMembersQuery {
    unsigned orgid = 0;
    unsigned grpid = 0;
    unsigned offset = 0;
    unsigned limit = 0;
    unsigned total = 0;
    std::list<CmsMemberInfo> members;
};
