#pragma once

#include <cstdint>
#include <string>

// One group whose structure the client asks for, with the version it holds.
struct GroupVersionInfo {
    std::string mobile;  // the account; not sent
    int orgid = 0;       // not sent
    int grpid = 0;
    uint64_t version = 0;
    // Marks read by nothing: the first is kept for ResetOrgEntryFlag, the
    // second tells a new organisation (1) from a changed one (0).
    unsigned char pending = 0;
    unsigned char isNew = 0;
};
