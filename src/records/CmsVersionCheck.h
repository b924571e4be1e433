#pragma once

#include <string>

#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"

// Parameters and result of the start-up version check.
struct CmsVersionCheck {
    CmsDeviceInfo deviceinfo;
    CmsAppInfo appinfo;
    std::string upgrade;  // result: the server's upgrade notice as JSON text
};

// The engine's name for the same record.
using CmsVersionCheckParams = CmsVersionCheck;
