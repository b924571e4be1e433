#pragma once

#include <string>

#include "engine/TopCloseSetting.h"

// The "mainpain" settings document: {"close": int, "top": int}.
class TopCloseJson {
public:
    // Takes "top", then "close"; each must be a 32-bit JSON integer. A bad
    // "close" leaves the new top and the old close, and fails.
    bool Parse();
    // The document of the current values.
    std::string ToJson() const;
    static std::string ToJson(const TopCloseSetting& value);

    std::string json;
    TopCloseSetting value;
};
