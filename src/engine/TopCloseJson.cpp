/*
 * Reads the two window settings from their JSON text and writes them back, with CmsJson doing the
 * parsing, the type checks and the layout.
 */
#include "engine/TopCloseJson.h"

#include "directory/CmsJson.h"

bool TopCloseJson::Parse()
{
    Json::Value root;
    if (json.empty() || !CmsJson::Parse(json, &root))
        return false;
    const Json::Value& top = CmsJson::Member(root, "top");
    if (!CmsJson::IsInt32(top))
        return false;
    // Stored before close is looked at: top 1 with a text as close sets top to 1 and returns
    // false.
    value.top = top.asInt();
    const Json::Value& close = CmsJson::Member(root, "close");
    if (!CmsJson::IsInt32(close))
        return false;
    value.close = close.asInt();
    return true;
}

std::string TopCloseJson::ToJson() const
{
    return ToJson(value);
}

std::string TopCloseJson::ToJson(const TopCloseSetting& setting)
{
    Json::Value root(Json::objectValue);
    root["close"] = setting.close;
    root["top"] = setting.top;
    return CmsJson::Styled(root);
}
