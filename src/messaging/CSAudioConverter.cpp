#include "messaging/CSAudioConverter.h"

#include <QLibrary>
#include <QString>
#include <QtGlobal>

#include "foundation/PathUtil.h"
#include "messaging/audio/AudioConvert.h"

namespace {

// Beside the program first; then by name, which finds a copy the program
// was linked with or one on the library path. Null when neither loads.
AudioConvertFunction loadConverter()
{
    static const AudioConvertFunction convert = [] {
        const QString name = QStringLiteral("lumo_audio_convert");
        std::string folder;
        QStringList files;
        if (getExeDirectory(folder))
            files << QString::fromStdString(folder) + QLatin1Char('/') + name;
        files << name;
        for (const QString& file : files) {
            QLibrary library(file);
            if (!library.load())
                continue;
            // Never unloaded: FFmpeg keeps state of its own until the end.
            if (auto found = reinterpret_cast<AudioConvertFunction>(library.resolve(kAudioConvertName)))
                return found;
            qWarning("voice conversion: %s has no converter", qPrintable(library.fileName()));
            return AudioConvertFunction(nullptr);
        }
        qWarning("voice conversion: the library %s cannot be loaded", qPrintable(name));
        return AudioConvertFunction(nullptr);
    }();
    return convert;
}

}  // namespace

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
    pcmPath = output.substr(0, slash + 1) + name.substr(0, dot) + ".pcm";
    const AudioConvertFunction convert = loadConverter();
    return convert && convert(input.c_str(), output.c_str(), pcmPath.c_str());
}
