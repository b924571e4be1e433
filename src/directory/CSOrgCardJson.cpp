#include "directory/CSOrgCardJson.h"

#include "directory/CSFriendCardJson.h"
#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSOrgCardJson::Parse()
{
    Json::Value root;
    bool empty = false;
    if (!CmsJson::ParseBody(jsonText, Json::objectValue, &root, &empty))
        return false;
    if (empty)
        return true;
    CmsFields fields(root);
    CardInfo read;
    CSFriendCardJson::ReadKeys(fields, &read);
    fields.StringOrEmpty("department", &read.department);
    fields.StringOrEmpty("position", &read.position);
    fields.StringOrEmpty("mobile", &read.mobile);
    fields.StringOrEmpty("phone", &read.phone);
    fields.StringOrEmpty("email", &read.email);
    fields.IntOrZero("orgid", &read.orgid);
    fields.IntOrZero("groupid", &read.groupid);
    fields.IntOrZero("parentid", &read.parentid);
    fields.IntOrZero("mid", &read.mid);
    fields.IntOrZero("show_mobile", &read.show_mobile);
    if (fields.Bad())
        return false;
    card = read;
    return true;
}
