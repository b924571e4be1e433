#pragma once

#include <cstdint>
#include <string>

// The "fmt " fields of a WAV file (the first 18 bytes of the chunk).
struct WaveFormat {
    std::uint16_t formatTag = 0;  // 1 integer PCM, 3 floating point
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;  // 0 when the chunk has only 16 bytes
};

// A WAV file as the sound player takes it: a "RIFF" file of form "WAVE"
// whose "fmt " chunk comes before its "data" chunk; other chunks are
// skipped. The file is outside input, so every length is checked against
// the file before anything is read.
class WaveFile {
public:
    // The largest sample data a sound buffer takes (256 MiB - 1).
    static constexpr std::uint32_t kMaxDataLength = 0x0FFFFFFF;
    // The longest sound played: the longest voice message the windows record.
    static constexpr std::uint32_t kMaxSeconds = 60;

    // False, leaving the object empty, for a file that cannot be opened,
    // is not RIFF/WAVE, lacks either chunk, has a "fmt " chunk shorter than
    // 16 bytes or without channels, rate or block size, or a "data" chunk
    // that is empty, runs past the file, exceeds kMaxDataLength or lasts
    // longer than kMaxSeconds at the file's rate and block size.
    bool Read(const std::string& path);

    const WaveFormat& Format() const { return format; }
    const std::string& Samples() const { return samples; }
    std::uint32_t DataLength() const { return static_cast<std::uint32_t>(samples.size()); }

private:
    WaveFormat format;
    std::string samples;
};
