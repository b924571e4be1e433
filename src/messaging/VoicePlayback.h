#pragma once

#include <memory>
#include <mutex>
#include <string>

// Plays a WAV file; the real one is Qt Multimedia's, tests record the calls.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual bool Play(const std::string& wavPath) = 0;
    virtual void Stop() = 0;
};

// Voice messages played aloud: the AMR file is converted into a WAV file
// beside it ("<folder>/<name>.wav", replaced on every call) and that is played.
class VoicePlayback {
public:
    explicit VoicePlayback(std::unique_ptr<SoundOutput> output);

    // False for an empty path or when nothing could be played.
    bool PlayVoice(const std::string& amrPath);
    // False for an empty path.
    bool StopVoice(const std::string& amrPath);

private:
    std::mutex mutex;
    std::unique_ptr<SoundOutput> output;
};
