/*
 * Hands out sound objects whose real counterparts come from the lumo_qt_audio library only when
 * first needed. Each make function returns a light wrapper around a Deferred, which looks up a
 * factory function by name and keeps the object it returns. Calls that begin work go through get()
 * and may load the library, while Close and Stop look only at ifMade(), so ending something that
 * was never begun loads nothing.
 */
#include "messaging/QtAudio.h"

#include <atomic>
#include <mutex>

#include "foundation/ProgramLibraries.h"

namespace {

// Holds the library's object, made at the first call that needs it, from
// whichever thread makes that call.
template <typename Made>
class Deferred {
public:
    explicit Deferred(const char* name) : name(name) {}
    // Deleting null does nothing, so a wrapper that was never used needs no special case.
    ~Deferred() { delete made.load(); }
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;

    Made* get()
    {
        // Threads that arrive during the first call wait for it to finish. A failed lookup also
        // counts as the one run: made stays null, later calls return null at once, and the library
        // is not tried again.
        std::call_once(once, [this] {
            auto factory =
                reinterpret_cast<Made* (*)()>(resolveProgramLibrary(QStringLiteral("lumo_qt_audio"), name, "sound"));
            made.store(factory ? factory() : nullptr);
        });
        return made.load();
    }
    // Null until get() has made it.
    Made* ifMade() const { return made.load(); }

private:
    const char* name;
    std::once_flag once;
    // Atomic because ifMade() reads it without passing through call_once, possibly while another
    // thread is storing it.
    std::atomic<Made*> made{nullptr};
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
