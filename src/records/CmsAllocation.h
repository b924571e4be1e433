#pragma once

#include <string>

#include "records/CmsNameValueList.h"

// One server resource handed out at sign-in (chat, file or offline-file server).
struct CmsAllocation {
    std::string resource_type;
    std::string protocal;  // the key as spelled on the wire
    std::string host;
    int port = 0;
    int expiration = 0;
    CmsNameValueList attributes;
};
