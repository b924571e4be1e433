#pragma once

// Results of a wait on a lock, with the values the Windows wait calls give,
// so callers compare against the names they know.
constexpr unsigned int WAIT_OBJECT_0 = 0x00000000;
constexpr unsigned int WAIT_ABANDONED = 0x00000080;
constexpr unsigned int WAIT_TIMEOUT = 0x00000102;
constexpr unsigned int WAIT_FAILED = 0xFFFFFFFF;
