/*
 * Drives the voice recorders and voice playback without any audio hardware. FakeSource stands in
 * for the microphone and keeps its state in a FakeCapture owned by the test, which can then set
 * failures beforehand and push samples through the saved sink. A recording goes from StartRecord
 * through the sink to StopRecord, which writes the WAV file. RecordingOutput stands in for the
 * speaker and logs each call, so the playback test can compare the whole sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/PathUtil.h"
#include "messaging/VoiceFiles.h"
#include "messaging/VoicePlayback.h"
#include "messaging/VoiceRecorders.h"
#include "support/TempDir.h"

using lumo::testing::TempDir;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a little-endian number of up to four bytes. Each byte goes through uint8_t first, since a
// negative char would otherwise spread its sign bits over the higher bytes.
std::uint32_t le(const std::string& b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}

// A microphone that says what it is told to and records how it was opened.
struct FakeCapture {
    // Zero devices makes StartRecord return -4, before opening matters.
    int devices = 1;
    bool opens = true;
    bool starts = true;
    int channels = 0, rate = 0, bits = 0;
    // Kept from Open so that the test can deliver samples itself, at a moment it chooses.
    CaptureSource::Sink sink;
    bool closed = false;
};

// Holds only a reference, because the recorder owns the source while the test still has to read
// the state. The FakeCapture must therefore outlive every recorder made with it.
class FakeSource : public CaptureSource {
public:
    explicit FakeSource(FakeCapture& state) : s(state) {}
    int DeviceCount() override { return s.devices; }
    bool Open(int channels, int rate, int bits, Sink sink) override
    {
        s.channels = channels;
        s.rate = rate;
        s.bits = bits;
        s.sink = std::move(sink);
        return s.opens;
    }
    bool Start() override { return s.starts; }
    void Close() override { s.closed = true; }

private:
    FakeCapture& s;
};

}  // namespace

TEST(VoiceRecorders, RecordingWritesTheCapturedSamplesAsWav)
{
    TempDir dir;
    FakeCapture capture;
    // The folder is returned with its trailing slash, since the expected path is folder, name and
    // ".wav" joined together.
    VoiceRecorders recorders([&] { return std::make_unique<FakeSource>(capture); }, [&] { return dir.path() + "/"; });
    std::string name, path;
    ASSERT_EQ(recorders.StartRecord(&name, &path), 0);
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(path, dir.path() + "/" + name + ".wav");
    EXPECT_EQ(capture.channels, 1);
    EXPECT_EQ(capture.rate, 8000);
    EXPECT_EQ(capture.bits, 16);

    // 3200 bytes are 1600 samples of 16 bits, which is exactly ten AMR frames of 160. They arrive
    // in two blocks of unequal size, so the file must hold both.
    const std::string samples(3200, '\x11');
    capture.sink(samples.data(), 1200);
    capture.sink(samples.data() + 1200, 2000);
    EXPECT_FALSE(fileExists(path)) << "written when the recording stops";
    EXPECT_EQ(recorders.StopRecord(name), 0);
    EXPECT_TRUE(capture.closed);
    const std::string wav = readAll(path);
    ASSERT_EQ(wav.size(), 44u + 3200);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte start: the 44-byte header less 8 is 36, plus the
    // samples.
    EXPECT_EQ(le(wav, 4, 4), 36u + 3200);
    EXPECT_EQ(le(wav, 22, 2), 1u);
    EXPECT_EQ(le(wav, 24, 4), 8000u);
    // 8000 samples a second, one channel, 2 bytes each, make 16000 bytes a second.
    EXPECT_EQ(le(wav, 28, 4), 16000u);
    EXPECT_EQ(le(wav, 40, 4), 3200u);
    // The recording makes a voice message: the whole frames of 160 samples.
    EXPECT_EQ(wavToAmr(path.c_str(), dir.file("v.amr").c_str()), 10);

    // Late samples after the stop are dropped; the entry stays until cleared.
    capture.sink(samples.data(), 10);
    EXPECT_TRUE(recorders.HasRecorder(name));
    EXPECT_EQ(recorders.StopRecord("unknown"), -1);
    recorders.ClearRecorders();
    EXPECT_EQ(recorders.Count(), 0u);
    EXPECT_EQ(recorders.StopRecord(name), -1);
}

TEST(VoiceRecorders, StartFailuresAndEmptyRecordings)
{
    TempDir dir;
    FakeCapture capture;
    VoiceRecorders recorders([&] { return std::make_unique<FakeSource>(capture); }, [&] { return dir.path() + "/"; });
    std::string name, path;
    capture.devices = 0;
    EXPECT_EQ(recorders.StartRecord(&name, &path), -4);
    capture.devices = 1;
    capture.opens = false;
    EXPECT_EQ(recorders.StartRecord(&name, &path), -1);
    capture.opens = true;
    capture.starts = false;
    EXPECT_EQ(recorders.StartRecord(&name, &path), -1);
    // No failed start may leave an entry behind.
    EXPECT_EQ(recorders.Count(), 0u);

    struct Row {
        int channels, rate, bits, code;
    };
    // The first three rows each break one setting and expect that setting's own code: channels -1,
    // rate -2, bits -3. The last is valid though it differs from the recorders' default format.
    for (const Row& row : {Row{3, 8000, 16, -1}, Row{1, 44100, 16, -2}, Row{1, 8000, 24, -3}, Row{2, 16000, 8, 0}}) {
        VoiceRecorder recorder(std::make_unique<FakeSource>(capture));
        // Still false from the failed start above, which would spoil the valid row.
        capture.starts = true;
        recorder.channels = static_cast<std::uint16_t>(row.channels);
        recorder.sampleRate = static_cast<std::uint32_t>(row.rate);
        recorder.bitsPerSample = static_cast<std::uint16_t>(row.bits);
        recorder.wavPath = dir.file("empty.wav");
        EXPECT_EQ(recorder.Start(), row.code) << row.channels << " " << row.rate << " " << row.bits;
        if (row.code == 0) {
            recorder.Stop();
            EXPECT_FALSE(fileExists(dir.file("empty.wav"))) << "no samples, no file";
        }
    }
}

namespace {

// The log belongs to the test, because VoicePlayback takes ownership of the output. Play reports
// success without looking at the file.
class RecordingOutput : public SoundOutput {
public:
    explicit RecordingOutput(std::vector<std::string>& calls) : calls(calls) {}
    bool Play(const std::string& wavPath) override
    {
        calls.push_back("play " + wavPath);
        return true;
    }
    void Stop() override { calls.push_back("stop"); }

private:
    std::vector<std::string>& calls;
};

}  // namespace

TEST(VoiceRecorders, PlaybackConvertsBesideTheVoiceFile)
{
    TempDir dir;
    std::vector<std::string> calls;
    VoicePlayback playback(std::make_unique<RecordingOutput>(calls));
    // One whole frame, a header byte and 26 bytes of payload, decodes to 160 samples or 320 bytes
    // after the 44-byte WAV header.
    const std::string amr = "#!AMR\n" + std::string(1, '\x34') + std::string(26, '\0');
    ASSERT_TRUE(writeFileBytes(dir.file("v.amr"), amr.data(), amr.size()));
    ASSERT_TRUE(writeFileBytes(dir.file("v.wav"), "stale", 5));
    EXPECT_TRUE(playback.PlayVoice(dir.file("v.amr")));
    EXPECT_EQ(readAll(dir.file("v.wav")).size(), 44u + 320) << "the stale WAV was replaced";
    EXPECT_TRUE(playback.StopVoice(dir.file("v.amr")));
    EXPECT_FALSE(playback.PlayVoice(""));
    EXPECT_FALSE(playback.StopVoice(""));
    EXPECT_FALSE(playback.PlayVoice(dir.file("missing.amr")));
    // The empty paths and the missing file must not reach the output, so just the one good play
    // and stop are logged.
    EXPECT_EQ(calls, (std::vector<std::string>{"play " + dir.file("v.wav"), "stop"}));
}
