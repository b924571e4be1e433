#pragma once

#include <cstddef>
#include <functional>

// A microphone as the voice recorder uses it: opened with a PCM format, it
// hands captured bytes to the sink (on any thread) until closed.
class CaptureSource {
public:
    using Sink = std::function<void(const char* bytes, size_t length)>;

    virtual ~CaptureSource() = default;
    // Input devices present.
    virtual int DeviceCount() = 0;
    // False when the device cannot be opened with the format.
    virtual bool Open(int channels, int sampleRate, int bitsPerSample, Sink sink) = 0;
    // False when capturing cannot begin.
    virtual bool Start() = 0;
    // Stops capturing; no bytes reach the sink afterwards.
    virtual void Close() = 0;
};
