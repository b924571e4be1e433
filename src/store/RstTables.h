#pragma once

// Table names of rst.db.
namespace rsttables {
constexpr const char* kUserInfo = "LumoUserInfo";
constexpr const char* kRoster = "LumoRosterInfo";
constexpr const char* kSubAsk = "LumoSubAskTable";
}  // namespace rsttables
