#include "messaging/QtAudio.h"

#include "foundation/ProgramLibraries.h"

namespace {

// Holds the library's object, made at the first call that needs it.
template <typename Made>
class Deferred {
public:
    explicit Deferred(const char* name) : name(name) {}

    Made* get()
    {
        if (!tried) {
            tried = true;
            auto factory =
                reinterpret_cast<Made* (*)()>(resolveProgramLibrary(QStringLiteral("lumo_qt_audio"), name, "sound"));
            made.reset(factory ? factory() : nullptr);
        }
        return made.get();
    }
    Made* ifMade() const { return made.get(); }

private:
    const char* name;
    bool tried = false;
    std::unique_ptr<Made> made;
};

class DeferredCaptureSource : public CaptureSource {
public:
    int DeviceCount() override { return source.get() ? source.get()->DeviceCount() : 0; }
    bool Open(int channels, int sampleRate, int bitsPerSample, Sink sink) override
    {
        return source.get() && source.get()->Open(channels, sampleRate, bitsPerSample, std::move(sink));
    }
    bool Start() override { return source.get() && source.get()->Start(); }
    void Close() override
    {
        if (source.ifMade())
            source.ifMade()->Close();
    }

private:
    Deferred<CaptureSource> source{kQtCaptureSourceName};
};

class DeferredSoundOutput : public SoundOutput {
public:
    explicit DeferredSoundOutput(const char* name) : output(name) {}

    bool Play(const std::string& wavPath) override { return output.get() && output.get()->Play(wavPath); }
    void Stop() override
    {
        if (output.ifMade())
            output.ifMade()->Stop();
    }

private:
    Deferred<SoundOutput> output;
};

class DeferredSoundDevice : public SoundDevice {
public:
    std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, const std::string& samples,
                                              std::function<void()> onStop) override
    {
        return device.get() ? device.get()->CreateBuffer(format, samples, std::move(onStop)) : nullptr;
    }

private:
    Deferred<SoundDevice> device{kQtSoundDeviceName};
};

}  // namespace

std::unique_ptr<CaptureSource> makeQtCaptureSource()
{
    return std::make_unique<DeferredCaptureSource>();
}

std::unique_ptr<SoundOutput> makeQtSoundOutput()
{
    return std::make_unique<DeferredSoundOutput>(kQtSoundOutputName);
}

std::unique_ptr<SoundOutput> makeQtNoticeSound()
{
    return std::make_unique<DeferredSoundOutput>(kQtNoticeSoundName);
}

std::unique_ptr<SoundDevice> makeQtSoundDevice()
{
    return std::make_unique<DeferredSoundDevice>();
}
