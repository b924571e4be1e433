#pragma once

#include <string>

// One automatic or quick reply; the id is 32 lower-case hex characters.
struct Reply {
    std::string id;
    std::string data;
};
