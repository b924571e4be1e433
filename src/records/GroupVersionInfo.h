#pragma once

#include <cstdint>
#include <string>

// One group whose structure the client asks for, with the version it holds.
struct GroupVersionInfo {
    std::string mobile;  // the account; not sent
    int orgid = 0;       // not sent
    int grpid = 0;
    uint64_t version = 0;
};
