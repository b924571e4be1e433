#include "directory/CSGroupVersionsJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSGroupVersionsJson::Parse()
{
    Json::Value root;
    bool empty = false;
    if (!CmsJson::ParseBody(jsonText, Json::arrayValue, &root, &empty))
        return false;
    if (empty)
        return true;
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
