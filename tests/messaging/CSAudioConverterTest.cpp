/*
 * Runs the audio converter on a generated WAV file and inspects the two files it leaves, raw PCM
 * and a WAV at 8 kHz mono. The input is built byte by byte, so the tests need no sample files, and
 * everything is written to a temporary folder. A second test covers paths and contents that must
 * be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/PathUtil.h"
#include "messaging/CSAudioConverter.h"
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

// Appends the low bytes of the value, lowest first, as WAV headers and samples need.
void put(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Each byte goes through an unsigned type first; a signed char of 0x80 or more would otherwise
// spread its sign over the higher bits.
std::uint32_t get(const std::string& in, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    return v;
}

// Half a second of a 440 Hz tone, 16 kHz stereo 16-bit.
std::string stereoTone()
{
    std::string data;
    for (int i = 0; i < 8000; ++i) {
        const int v = static_cast<int>(10000 * std::sin(i * 2 * 3.14159265 * 440 / 16000));
        // The cast keeps the low 16 bits, the two's complement form of a negative sample. Left and
        // right are equal, so mixing down to mono keeps the tone.
        put(data, static_cast<std::uint16_t>(v), 2);
        put(data, static_cast<std::uint16_t>(v), 2);
    }
    std::string wav = "RIFF";
    // The RIFF length counts what follows it: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // header make 36. With 8000 frames of 4 bytes the data is 32000 bytes, so 32036 is written.
    put(wav, 36 + data.size(), 4);
    wav += "WAVEfmt ";
    put(wav, 16, 4);
    put(wav, 1, 2);
    put(wav, 2, 2);
    put(wav, 16000, 4);
    put(wav, 64000, 4);
    put(wav, 4, 2);
    put(wav, 16, 2);
    wav += "data";
    put(wav, data.size(), 4);
    return wav + data;
}

}  // namespace

TEST(CSAudioConverter, AnyAudioBecomesEightKilohertzMono)
{
    TempDir dir;
    const std::string tone = stereoTone();
    ASSERT_TRUE(writeFileBytes(dir.file("in.wav"), tone.data(), tone.size()));
    CSAudioConverter converter;
    ASSERT_TRUE(converter.Convert(dir.file("in.wav"), dir.file("out.wav")));
    EXPECT_EQ(converter.PcmPath(), dir.file("out.pcm"));

    // Half a second at 8000 Hz: about 4000 samples of two bytes.
    const std::string pcm = readAll(dir.file("out.pcm"));
    // The upper limit is 4000 samples times two bytes; the lower one leaves resampling room to
    // lose a few samples at the edges.
    EXPECT_GT(pcm.size(), 7600u);
    EXPECT_LE(pcm.size(), 8000u);
    const std::string out = readAll(dir.file("out.wav"));
    ASSERT_GT(out.size(), 44u);
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    EXPECT_EQ(get(out, 22, 2), 1u) << "mono";
    EXPECT_EQ(get(out, 24, 4), 8000u);
    EXPECT_EQ(get(out, 34, 2), 16u);
    // Whole encoder frames of 2048 samples only.
    const size_t data = out.find("data");
    ASSERT_NE(data, std::string::npos);
    // Of about 4000 samples only one full frame of 2048 fits, which is 4096 bytes; the remainder
    // is dropped. The 8 skips the chunk's name and length.
    EXPECT_EQ(out.size() - data - 8, 4096u) << out.size();
}

TEST(CSAudioConverter, RefusesWhatItCannotRead)
{
    TempDir dir;
    CSAudioConverter converter;
    EXPECT_FALSE(converter.Convert(dir.file("in.wav"), "out.wav")) << "no folder in the output";
    EXPECT_FALSE(converter.Convert(dir.file("in.wav"), dir.file("out"))) << "no extension";
    EXPECT_FALSE(converter.Convert(dir.file("missing.wav"), dir.file("out.wav")));
    // 16 is the length of the text without its terminator.
    ASSERT_TRUE(writeFileBytes(dir.file("noise.bin"), "not audio at all", 16));
    EXPECT_FALSE(converter.Convert(dir.file("noise.bin"), dir.file("x.wav")));
}
