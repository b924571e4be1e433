/*
 * Parses a WAV file into its format fields and raw sample bytes. Read checks the 12-byte RIFF
 * header, then walks the chunks with findChunk, first for "fmt " and from its end on for "data",
 * so the order of those two matters. Offsets are 64-bit, so adding a 32-bit chunk size cannot
 * wrap. The members are cleared at the start and filled only after the last read has succeeded,
 * which is why a failure leaves them empty.
 */
#include "messaging/WaveFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// Builds a little-endian number from up to 4 bytes: 40 1F 00 00 gives 0x1F40, or 8000. The
// unsigned char cast keeps a byte of 0x80 or more from spreading its sign over the higher bits.
std::uint32_t le(const char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

struct Chunk {
    char id[4];
    std::uint64_t body = 0;  // offset of the chunk's content
    std::uint32_t size = 0;
};

// The next chunk header at `at` whose content lies wholly before `end`.
bool readChunk(std::ifstream& in, std::uint64_t at, std::uint64_t end, Chunk& out)
{
    if (at + 8 > end)
        return false;
    char header[8];
    if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(header, 8))
        return false;
    std::memcpy(out.id, header, 4);
    out.size = le(header + 4, 4);
    out.body = at + 8;
    return out.body + out.size <= end;
}

// The first chunk named `id` from `at` on; a chunk that runs past the end
// stops the search.
bool findChunk(std::ifstream& in, std::uint64_t at, std::uint64_t end, const char* id, Chunk& out)
{
    while (readChunk(in, at, end, out)) {
        if (std::memcmp(out.id, id, 4) == 0)
            return true;
        // The pad byte after an odd-sized chunk is not counted in its size: content at 20 with
        // size 5 puts the next header at 26. Each step moves at least 8 bytes, so empty chunks
        // cannot stall the loop.
        at = out.body + out.size + (out.size & 1);  // chunks are word aligned
    }
    return false;
}

}  // namespace

bool WaveFile::Read(const std::string& path)
{
    format = WaveFormat();
    samples.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff fileSize = in.tellg();
    char riff[12];
    if (fileSize < 12 || !in.seekg(0) || !in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF length may claim more than the file holds; the file decides.
    const std::uint64_t end = std::min<std::uint64_t>(8 + std::uint64_t(le(riff + 4, 4)), std::uint64_t(fileSize));

    Chunk fmt;
    if (!findChunk(in, 12, end, "fmt ", fmt) || fmt.size < 16)
        return false;
    char fields[18] = {0};
    // A 16-byte chunk leaves the last two bytes zero; of a longer one only the first 18 are read.
    const std::uint32_t fieldBytes = std::min<std::uint32_t>(fmt.size, 18);
    if (!in.seekg(static_cast<std::streamoff>(fmt.body)) || !in.read(fields, fieldBytes))
        return false;
    WaveFormat read;
    read.formatTag = static_cast<std::uint16_t>(le(fields, 2));
    read.channels = static_cast<std::uint16_t>(le(fields + 2, 2));
    read.samplesPerSec = le(fields + 4, 4);
    read.avgBytesPerSec = le(fields + 8, 4);
    read.blockAlign = static_cast<std::uint16_t>(le(fields + 12, 2));
    read.bitsPerSample = static_cast<std::uint16_t>(le(fields + 14, 2));
    read.extraSize = fieldBytes == 18 ? static_cast<std::uint16_t>(le(fields + 16, 2)) : 0;
    if (read.channels == 0 || read.samplesPerSec == 0 || read.blockAlign == 0)
        return false;

    Chunk data;
    // At 8000 Hz with 2-byte blocks this is 960000 bytes. The limits are tested before the buffer
    // for the samples is allocated.
    const std::uint64_t longest = std::uint64_t(kMaxSeconds) * read.samplesPerSec * read.blockAlign;
    if (!findChunk(in, fmt.body + fmt.size + (fmt.size & 1), end, "data", data) || data.size == 0 ||
        data.size > kMaxDataLength || data.size > longest)
        return false;
    std::string bytes(data.size, '\0');
    if (!in.seekg(static_cast<std::streamoff>(data.body)) || !in.read(&bytes[0], data.size))
        return false;
    format = read;
    samples = std::move(bytes);
    return true;
}
