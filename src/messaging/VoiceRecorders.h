#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/CaptureSource.h"

// One recording into a PCM WAV file: the settings, the capture source and
// the samples collected so far. Stopping writes the file (nothing when no
// sample came).
class VoiceRecorder {
public:
    explicit VoiceRecorder(std::unique_ptr<CaptureSource> source);
    ~VoiceRecorder();

    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t bitsPerSample = 16;
    std::string wavPath;

    // 0, or -1 channels, -2 rate, -3 width, -4 no input device, -5 the
    // device does not open, -6 it does not start.
    int Start();
    // Stops and writes the WAV file; 0.
    int Stop();
    bool IsRecording();

private:
    void Collect(const char* bytes, size_t length);

    std::unique_ptr<CaptureSource> source;
    std::mutex mutex;  // the samples and the flag, shared with the capture thread
    bool recording = false;
    std::string samples;
};

// The engine's running recorders, by name.
class VoiceRecorders {
public:
    using SourceFactory = std::function<std::unique_ptr<CaptureSource>()>;
    using FolderOf = std::function<std::string()>;
    VoiceRecorders(SourceFactory factory, FolderOf voiceFolder);

    // Starts a recording into "<voice folder><name>.wav": 0 with the name
    // and path filled; -4 without an input device; -1 for any other failure.
    int StartRecord(std::string* name, std::string* path);
    // 0, or -1 when no recorder has that name.
    int StopRecord(const std::string& name);
    bool HasRecorder(const std::string& name);
    void RemoveRecorder(const std::string& name);
    void ClearRecorders();
    size_t Count();

private:
    struct Entry {
        std::shared_ptr<VoiceRecorder> recorder;
        std::string name;
    };
    std::shared_ptr<VoiceRecorder> Find(const std::string& name);

    SourceFactory factory;
    FolderOf voiceFolder;
    std::mutex recordersMutex;
    std::list<Entry> recorders;
};
