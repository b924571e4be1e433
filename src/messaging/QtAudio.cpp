#include "messaging/QtAudio.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QIODevice>
#include <QSound>
#include <QString>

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

class QtSoundOutput : public SoundOutput {
public:
    bool Play(const std::string& wavPath) override
    {
        sound = std::make_unique<QSound>(QString::fromStdString(wavPath));
        sound->play();
        return true;
    }
    void Stop() override
    {
        if (sound)
            sound->stop();
    }

private:
    std::unique_ptr<QSound> sound;
};

}  // namespace

std::unique_ptr<CaptureSource> makeQtCaptureSource()
{
    return std::make_unique<QtCaptureSource>();
}

std::unique_ptr<SoundOutput> makeQtSoundOutput()
{
    return std::make_unique<QtSoundOutput>();
}
