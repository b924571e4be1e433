#pragma once

#include <cstdint>
#include <string>

// Progress of sound playback and recording; the engine ignores it.
class CSSoundListener {
public:
    virtual void OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1, int value2) = 0;

protected:
    ~CSSoundListener() = default;
};
