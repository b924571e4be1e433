#include "directory/CSFriendCardJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

void CSFriendCardJson::ReadKeys(CmsFields& fields, CardInfo* card)
{
    fields.IntOrZero("type", &card->type);
    fields.StringOrEmpty("jid", &card->jid);
    fields.StringOrEmpty("uid", &card->uid);
    fields.StringOrEmpty("name", &card->name);
    fields.StringOrEmpty("icon", &card->icon);
    fields.StringOrEmpty("icon_path", &card->icon_path);
}

bool CSFriendCardJson::Parse()
{
    Json::Value root;
    bool empty = false;
    if (!CmsJson::ParseBody(jsonText, Json::objectValue, &root, &empty))
        return false;
    if (empty)
        return true;
    CmsFields fields(root);
    CardInfo read;
    ReadKeys(fields, &read);
    if (fields.Bad())
        return false;
    card = read;
    return true;
}
