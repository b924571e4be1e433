#pragma once

// Fresh GUID texts, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex,
// random (version 4) from the system's random source.

#include <string>

// *out = the text of a new GUID; empty when the random source fails.
void newGuidString(std::string* out);
std::string newGuidString();

// The lower-case MD5 hex of a new GUID (32 characters): the ids of messages,
// packets, batches and replies that no other one has.
std::string newGuidMd5Hex();
