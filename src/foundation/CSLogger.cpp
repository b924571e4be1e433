/*
 * Gives each run its own log file and passes records on to it. Open ends in OpenInFolder, which
 * sets the flag that Write checks first.
 */
#include "foundation/CSLogger.h"

#include "foundation/CSTime.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"

CSLogger* logger = new CSLogger;

std::string CSLogger::LogFolder()
{
    std::string documents;
    if (!getMyDocumentsPath(&documents) || documents.empty())
        return std::string();
    return documents + DocumentsLayout::LogFolder();
}

bool CSLogger::Open(std::string prefix)
{
    return OpenInFolder(LogFolder(), std::move(prefix));
}

bool CSLogger::OpenInFolder(const std::string& folder, std::string prefix)
{
    if (prefix.empty() || folder.empty()) {
        // A refused call also stops logging to a file opened earlier.
        opened = false;
        return false;
    }
    std::string now;
    double ignored = 0;
    CSTime::NowIso(&now, &ignored);
    createDirectoryPath(folder);
    // Colons become hyphens, so 10:30:15.123Z ends as 10-30-15.123Z in the name.
    opened = file.Open(folder + "/" + prefix + replaceAll(now, ":", "-") + ".log");
    return opened;
}

bool CSLogger::Write(std::string caption, std::string text, int level)
{
    if (!opened)
        return false;
    return file.Write(std::move(caption), std::move(text), level);
}
