#pragma once

#include <list>
#include <string>

#include "records/GroupVersionInfo.h"

// The input of the structure request.
struct CmsGroupVersions {
    std::list<GroupVersionInfo> versions;
    std::string mobile;  // the account; not sent
};
