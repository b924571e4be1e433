/*
 * Parses a JSON array of objects into group ids and versions, collecting them in a local list that
 * joins the stored one only when every element reads.
 */
#include "directory/CSGroupVersionsJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSGroupVersionsJson::Parse()
{
    std::list<GroupVersionInfo> parsed;
    const bool ok = CmsJson::ReadEachElement(jsonText, [&parsed](const Json::Value& element) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        GroupVersionInfo info;
        fields.IntOrZero("grpid", &info.grpid);
        // Version skips a fraction or a text without marking it, so a value that is there but
        // unread is marked here; a missing version is allowed.
        if (!fields.Get("version").isNull() && !fields.Version("version", &info.version))
            fields.MarkBad("version");
        if (fields.Bad())
            return false;
        parsed.push_back(info);
        return true;
    });
    if (!ok)
        return false;
    versions.splice(versions.end(), parsed);
    return true;
}

bool CSGroupVersionsJson::GetList(std::list<GroupVersionInfo>* out) const
{
    *out = versions;
    return true;
}
