#pragma once

#include <string>

// Text checks by regular expression; each must match the whole text.
class InputValidator {
public:
    bool isNotBlank(const std::string& text) const;
    bool isTelephone(const std::string& text) const;
    bool isEmail(const std::string& text) const;
    bool isMobile(const std::string& text) const;
    // A dotted IPv4 address, or the empty text (no proxy address).
    bool isIpAddress(const std::string& text) const;
    bool isPassword(const std::string& text) const;
};
