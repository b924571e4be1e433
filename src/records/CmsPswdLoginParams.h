#pragma once

#include <list>
#include <string>

#include "records/CmsAllocation.h"
#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"

// Request and result of the password sign-in.
struct CmsPswdLoginParams {
    std::string mobile;
    std::string passwd;    // the password hash, sent unchanged
    std::string deviceid;  // "PC|" + device id
    std::string country;
    std::string language;
    std::string app_provider;
    CmsDeviceInfo deviceinfo;
    CmsAppInfo appinfo;
    std::string token;                        // result
    int expires = 0;                          // result
    int passwd_chg_count = 0;                 // result
    std::string userinfo;                     // result: "userinfo" as JSON text
    std::string upgrade;                      // result
    std::string allocations;                  // the account row's allocations column; nothing fills it
    std::string orgs;                         // result: "orgs" as UTF-8 JSON text
    int uid = 0;                              // result
    std::string realname;                     // result
    std::list<CmsAllocation> allocationList;  // result
    std::string user_pswd;                    // the password as the window gave it
    int origin = 0;                           // 0 the sign-in panel, 1 the registration wizard
};
