/*
 * Passes a record to logger, or drops it when null.
 */
#include "engine/EngineLog.h"

#include "foundation/CSLogger.h"

void engineLog(const std::string& caption, const std::string& text, int level)
{
    if (logger)
        logger->Write(caption, text, level);
}
