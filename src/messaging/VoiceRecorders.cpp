/*
 * Records voice messages from a capture source into WAV files, with a locked list that finds
 * recorders by name. StartRecord makes a recorder, uses a new id as its name and file name, and
 * lists it once capture has begun. Collect gathers the bytes in memory, and the file is written
 * only by Stop. Each recorder guards its samples and recording flag with its own mutex, the list
 * has another, and Start and Stop hold neither while they call the source.
 */
#include "messaging/VoiceRecorders.h"

#include <cstdio>
#include <cstring>

#include "messaging/OwnMessages.h"

namespace {

void put(unsigned char* at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

}  // namespace

VoiceRecorder::VoiceRecorder(std::unique_ptr<CaptureSource> captureSource) : source(std::move(captureSource))
{}

VoiceRecorder::~VoiceRecorder()
{
    if (IsRecording())
        source->Close();
}

bool VoiceRecorder::IsRecording()
{
    std::lock_guard<std::mutex> guard(mutex);
    return recording;
}

int VoiceRecorder::Start()
{
    if (channels != 1 && channels != 2)
        return -1;
    if (sampleRate != 8000 && sampleRate != 16000)
        return -2;
    if (bitsPerSample != 8 && bitsPerSample != 16)
        return -3;
    if (!source || source->DeviceCount() < 1)
        return -4;
    {
        std::lock_guard<std::mutex> guard(mutex);
        samples.clear();
    }
    if (!source->Open(channels, static_cast<int>(sampleRate), bitsPerSample,
                      [this](const char* bytes, size_t length) { Collect(bytes, length); }))
        return -5;
    {
        // Set between Open and Start: Collect drops bytes while the flag is false, so setting it
        // later could lose the first ones.
        std::lock_guard<std::mutex> guard(mutex);
        recording = true;
    }
    if (!source->Start()) {
        source->Close();
        std::lock_guard<std::mutex> guard(mutex);
        recording = false;
        return -6;
    }
    return 0;
}

void VoiceRecorder::Collect(const char* bytes, size_t length)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (recording)
        samples.append(bytes, length);
}

int VoiceRecorder::Stop()
{
    // Closed without holding the lock, in case Collect needs it meanwhile on another thread.
    source->Close();
    std::string data;
    {
        std::lock_guard<std::mutex> guard(mutex);
        recording = false;
        // The swap leaves samples empty, so a second Stop returns 0 without touching the file.
        data.swap(samples);
    }
    if (data.empty() || wavPath.empty())
        return 0;
    // Bytes per sample across the channels: two at 16 bits give 4, and 4 * 16000 a byte rate of
    // 64000.
    const std::uint32_t blockAlign = channels * bitsPerSample / 8;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put(h + 4, 36 + static_cast<std::uint32_t>(data.size()), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put(h + 16, 16, 4);
    put(h + 20, 1, 2);
    put(h + 22, channels, 2);
    put(h + 24, sampleRate, 4);
    put(h + 28, blockAlign * sampleRate, 4);
    put(h + 32, blockAlign, 2);
    put(h + 34, bitsPerSample, 2);
    std::memcpy(h + 36, "data", 4);
    put(h + 40, static_cast<std::uint32_t>(data.size()), 4);
    if (FILE* f = std::fopen(wavPath.c_str(), "wb")) {
        std::fwrite(h, 1, sizeof h, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return 0;
}

VoiceRecorders::VoiceRecorders(SourceFactory sourceFactory, FolderOf folder)
    : factory(std::move(sourceFactory)), voiceFolder(std::move(folder))
{}

int VoiceRecorders::StartRecord(std::string* name, std::string* path)
{
    if (!name || !path)
        return -1;
    auto recorder = std::make_shared<VoiceRecorder>(factory ? factory() : nullptr);
    *name = OwnMessages::NewMsgId();
    if (name->empty())
        return -2;
    *path = voiceFolder() + *name + ".wav";
    recorder->wavPath = *path;
    const int started = recorder->Start();
    if (started != 0)
        return started == -4 ? -4 : -1;
    std::lock_guard<std::mutex> guard(recordersMutex);
    recorders.push_back(Entry{recorder, *name});
    return 0;
}

std::shared_ptr<VoiceRecorder> VoiceRecorders::Find(const std::string& name)
{
    // Hands out a shared pointer, so the recorder outlives its entry if that is removed while
    // StopRecord is still writing.
    std::lock_guard<std::mutex> guard(recordersMutex);
    for (const Entry& entry : recorders) {
        if (entry.name == name)
            return entry.recorder;
    }
    return nullptr;
}

int VoiceRecorders::StopRecord(const std::string& name)
{
    // The entry stays listed until the recorders are cleared.
    std::shared_ptr<VoiceRecorder> recorder = Find(name);
    if (!recorder)
        return -1;
    recorder->Stop();
    return 0;
}

bool VoiceRecorders::HasRecorder(const std::string& name)
{
    return Find(name) != nullptr;
}

void VoiceRecorders::RemoveRecorder(const std::string& name)
{
    std::lock_guard<std::mutex> guard(recordersMutex);
    for (auto it = recorders.begin(); it != recorders.end(); ++it) {
        if (it->name == name) {
            // If this was the last owner of a running recorder, its destructor closes the source
            // and the samples are lost unwritten.
            recorders.erase(it);
            return;
        }
    }
}

void VoiceRecorders::ClearRecorders()
{
    // Declared outside the lock's scope, so that recorders owned only by the list are destroyed,
    // and running sources closed, after the mutex is released.
    std::list<Entry> gone;
    {
        std::lock_guard<std::mutex> guard(recordersMutex);
        gone.swap(recorders);
    }
}

size_t VoiceRecorders::Count()
{
    std::lock_guard<std::mutex> guard(recordersMutex);
    return recorders.size();
}
