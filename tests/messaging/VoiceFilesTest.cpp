#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/PathUtil.h"
#include "messaging/VoiceFiles.h"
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

std::uint32_t le32(const std::string& bytes, size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint8_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
}

void put16(std::string& out, int v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A PCM WAV of `frames` sample frames, each channel's value from value().
template <class Value>
std::string makeWav(int channels, int bits, int frames, Value value, bool withList = false)
{
    std::string data;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const int v = value(i, c);
            if (bits == 8)
                data += static_cast<char>(v & 0xff);
            else
                put16(data, v);
        }
    }
    std::string wav = "RIFF";
    put32(wav, 0);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, channels);
    put32(wav, 8000);
    put32(wav, 8000u * channels * bits / 8);
    put16(wav, channels * bits / 8);
    put16(wav, bits);
    if (withList) {
        // A chunk the reader skips on its way to the samples.
        wav += "LIST";
        put32(wav, 4);
        wav += "INFO";
    }
    wav += "data";
    put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    return writeFileBytes(path, bytes.data(), bytes.size());
}

double tone(int i)
{
    return 8000.0 * std::sin(i * 2 * 3.14159265 * 440 / 8000);
}

}  // namespace

TEST(VoiceFiles, MonoRecordingRoundTripHasTheExpectedSizes)
{
    TempDir dir;
    const std::string wav = dir.file("a.wav");
    ASSERT_TRUE(writeFile(wav, makeWav(1, 16, 1000, [](int i, int) { return static_cast<int>(tone(i)); })));

    // 1000 samples: six whole frames of 160, the last 40 samples dropped.
    EXPECT_EQ(wavToAmr(wav.c_str(), dir.file("a.amr").c_str()), 6);
    const std::string amr = readAll(dir.file("a.amr"));
    ASSERT_EQ(amr.size(), 168u);
    EXPECT_EQ(amr.substr(0, 6), "#!AMR\n");
    for (int frame = 0; frame < 6; ++frame)
        EXPECT_EQ((static_cast<std::uint8_t>(amr[6 + 27 * frame]) >> 3) & 0x0F, 6) << "every frame is MR102";

    ASSERT_EQ(amrToWav(dir.file("a.amr").c_str(), dir.file("back.wav").c_str()), 1);
    const std::string back = readAll(dir.file("back.wav"));
    ASSERT_EQ(back.size(), 1964u);
    EXPECT_EQ(back.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(back, 4), 1956u);
    EXPECT_EQ(back.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(back, 24), 8000u);
    EXPECT_EQ(le32(back, 28), 16000u);
    EXPECT_EQ(back.substr(36, 4), "data");
    EXPECT_EQ(le32(back, 40), 1920u);

    // 1920 bytes at 16000 a second: under one second. The WAV is made
    // beside the AMR file.
    EXPECT_EQ(getVoiceDuration(dir.file("a.amr")), 0);
    EXPECT_TRUE(fileExists(dir.file("a.wav")));
    EXPECT_EQ(getVoiceDuration(""), 0);
}

TEST(VoiceFiles, SampleLayoutsBecomeMonoSixteenBit)
{
    struct Row {
        const char* name;
        int channels;
        int bits;
        bool withList;
    };
    const Row rows[] = {
        {"mono 16", 1, 16, false},
        {"stereo 16", 2, 16, false},
        {"mono 8", 1, 8, false},
        {"stereo 8", 2, 8, false},
        {"mono 16 with another chunk first", 1, 16, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const int bits = row.bits;
        // A 440 Hz tone, the same in both channels (8-bit samples are unsigned).
        const std::string wav = makeWav(
            row.channels, bits, 1600,
            [bits](int i, int) {
                const double v = tone(i);
                return bits == 8 ? static_cast<int>(128 + v / 256) : static_cast<int>(v);
            },
            row.withList);
        ASSERT_TRUE(writeFile(dir.file("in.wav"), wav));
        EXPECT_EQ(wavToAmr(dir.file("in.wav").c_str(), dir.file("out.amr").c_str()), 10);
        EXPECT_EQ(readAll(dir.file("out.amr")).size(), 6u + 10 * 27);
    }

    // Both channels at 20000 average to 20000: the decoded mono signal is
    // loud, as a channel at 20000 alone would be.
    TempDir dir;
    ASSERT_TRUE(
        writeFile(dir.file("s.wav"), makeWav(2, 16, 3200, [](int i, int) { return (i / 20) % 2 ? 20000 : -20000; })));
    ASSERT_EQ(wavToAmr(dir.file("s.wav").c_str(), dir.file("s.amr").c_str()), 20);
    ASSERT_EQ(amrToWav(dir.file("s.amr").c_str(), dir.file("s2.wav").c_str()), 1);
    const std::string pcm = readAll(dir.file("s2.wav")).substr(44);
    int loudest = 0;
    for (size_t at = 0; at + 1 < pcm.size(); at += 2) {
        const int v = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[at]) |
                                                (static_cast<std::uint8_t>(pcm[at + 1]) << 8));
        loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_GT(loudest, 12000);
}

