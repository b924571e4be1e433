#pragma once

#include <list>
#include <string>

#include "records/CmsAllocation.h"
#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"
#include "records/CmsNameValueList.h"

// Request and result of the sign-in with an SMS code (registration sign-in
// and SMS-code sign-in).
struct CmsCodeLoginParams {
    std::string mobile;
    std::string passwd;    // the CMS password text, sent unchanged
    std::string deviceid;  // "PC|" + device id
    int validid = 0;
    int uid = 0;  // result
    std::string validcode;
    std::string country;
    std::string language;
    std::string app_provider;
    CmsNameValueList extras;  // not sent, not filled
    CmsDeviceInfo deviceinfo;
    CmsAppInfo appinfo;
    int passwd_chg_count = 0;                 // result
    std::string userinfo;                     // result: "userinfo" as JSON text
    std::string upgrade;                      // result
    std::string allocations;                  // the account row's allocations column; nothing fills it
    std::string token;                        // result
    int expires = 0;                          // result
    std::string realname;                     // result
    std::string orgs;                         // result: "orgs" as UTF-8 JSON text
    std::list<CmsAllocation> allocationList;  // result
    std::string user_pswd;                    // the password as the window gave it
    int origin = 0;                           // 0 the sign-in panel, 1 the registration wizard
};
