#pragma once

// The organisation tree changed on the directory server.
struct OrgChangeNotice {
    int orgid = 0;
    int grpid = 0;
    int value3 = 0;  // carried, not used
    int value4 = 0;  // carried, not used
};
