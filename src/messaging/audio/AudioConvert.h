#pragma once

// The audio converter lives in a library of its own, loaded the first time
// a voice file is converted: FFmpeg and its codecs bring more than a hundred
// shared libraries, and the client's start should not wait for them.

// The entry point the library exports. Decodes `input` (any format FFmpeg
// reads) into 8000 Hz mono signed 16-bit samples, writes them raw to `pcm`
// and encodes them into `output` with the default audio encoder of the
// format its name implies. Samples of a last, partly filled encoder frame
// reach `pcm` only. False when any step of reading, converting or writing
// fails.
using AudioConvertFunction = bool (*)(const char* input, const char* output, const char* pcm);
inline constexpr char kAudioConvertName[] = "lumoConvertAudio";
