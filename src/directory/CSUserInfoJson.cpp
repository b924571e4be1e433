/*
 * Parses a profile body into texts and two integers with tested reads, so an absent or unfit key
 * leaves its field unchanged.
 */
#include "directory/CSUserInfoJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSUserInfoJson::Parse()
{
    Json::Value root;
    if (jsonText.empty() || !CmsJson::Parse(jsonText, &root))
        return false;
    CmsFields fields(root);
    fields.String("birthday", &birthday);
    fields.String("email", &email);
    fields.String("fav", &fav);
    fields.String("realname", &realname);
    fields.String("telphone", &telphone);
    fields.Int("sex", &sex);
    fields.Int("uid", &uid);
    return true;
}
