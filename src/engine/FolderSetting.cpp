/*
 * Converts between the settings document's text and its one folder value: json is what Parse
 * reads, folder is what Parse fills and the member ToJson writes.
 */
#include "engine/FolderSetting.h"

#include "directory/CmsJson.h"

bool FolderSetting::Parse()
{
    Json::Value root;
    if (json.empty() || !CmsJson::Parse(json, &root))
        return false;
    const Json::Value& value = CmsJson::Member(root, "defalt_save_folder");
    if (!value.isString())
        return false;
    folder = value.asString();
    return true;
}

std::string FolderSetting::ToJson() const
{
    return ToJson(folder);
}

std::string FolderSetting::ToJson(const std::string& value)
{
    Json::Value root(Json::objectValue);
    // The root starts empty, so other keys of a parsed document are not carried over.
    root["defalt_save_folder"] = value;
    return CmsJson::Styled(root);
}
