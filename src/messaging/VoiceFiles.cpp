/*
 * Converts voice messages between PCM WAV and AMR-NB through the opencore codec, and measures
 * their length. Both directions work in frames of 160 samples: wavToAmr finds the samples with
 * seekData and takes them through readFrame, while amrToWav sizes each frame with amrFramePayload.
 * WAV numbers are put together byte by byte, lowest first, so the result does not depend on the
 * machine's byte order. getVoiceDuration converts first and then reads the length from the new
 * WAV's header.
 */
#include "messaging/VoiceFiles.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

#include "foundation/PathUtil.h"
#include "messaging/WaveFile.h"

namespace {

const char kAmrMagic[] = "#!AMR\n";
constexpr int kMagicLength = 6;
constexpr int kFrameSamples = 160;
constexpr int kFramesPerSecond = 8000 / kFrameSamples;

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

void put16(unsigned char* at, std::uint16_t v)
{
    at[0] = static_cast<unsigned char>(v & 0xff);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get32(const unsigned char* at)
{
    // Widened before shifting: a top byte of 0x80 or more would not fit a signed int after the
    // shift by 24.
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Moves the file to just after the first "data" from the current position
// on and its 4 length bytes; false at the end of the file.
bool seekData(FILE* f)
{
    int matched = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == "data"[matched]) {
            if (++matched == 4)
                return std::fseek(f, 4, SEEK_CUR) == 0;
        } else {
            // No other letter of "data" is a d, so after a mismatch only the current byte can
            // start a new match: in "ddata" the second d sets matched back to 1 and the rest
            // completes it.
            matched = c == 'd' ? 1 : 0;
        }
    }
    return false;
}

// One frame of mono samples from the WAV's own layout; false when a whole
// frame could not be read or the layout is not supported.
bool readFrame(FILE* f, int channels, int bits, short* out)
{
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return false;
    const size_t values = static_cast<size_t>(channels) * kFrameSamples;
    const size_t width = static_cast<size_t>(bits / 8);
    // Room for the widest layout: 160 samples of two channels at 2 bytes, 640 bytes.
    unsigned char raw[2 * kFrameSamples * 2];
    if (std::fread(raw, width, values, f) != values)
        return false;
    for (int i = 0; i < kFrameSamples; ++i) {
        if (bits == 8) {
            out[i] = static_cast<short>(raw[i * channels] << 7);
        } else if (channels == 1) {
            out[i] = static_cast<short>(get16(raw + 2 * i));
        } else {
            // Summed as int, so two loud channels cannot overflow: 30000 and 10000 give 40000,
            // then 20000.
            const int left = static_cast<short>(get16(raw + 4 * i));
            const int right = static_cast<short>(get16(raw + 4 * i + 2));
            out[i] = static_cast<short>((left + right) / 2);
        }
    }
    return true;
}

}  // namespace

int amrFramePayload(int frameType)
{
    static const int sizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    return frameType >= 0 && frameType < 16 ? sizes[frameType] : 0;
}

void writeWavHeader(FILE* file, std::uint32_t dataLength)
{
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the file's first 8 bytes, 44 - 8 = 36: one second of sound, 16000
    // bytes, gives 16036.
    put32(h + 4, 36 + dataLength);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, 8000);
    put32(h + 28, 16000);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataLength);
    std::fwrite(h, 1, sizeof h, file);
}

int wavToAmr(const char* wavPath, const char* amrPath)
{
    if (!wavPath || !amrPath)
        return 0;
    File wav(std::fopen(wavPath, "rb"));
    if (!wav)
        return 0;
    File amr(std::fopen(amrPath, "wb"));
    if (!amr)
        return 0;
    std::fwrite(kAmrMagic, 1, kMagicLength, amr.get());

    unsigned char riff[12];
    unsigned char chunk[8];
    unsigned char format[16];
    // Expects the fmt chunk right after the RIFF header. Whatever lies between its first 16 bytes
    // and the samples, a longer fmt or other chunks, is passed over by seekData.
    if (std::fread(riff, 1, sizeof riff, wav.get()) != sizeof riff ||
        std::fread(chunk, 1, sizeof chunk, wav.get()) != sizeof chunk ||
        std::fread(format, 1, sizeof format, wav.get()) != sizeof format || !seekData(wav.get()))
        return 0;
    const int channels = get16(format + 2);
    const int bits = get16(format + 14);

    // The 0 switches discontinuous transmission off, so silence is coded as full frames too;
    // amrToWav relies on one frame type throughout.
    void* encoder = Encoder_Interface_init(0);
    if (!encoder)
        return 0;
    int frames = 0;
    short samples[kFrameSamples];
    unsigned char out[64];
    while (readFrame(wav.get(), channels, bits, samples)) {
        const int bytes = Encoder_Interface_Encode(encoder, MR102, samples, out, 0);
        if (bytes > 0)
            std::fwrite(out, 1, static_cast<size_t>(bytes), amr.get());
        ++frames;
    }
    Encoder_Interface_exit(encoder);
    return frames;
}

