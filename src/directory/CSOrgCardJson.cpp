#include "directory/CSOrgCardJson.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"

bool CSOrgCardJson::Parse()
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
