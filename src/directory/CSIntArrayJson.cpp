#include "directory/CSIntArrayJson.h"

#include "directory/CmsJson.h"

bool CSIntArrayJson::Parse()
{
    Json::Value root;
    bool empty = false;
    if (!CmsJson::ParseBody(jsonText, Json::arrayValue, &root, &empty))
        return false;
    if (empty)
        return true;
    std::vector<int> parsed;
    for (const Json::Value& element : root) {
        if (!CmsJson::IsInt32(element))
            return false;
        parsed.push_back(element.asInt());
    }
    values.insert(values.end(), parsed.begin(), parsed.end());
    return true;
}

bool CSIntArrayJson::GetValues(std::vector<int>* out) const
{
    *out = values;
    return true;
}
