#include "messaging/QtAudio.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioOutput>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QSound>
#include <QSoundEffect>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

// Hands what the audio input writes to the recorder's sink.
class SinkDevice : public QIODevice {
public:
    explicit SinkDevice(CaptureSource::Sink sinkFn) : sink(std::move(sinkFn)) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        if (length > 0)
            sink(data, static_cast<size_t>(length));
        return length;
    }

private:
    CaptureSource::Sink sink;
};

class QtCaptureSource : public CaptureSource {
public:
    int DeviceCount() override { return QAudioDeviceInfo::availableDevices(QAudio::AudioInput).size(); }

    bool Open(int channels, int sampleRate, int bitsPerSample, Sink sink) override
    {
        QAudioFormat format;
        format.setCodec("audio/pcm");
        format.setChannelCount(channels);
        format.setSampleRate(sampleRate);
        format.setSampleSize(bitsPerSample);
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setSampleType(bitsPerSample == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
        if (device.isNull() || !device.isFormatSupported(format))
            return false;
        input = std::make_unique<QAudioInput>(device, format);
        target = std::make_unique<SinkDevice>(std::move(sink));
        return target->open(QIODevice::WriteOnly);
    }

    bool Start() override
    {
        input->start(target.get());
        return input->error() == QAudio::NoError;
    }

    void Close() override
    {
        if (input)
            input->stop();
        if (target)
            target->close();
    }

private:
    std::unique_ptr<QAudioInput> input;
    std::unique_ptr<SinkDevice> target;
};

// Plays WAV files. With `keep` one player serves for as long as the file is
// the same (a child of the application, so that it can be found there);
// without it every file played gets a new player. Either ends with this
// object, which its owner ends while the application runs.
class QtSoundOutput : public SoundOutput {
public:
    explicit QtSoundOutput(bool keep) : keep(keep) {}
    ~QtSoundOutput() override { end(); }

    bool Play(const std::string& wavPath) override
    {
        const QString file = QString::fromStdString(wavPath);
        if (!sound || !keep || sound->fileName() != file) {
            delete sound.data();
            sound = new QSound(file, keep ? QCoreApplication::instance() : nullptr);
            made.start();
        }
        sound->play();
        return true;
    }
    void Stop() override
    {
        if (sound)
            sound->stop();
    }

private:
    // Qt Multimedia loads a sound's sample on a thread of its own, from the
    // moment the sound is made, and its cache, a global of the library,
    // deadlocks at the program's exit when a load is still under way. So a
    // sound made just now waits for its load (taking only its own events)
    // before it goes. Without a sound server the sound never reports the
    // load, so the wait ends a while after the sound was made.
    void end()
    {
        if (!sound)
            return;
        if (QSoundEffect* effect = sound->findChild<QSoundEffect*>()) {
            while (effect->status() == QSoundEffect::Loading && made.elapsed() < kLoadWaitMs) {
                QCoreApplication::sendPostedEvents(effect);
                for (QObject* part : effect->findChildren<QObject*>())
                    QCoreApplication::sendPostedEvents(part);
                QThread::msleep(2);
            }
        }
        delete sound.data();
    }

    static constexpr qint64 kLoadWaitMs = 2000;
    const bool keep;
    QPointer<QSound> sound;
    QElapsedTimer made;
};

// A sound played from memory. Its position follows the output's played
// time, refreshed every 100 ms, so the player's timer thread may read it.
class QtSoundBuffer : public SoundBuffer {
public:
    QtSoundBuffer(const QAudioDeviceInfo& device, const QAudioFormat& qtFormat, const WaveFormat& format,
                  const std::string& samples, std::function<void()> onStop)
        : bytes(samples.data(), static_cast<int>(samples.size())),
          audioFormat(qtFormat),
          blockAlign(format.blockAlign),
          stopped(std::move(onStop)),
          output(device, qtFormat)
    {
        data.setBuffer(&bytes);
        output.setNotifyInterval(100);
        QObject::connect(&output, &QAudioOutput::notify, [this] { Track(); });
        QObject::connect(&output, &QAudioOutput::stateChanged, [this](QAudio::State state) {
            if (state == QAudio::IdleState) {  // every sample played
                Track();
                output.stop();
            } else if (state == QAudio::StoppedState) {
                TellStopped();
            }
        });
    }

    ~QtSoundBuffer() override
    {
        output.disconnect();
        output.stop();
        TellStopped();
    }

    void SetPosition(std::uint32_t bytesIn) override
    {
        start = std::min<std::uint32_t>(bytesIn - bytesIn % blockAlign, static_cast<std::uint32_t>(bytes.size()));
        position = start;
    }

    bool Play() override
    {
        if (!data.open(QIODevice::ReadOnly) || !data.seek(start))
            return false;
        output.start(&data);
        return output.error() == QAudio::NoError;
    }

    std::uint32_t Position() override { return position; }

    void Stop() override { output.stop(); }

private:
    void Track()
    {
        const qint64 played = start + audioFormat.bytesForDuration(output.processedUSecs());
        position = static_cast<std::uint32_t>(std::min<qint64>(played - played % blockAlign, bytes.size()));
    }

    void TellStopped()
    {
        if (stopped) {
            auto tell = std::move(stopped);
            stopped = nullptr;
            tell();
        }
    }

    QByteArray bytes;
    QBuffer data;
    QAudioFormat audioFormat;
    std::uint32_t blockAlign;
    std::uint32_t start = 0;
    std::atomic<std::uint32_t> position{0};
    std::function<void()> stopped;
    QAudioOutput output;
};

class QtSoundDevice : public SoundDevice {
public:
    std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, const std::string& samples,
                                              std::function<void()> onStop) override
    {
        QAudioFormat qtFormat;
        qtFormat.setCodec("audio/pcm");
        qtFormat.setByteOrder(QAudioFormat::LittleEndian);
        qtFormat.setChannelCount(format.channels);
        qtFormat.setSampleRate(static_cast<int>(format.samplesPerSec));
        qtFormat.setSampleSize(format.bitsPerSample);
        if (format.formatTag == 1)
            qtFormat.setSampleType(format.bitsPerSample == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
        else if (format.formatTag == 3 && format.bitsPerSample == 32)
            qtFormat.setSampleType(QAudioFormat::Float);
        else
            return nullptr;
        if (qtFormat.bytesPerFrame() != format.blockAlign)
            return nullptr;
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
        if (device.isNull() || !device.isFormatSupported(qtFormat))
            return nullptr;
        return std::make_unique<QtSoundBuffer>(device, qtFormat, format, samples, std::move(onStop));
    }
};

}  // namespace

#define LUMO_QT_AUDIO_EXPORT extern "C" __attribute__((visibility("default")))

LUMO_QT_AUDIO_EXPORT CaptureSource* lumoQtCaptureSource()
{
    return new QtCaptureSource;
}

LUMO_QT_AUDIO_EXPORT SoundOutput* lumoQtSoundOutput()
{
    return new QtSoundOutput(false);
}

LUMO_QT_AUDIO_EXPORT SoundOutput* lumoQtNoticeSound()
{
    return new QtSoundOutput(true);
}

LUMO_QT_AUDIO_EXPORT SoundDevice* lumoQtSoundDevice()
{
    return new QtSoundDevice;
}
