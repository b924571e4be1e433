/*
 * Reads a card body into a CardInfo. Parse hands its text to ParseCard, which reads the common
 * keys, lets an optional callback read more from the same object, and then stores the result.
 */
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

bool CSFriendCardJson::ParseCard(const std::string& text, void (*moreKeys)(CmsFields&, CardInfo*), CardInfo* card)
{
    // An empty body such as {} or null succeeds without running the lambda, so *card keeps its
    // values.
    return CmsJson::ReadBody(text, Json::objectValue, [&](const Json::Value& root) {
        CmsFields fields(root);
        CardInfo read;
        ReadKeys(fields, &read);
        if (moreKeys)
            moreKeys(fields, &read);
        if (fields.Bad())
            return false;
        *card = read;
        return true;
    });
}

bool CSFriendCardJson::Parse()
{
    return ParseCard(jsonText, nullptr, &card);
}
