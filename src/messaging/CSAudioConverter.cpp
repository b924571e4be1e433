/*
 * Derives the path for the raw samples from the output path, then hands all three paths to the
 * conversion function.
 */
#include "messaging/CSAudioConverter.h"

#include "foundation/ProgramLibraries.h"
#include "messaging/audio/AudioConvert.h"

bool CSAudioConverter::Convert(const std::string& input, const std::string& output)
{
    inputPath = input;
    outputPath = output;
    const size_t slash = output.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    const std::string name = output.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    // "/a/b.c.wav" gives "/a/b.c.pcm": only the last extension is replaced.
    pcmPath = output.substr(0, slash + 1) + name.substr(0, dot) + ".pcm";
    // Resolved once per process; a failed lookup stays null, so later calls return false too.
    static const auto convert = reinterpret_cast<AudioConvertFunction>(
        resolveProgramLibrary(QStringLiteral("lumo_audio_convert"), kAudioConvertName, "voice conversion"));
    return convert && convert(input.c_str(), output.c_str(), pcmPath.c_str());
}
