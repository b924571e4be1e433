#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// AMR-NB storage files (RFC 4867 section 5, one channel) and 44-byte-header
// PCM WAV files for voice messages. Files written here use mode MR102 only:
// 27-byte frames of 160 samples (20 ms at 8000 Hz).

// Converts a PCM WAV file (8 or 16 bits, one or two channels) into an AMR
// file: the number of frames written; 0 when a file cannot be opened or
// nothing could be converted. A partial last frame is dropped.
int wavToAmr(const char* wavPath, const char* amrPath);

// Converts an AMR file back into an 8000 Hz mono 16-bit WAV file: 1 on
// completion; 0, writing nothing, when the input cannot be opened or lacks
// the magic, and 0 when the WAV cannot be created. Every frame must have
// the first frame's type; decoding stops at the end of the file or after
// the longest voice message (WaveFile::kMaxSeconds), whichever comes first:
// a received file is the sender's to make, and 6-byte silence frames would
// otherwise grow 4 MiB into 224 MB.
int amrToWav(const char* amrPath, const char* wavPath);

// The 44-byte header of an 8000 Hz mono 16-bit WAV with that data length,
// at the file's current position.
void writeWavHeader(FILE* file, std::uint32_t dataLength);

// Payload bytes of an AMR frame of the given type (0..15).
int amrFramePayload(int frameType);

// "<folder>/<name>.wav" beside "<folder>/<name>.<ext>": the WAV that playing
// or measuring a voice message leaves.
std::string voiceWavPathOf(const std::string& amrPath);

// Whole seconds of a voice message: its AMR file converted beside it and
// measured; 0 for an empty path, -1 when the WAV cannot be read.
int getVoiceDuration(const std::string& amrPath);
