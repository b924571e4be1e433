#pragma once

#include <string>

// The "appinfo" object of sign-up, sign-in and version check.
struct CmsAppInfo {
    int version_major = 0;
    int version_minor = 0;
    int version_patch = 0;
    std::string application;
};
