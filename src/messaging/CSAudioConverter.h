#pragma once

#include <string>

// Decodes an audio file of any format FFmpeg reads into 8000 Hz mono
// signed 16-bit samples: written raw to "<output folder>/<name>.pcm" and
// encoded into the output file with the default audio encoder of the
// format its name implies. Samples of a last, partly filled encoder frame
// reach the PCM file only. The FFmpeg half is a library of its own
// (messaging/audio), loaded at the first conversion.
class CSAudioConverter {
public:
    // False when the output path has no folder or its name no ".", or any
    // step of reading, converting or writing fails, or the converter's
    // library cannot be loaded.
    bool Convert(const std::string& input, const std::string& output);

    const std::string& PcmPath() const { return pcmPath; }

private:
    std::string inputPath;
    std::string outputPath;
    std::string pcmPath;
};
