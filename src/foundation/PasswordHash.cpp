/*
 * Checks the length, then each character; upper-case hex digits are refused.
 */
#include "foundation/PasswordHash.h"

bool isPasswordHash(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
