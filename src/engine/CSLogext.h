#pragma once

#include <string>

// The engine's own log entry of the chat and file-transfer layers; it is
// switched off (writes nothing). Everything else logs through CSLogger.
class CSLogext {
public:
    virtual ~CSLogext() = default;
    virtual bool Log(const std::string& tag, const std::string& text, int level, bool convert) = 0;
};
