#include "directory/CSIntArrayJson.h"

#include "directory/CmsJson.h"

bool CSIntArrayJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    if (!CmsJson::Present(root))
        return true;
    if (!root.isArray())
        return false;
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
