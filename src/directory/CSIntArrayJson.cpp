/*
 * Parses a JSON array into ints and appends them to the stored values only when every element
 * fits, so a failed Parse adds nothing.
 */
#include "directory/CSIntArrayJson.h"

#include "directory/CmsJson.h"

bool CSIntArrayJson::Parse()
{
    std::vector<int> parsed;
    const bool ok = CmsJson::ReadEachElement(jsonText, [&parsed](const Json::Value& element) {
        if (!CmsJson::IsInt32(element))
            return false;
        parsed.push_back(element.asInt());
        return true;
    });
    if (!ok)
        return false;
    values.insert(values.end(), parsed.begin(), parsed.end());
    return true;
}

bool CSIntArrayJson::GetValues(std::vector<int>* out) const
{
    *out = values;
    return true;
}
