#pragma once

#include <cstdint>
#include <string>

// Progress of sound playback: the owner given to play, the sound's two
// texts (the text and the key), the sound's length and the play position
// in bytes. The engine ignores it.
class CSSoundListener {
public:
    virtual void OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1, int value2) = 0;

protected:
    ~CSSoundListener() = default;
};