TEST(VoiceFiles, UnsupportedOrBrokenInputsGiveZero)
{
    TempDir dir;
    // A layout the converter does not read: the magic only, no frames.
    std::string odd = makeWav(1, 16, 400, [](int, int) { return 0; });
    odd[34] = 24;  // bits per sample
    ASSERT_TRUE(writeFile(dir.file("odd.wav"), odd));
    EXPECT_EQ(wavToAmr(dir.file("odd.wav").c_str(), dir.file("odd.amr").c_str()), 0);
    EXPECT_EQ(readAll(dir.file("odd.amr")), "#!AMR\n");

    // No "data" anywhere: the scan ends at the end of the file.
    ASSERT_TRUE(writeFile(dir.file("nodata.wav"), std::string("RIFF\0\0\0\0WAVEfmt ", 16) + std::string(40, 'x')));
    EXPECT_EQ(wavToAmr(dir.file("nodata.wav").c_str(), dir.file("nodata.amr").c_str()), 0);

    EXPECT_EQ(wavToAmr(dir.file("missing.wav").c_str(), dir.file("m.amr").c_str()), 0);
    EXPECT_FALSE(fileExists(dir.file("m.amr")));

    // Without the magic: 0 and no WAV file at all.
    ASSERT_TRUE(writeFile(dir.file("plain.amr"), "#!AMX\n" + std::string(27, '\x34')));
    EXPECT_EQ(amrToWav(dir.file("plain.amr").c_str(), dir.file("plain.wav").c_str()), 0);
    EXPECT_FALSE(fileExists(dir.file("plain.wav")));
    EXPECT_EQ(amrToWav(dir.file("absent.amr").c_str(), dir.file("absent.wav").c_str()), 0);
    EXPECT_FALSE(fileExists(dir.file("absent.wav")));

    // The WAV cannot be created: 0.
    ASSERT_TRUE(writeFile(dir.file("ok.amr"), "#!AMR\n" + std::string(1, '\x34') + std::string(26, '\0')));
    EXPECT_EQ(amrToWav(dir.file("ok.amr").c_str(), dir.file("no/such/folder/x.wav").c_str()), 0);

    // A truncated last frame ends the decoding; what came before is kept.
    ASSERT_TRUE(writeFile(dir.file("t.amr"), "#!AMR\n" + std::string(1, '\x34') + std::string(26, '\0') +
                                                 std::string(1, '\x34') + std::string(10, '\0')));
    ASSERT_EQ(amrToWav(dir.file("t.amr").c_str(), dir.file("t.wav").c_str()), 1);
    EXPECT_EQ(readAll(dir.file("t.wav")).size(), 44u + 320);

    // A frame type without payload (15: no data) ends it at once.
    ASSERT_TRUE(writeFile(dir.file("e.amr"), "#!AMR\n" + std::string(1, '\x7c') + std::string(26, '\0')));
    ASSERT_EQ(amrToWav(dir.file("e.amr").c_str(), dir.file("e.wav").c_str()), 1);
    EXPECT_EQ(readAll(dir.file("e.wav")).size(), 44u);
}

// A received voice is whatever its sender made: 4 MiB of 6-byte silence
// frames would decode to 224 MB. Decoding stops at the longest voice the
// windows record (60 s, 960,000 bytes of samples).
TEST(VoiceFiles, DecodingStopsAtTheLongestVoice)
{
    TempDir dir;
    const std::string sid = std::string(1, static_cast<char>(8 << 3 | 4)) + std::string(5, '\0');
    std::string amr = "#!AMR\n";
    while (amr.size() + sid.size() <= 4u * 1024 * 1024)
        amr += sid;
    ASSERT_TRUE(writeFile(dir.file("sid.amr"), amr));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(amrToWav(dir.file("sid.amr").c_str(), dir.file("sid.wav").c_str()), 1);
    getrusage(RUSAGE_SELF, &after);
    const double ms = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000.0 +
                      (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000.0 +
                      (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000.0 +
                      (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000.0;
    const std::string wav = readAll(dir.file("sid.wav"));
    std::fprintf(stderr, "4 MiB of SID frames: %zu bytes of WAV, %.0f ms CPU\n", wav.size(), ms);
    EXPECT_EQ(wav.size(), 44u + 60 * 8000 * 2);
    EXPECT_EQ(le32(wav, 40), 60u * 8000 * 2);
    EXPECT_EQ(getVoiceDuration(dir.file("sid.amr")), 60);
}

TEST(VoiceFiles, WavPathBesideTheVoiceFile)
{
    EXPECT_EQ(voiceWavPathOf("/v/abc.amr"), "/v/abc.wav");
    EXPECT_EQ(voiceWavPathOf("/v.d/abc"), "/v.d/.wav");
    EXPECT_EQ(voiceWavPathOf("abc.amr"), ".wav");
    EXPECT_EQ(amrFramePayload(6), 26);
    EXPECT_EQ(amrFramePayload(8), 5);
    EXPECT_EQ(amrFramePayload(15), 0);
}
