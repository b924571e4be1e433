/*
 * Reads the directory server's address out of JSON. Parse works on fileText, which LoadFile fills
 * first, and keeps the old address on failure.
 */
#include "directory/CSAppCfgJson.h"

#include "directory/CmsJson.h"
#include "directory/CmsText.h"

bool CSAppCfgJson::LoadFile()
{
    return CmsText::LoadExeFile("config/appcfg.json", &fileText);
}

bool CSAppCfgJson::Parse()
{
    Json::Value root;
    if (fileText.empty() || !CmsJson::Parse(fileText, &root))
        return false;
    const Json::Value& value = CmsJson::Member(root, "cms_addr");
    if (!value.isString() || value.asString().empty())
        return false;
    cms_addr = value.asString();
    return true;
}