int amrToWav(const char* amrPath, const char* wavPath)
{
    if (!amrPath || !wavPath)
        return 0;
    File amr(std::fopen(amrPath, "rb"));
    if (!amr)
        return 0;
    char magic[kMagicLength];
    if (std::fread(magic, 1, kMagicLength, amr.get()) != kMagicLength ||
        std::memcmp(magic, kAmrMagic, kMagicLength) != 0)
        return 0;
    File wav(std::fopen(wavPath, "wb"));
    if (!wav)
        return 0;
    // Placeholder that takes up the first 44 bytes; the length is known only after decoding.
    writeWavHeader(wav.get(), 0);

    void* decoder = Decoder_Interface_init();
    if (!decoder)
        return 0;
    std::uint32_t dataLength = 0;
    int header = std::fgetc(amr.get());
    const int first = header;
    // Header byte plus the largest payload, 31 bytes.
    unsigned char frame[32];
    short pcm[kFrameSamples];
    int frames = 0;
    const int maxFrames = static_cast<int>(WaveFile::kMaxSeconds) * kFramesPerSecond;
    while (header != EOF && frames++ < maxFrames) {
        // Bits 3 to 6 of the header byte hold the frame type: 0x34 gives 6, so 26 payload bytes
        // follow. A type without payload ends the decoding.
        const int payload = amrFramePayload((header >> 3) & 0x0F);
        if (payload == 0)
            break;
        frame[0] = static_cast<unsigned char>(header);
        if (std::fread(frame + 1, 1, static_cast<size_t>(payload), amr.get()) != static_cast<size_t>(payload))
            break;
        Decoder_Interface_Decode(decoder, frame, pcm, 0);
        unsigned char bytes[2 * kFrameSamples];
        for (int i = 0; i < kFrameSamples; ++i)
            put16(bytes + 2 * i, static_cast<std::uint16_t>(pcm[i]));
        std::fwrite(bytes, 1, sizeof bytes, wav.get());
        dataLength += sizeof bytes;
        // Frames of another type than the first are skipped byte by byte.
        do {
            header = std::fgetc(amr.get());
        } while (header != EOF && header != first);
    }
    Decoder_Interface_exit(decoder);
    // Closed first so that the samples are flushed before the file is opened again; r+b then
    // overwrites the header alone, where wb would empty the file.
    wav.reset();

    File update(std::fopen(wavPath, "r+b"));
    if (!update)
        return 0;
    writeWavHeader(update.get(), dataLength);
    return 1;
}

std::string voiceWavPathOf(const std::string& amrPath)
{
    const size_t slash = amrPath.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".wav";
    // The folder is split off first so that a dot in it is not taken for the extension: /a.b/voice
    // gives /a.b/voice.wav.
    const std::string folder = amrPath.substr(0, slash + 1);
    const std::string name = amrPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return folder + (dot == std::string::npos ? std::string() : name.substr(0, dot)) + ".wav";
}

int getVoiceDuration(const std::string& amrPath)
{
    if (amrPath.empty())
        return 0;
    const std::string wavPath = voiceWavPathOf(amrPath);
    // Removes an earlier WAV, so that after a failed conversion the old file's length is not
    // reported.
    deleteFile(wavPath);
    amrToWav(amrPath.c_str(), wavPath.c_str());
    File wav(std::fopen(wavPath.c_str(), "rb"));
    if (!wav)
        return -1;
    unsigned char h[44];
    if (std::fread(h, 1, sizeof h, wav.get()) != sizeof h || std::memcmp(h + 8, "WAVE", 4) != 0)
        return -1;
    const std::uint32_t byteRate = get32(h + 28);
    if (byteRate == 0)
        return -1;
    // Integer division drops the rest: 125 frames make 40000 bytes, and 40000 / 16000 gives 2.
    return static_cast<int>(get32(h + 40) / byteRate);
}
