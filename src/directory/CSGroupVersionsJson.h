#pragma once

#include <list>
#include <string>

#include "records/GroupVersionInfo.h"

// A group-version list: [{"grpid": n, "version": v}, ...].
class CSGroupVersionsJson {
public:
    explicit CSGroupVersionsJson(std::string text) : jsonText(std::move(text)) {}
    // False for an empty or unparsable text, or an element no server sends
    // (not an object, a grpid that is no int, a version that is no whole
    // number from 0 to 2^64-1).
    bool Parse();
    bool GetList(std::list<GroupVersionInfo>* out) const;

private:
    std::list<GroupVersionInfo> versions;
    std::string jsonText;
};
