/*
 * Converts a voice message to a WAV file beside it and hands that to the output, with Play and
 * Stop serialised by one mutex.
 */
#include "messaging/VoicePlayback.h"

#include "foundation/PathUtil.h"
#include "messaging/VoiceFiles.h"

VoicePlayback::VoicePlayback(std::unique_ptr<SoundOutput> soundOutput) : output(std::move(soundOutput))
{}

bool VoicePlayback::PlayVoice(const std::string& amrPath)
{
    if (amrPath.empty())
        return false;
    const std::string wavPath = voiceWavPathOf(amrPath);
    deleteFile(wavPath);
    if (amrToWav(amrPath.c_str(), wavPath.c_str()) != 1)
        return false;
    // Taken only now, so that a long conversion does not hold up StopVoice.
    std::lock_guard<std::mutex> guard(mutex);
    return output && output->Play(wavPath);
}

bool VoicePlayback::StopVoice(const std::string& amrPath)
{
    if (amrPath.empty())
        return false;
    std::lock_guard<std::mutex> guard(mutex);
    if (output)
        output->Stop();
    return true;
}
