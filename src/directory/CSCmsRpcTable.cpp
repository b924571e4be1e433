/*
 * Loads a JSON table of request numbers into one section per request family. LoadFile reads the
 * file and keeps it as text; Parse then turns that text into the protocol version and the type and
 * subtype numbers, checking them against the built-in names in kSections. Call LoadFile first, and
 * use the sections only after Parse has returned true, because a failed Parse can leave some of
 * them filled.
 */
#include "directory/CSCmsRpcTable.h"

#include <initializer_list>

#include "directory/CmsJson.h"
#include "directory/CmsText.h"

namespace {

// One section's key in the file, with the request names that must have a number under its subtype
// object.
struct SectionNames {
    const char* key;
    std::initializer_list<const char*> names;
};

// Every request name the program knows; the file must number all of them.
const SectionNames kSections[] = {
    {"sys", {"check_app_version", "commit_feedback", "push_message", "push_sms"}},
    {"user",
     {"check_mobile",
      "apply_dynamic_access",
      "signup",
      "login",
      "reset_passwd",
      "apply_find_passwd",
      "confirm_find_passwd",
      "get_userinfo",
      "set_name",
      "set_pushdata",
      "get_pushdata",
      "get_userinfo_bat",
      "update_local_contacts",
      "del_local_contacts",
      "get_local_contacts",
      "invite2group",
      "confirm_invite",
      "update_userinfo",
      "get_sys_userinfo",
      "delete_invite",
      "update_invite_memberinfo",
      "get_lastlogin_deviceinfo",
      "get_uid_realname_by_mobile"}},
    {"org",
     {"create", "update", "delete", "quit", "get_members", "update_member", "apply_transfer", "confirm_transfer",
      "set_admin", "get_admin", "get_orginfo", "get_memberinfo", "get_memberinfo_by_grpid"}},
    {"group",
     {"get_struct_groups", "get_members", "create", "update", "delete", "quit", "set_members", "move_member",
      "order_group", "get_grpinfo", "order_member", "get_sub_groups_members"}},
    // transfer_org is listed twice on purpose: the server's own list has it twice.
    {"notify",
     {"agree_invite", "deny_invite", "transfer_org", "struct_group_changed", "set_admin", "invite2group_v2",
      "invite2group", "transfer_org"}},
    {"passport", {"check", "genarate", "regenarate"}},
};

}  // namespace

bool CSCmsRpcTable::LoadFile()
{
    std::string path;
    if (!CmsText::ExePath("config/cms.rpc.json", &path))
        return false;
    return LoadFile(path);
}

bool CSCmsRpcTable::LoadFile(const std::string& path)
{
    // The text goes through a local, so a file that cannot be read leaves the earlier text in
    // place.
    std::string loaded;
    if (!CmsText::Read(path, &loaded))
        return false;
    // The mark is stripped while the bytes are still UTF-8, before the conversion can change them.
    CmsText::StripBom(&loaded);
    CmsText::Utf8ToLocal(&loaded);
    text = loaded;
    return true;
}

bool CSCmsRpcTable::Parse()
{
    Json::Value root;
    if (!CmsJson::Parse(text, &root))
        return false;
    const Json::Value& pv = CmsJson::Member(root, "protocal_version");
    if (!pv.isString() || pv.asString().empty())
        return false;
    // The order must match kSections, since the loop below pairs the two by index: entry 2, org,
    // fills sections[2].
    CmsRpcSection* sections[] = {&sys, &user, &org, &group, &notify, &passport};
    for (CmsRpcSection* section : sections)
        section->pv = pv.asString();

    for (size_t i = 0; i < sizeof(kSections) / sizeof(kSections[0]); ++i) {
        const Json::Value& node = CmsJson::Member(root, kSections[i].key);
        if (!node.isObject() || node.empty())
            return false;
        const Json::Value& type = CmsJson::Member(node, "type");
        if (!CmsJson::IsInt32(type))
            return false;
        sections[i]->type = type.asInt();
        const Json::Value& subtype = CmsJson::Member(node, "subtype");
        if (!subtype.isObject() || subtype.empty())
            return false;
        for (const char* name : kSections[i].names) {
            const Json::Value& number = CmsJson::Member(subtype, name);
            if (!CmsJson::IsInt32(number))
                return false;
            // Numbers are appended in the order of kSections, so Parse is to run once per object;
            // a name listed twice gets two entries with the same number.
            sections[i]->subtype.emplace_back(name, number.asInt());
        }
    }
    return true;
}
