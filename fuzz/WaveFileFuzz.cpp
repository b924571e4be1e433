// A WAV file as the sound player reads it, from a file of the input's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "messaging/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/dev/shm/lumo-fuzz-wave-" + std::to_string(getpid()) + ".wav";
    // Every run of the tests replays the seeds: leave nothing in /dev/shm.
    [[maybe_unused]] static const int removed = std::atexit([] { unlink(path.c_str()); });
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    WaveFile wave;
    if (wave.Read(path)) {
        const WaveFormat& format = wave.Format();
        const std::uint64_t longest = std::uint64_t(WaveFile::kMaxSeconds) * format.samplesPerSec * format.blockAlign;
        if (wave.DataLength() == 0 || wave.DataLength() > size || wave.DataLength() > longest)
            std::abort();
    }
    return 0;
}
