#pragma once

#include <list>
#include <string>
#include <utility>

// One section of the request table: protocol version, section type and the
// number of each request name.
struct CmsRpcSection {
    std::string pv;
    int type = 0;
    std::list<std::pair<std::string, int>> subtype;

    // The number of the first entry named name; false when there is none.
    bool Find(const std::string& name, int* number) const
    {
        for (const auto& entry : subtype) {
            if (entry.first == name) {
                *number = entry.second;
                return true;
            }
        }
        return false;
    }
};
