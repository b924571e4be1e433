/*
 * Keeps the two numbers that Parse reads, both 0 until it succeeds.
 */
#pragma once

#include <string>

// config/auto.json beside the executable.
class CSAutoJson {
public:
    bool LoadFile();
    bool Parse();
    // Only exactly 1 counts; 2 gives false.
    bool IsAuto() const { return is_auto == 1; }
    int GetLoops() const { return loops; }

    std::string fileText;

private:
    int is_auto = 0;
    int loops = 0;
};
