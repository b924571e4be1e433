#pragma once

#include <string>

#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"
#include "records/CmsNameValueList.h"

// The sign-up parameters and the sign-up's results.
struct CmsLoginParams {
    std::string deviceid;  // "PC|" + device id
    std::string mobile;
    std::string realname;
    int validid = 0;  // id of the SMS code the server sent
    std::string validcode;
    std::string country;
    std::string language;
    std::string app_provider;
    CmsDeviceInfo deviceinfo;
    CmsAppInfo appinfo;
    CmsNameValueList extras;  // not sent
    std::string passwd;       // result: the generated password
    int uid = 0;              // result
};
