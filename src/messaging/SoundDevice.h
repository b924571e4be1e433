#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "messaging/WaveFile.h"

// One sound loaded into the output device, played once from a position.
class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Byte offset into the samples where playing starts.
    virtual void SetPosition(std::uint32_t bytes) = 0;
    // Plays once, no looping; false when playing cannot begin.
    virtual bool Play() = 0;
    // Bytes played so far from the start of the samples; any thread.
    virtual std::uint32_t Position() = 0;
    // Stops playing. Releasing the buffer stops it too.
    virtual void Stop() = 0;
};

// The audio output the sound player plays through: Qt Multimedia in the
// client, a recording fake in tests.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // A buffer holding `samples` in `format`; null when the device cannot
    // play that format. `onStop` runs once when the buffer stops, at the end
    // of its samples or through Stop, on any thread.
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, const std::string& samples,
                                                      std::function<void()> onStop) = 0;
};
