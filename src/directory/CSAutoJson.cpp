/*
 * Loads JSON text into fileText, then parses two whole numbers from it.
 */
#include "directory/CSAutoJson.h"

#include "directory/CmsJson.h"
#include "directory/CmsText.h"

bool CSAutoJson::LoadFile()
{
    return CmsText::LoadExeFile("config/auto.json", &fileText);
}

bool CSAutoJson::Parse()
{
    Json::Value root;
    if (fileText.empty() || !CmsJson::Parse(fileText, &root))
        return false;
    const Json::Value& isAuto = CmsJson::Member(root, "is_auto");
    if (!CmsJson::IsInt32(isAuto))
        return false;
    const Json::Value& loopCount = CmsJson::Member(root, "loops");
    if (!CmsJson::IsInt32(loopCount))
        return false;
    // Stored only once both values have passed, so a bad "loops" does not change is_auto alone.
    is_auto = isAuto.asInt();
    loops = loopCount.asInt();
    return true;
}
