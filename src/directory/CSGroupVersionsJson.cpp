#include "directory/CSGroupVersionsJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSGroupVersionsJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    if (!CmsJson::Present(root))
        return true;
    if (!root.isArray())
        return false;
    std::list<GroupVersionInfo> parsed;
    for (const Json::Value& element : root) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        GroupVersionInfo info;
        fields.IntOrZero("grpid", &info.grpid);
        if (!fields.Get("version").isNull() && !fields.Version("version", &info.version))
            fields.MarkBad("version");
        if (fields.Bad())
            return false;
        parsed.push_back(info);
    }
    versions.splice(versions.end(), parsed);
    return true;
}

bool CSGroupVersionsJson::GetList(std::list<GroupVersionInfo>* out) const
{
    *out = versions;
    return true;
}
