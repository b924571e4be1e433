#pragma once

#include <string>

#include "records/CmsNameValueList.h"

// The "deviceinfo" object of sign-up, sign-in and version check.
struct CmsDeviceInfo {
    // The key is spelled as the server knows it.
    std::string hardwareindentifier;
    std::string osidentifier;
    std::string deviceid;
    CmsNameValueList extras;  // never sent
};
