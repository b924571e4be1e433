/*
 * Reads the "qd" value out of JSON. Parse works on fileText, which LoadFile fills first, and
 * refuses a missing, empty or non-text value.
 */
#include "directory/CSAppProviderJson.h"

#include "directory/CmsJson.h"
#include "directory/CmsText.h"

bool CSAppProviderJson::LoadFile()
{
    return CmsText::LoadExeFile("AppProvider.json", &fileText);
}

bool CSAppProviderJson::Parse()
{
    Json::Value root;
    if (fileText.empty() || !CmsJson::Parse(fileText, &root))
        return false;
    const Json::Value& value = CmsJson::Member(root, "qd");
    if (!value.isString() || value.asString().empty())
        return false;
    qd = value.asString();
    return true;
}
