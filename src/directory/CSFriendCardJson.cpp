#include "directory/CSFriendCardJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSFriendCardJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    if (!CmsJson::Present(root))
        return true;
    if (!root.isObject())
        return false;
    CmsFields fields(root);
    CardInfo read;
    fields.IntOrZero("type", &read.type);
    fields.StringOrEmpty("jid", &read.jid);
    fields.StringOrEmpty("uid", &read.uid);
    fields.StringOrEmpty("name", &read.name);
    fields.StringOrEmpty("icon", &read.icon);
    fields.StringOrEmpty("icon_path", &read.icon_path);
    if (fields.Bad())
        return false;
    card = read;
    return true;
}
