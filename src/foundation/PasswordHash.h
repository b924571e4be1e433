#pragma once

#include <string>

// Whether the text is a password hash as the directory server takes it (32
// lower-case hex digits) rather than a password as typed. A remembered
// account's hash goes out unchanged; only a typed password is hashed.
bool isPasswordHash(const std::string& text);
