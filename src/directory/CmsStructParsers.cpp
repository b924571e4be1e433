/*
 * Flattens the nested organisation tree into lists of organisations, groups and members.
 * ParseStructOrgs hands each organisation's group tree to ParseStructGroup, whose recursion calls
 * ParseStructMembers and ParseStructInvited for a group's people before it descends to the
 * children. Since the lists lose the nesting, orgid, grpid and pgrpid are passed down and stored
 * in the records, while the root group's id comes back through a pointer. Each record is read
 * through its own CmsFields, and Bad() is asked before the record is appended. Members and invited
 * people share memberList, told apart by invitedtag.
 */
#include "directory/CmsStructParsers.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"
#include "directory/CmsText.h"
#include "foundation/StringUtil.h"

namespace {

// Deeper group trees than this are refused rather than walked.
const int kMaxGroupDepth = 64;

void ToLocal(int codePage, std::string* text)
{
    convertCodePage(CP_ANSI, codePage, *text);
}

// Name, its pinyin keys from the received UTF-8, then the name converted.
void ReadName(CmsFields& fields, int codePage, std::string* name, std::string* full, std::string* initials)
{
    // Without a name, neither the pinyin keys nor the conversion is attempted.
    if (!fields.String("name", name))
        return;
    // Has to precede ToLocal, which overwrites the only copy of the UTF-8 bytes.
    CmsText::Pinyin(*name, full, initials);
    ToLocal(codePage, name);
}

// Walks depth first and appends a group after its children: for group 1 with children 2 and 3,
// where 2 has child 4, groupList receives 4, 2, 3, 1. The top group has depth 0, so 65 levels pass
// and a group at depth 65 makes the whole parse fail.
bool ParseGroupAt(const Json::Value& group, unsigned orgid, std::list<CmsGroupInfo>* groupList,
                  std::list<CmsMemberInfoEx>* memberList, unsigned* rootGrpid, int codePage, int depth)
{
    if (!group.isObject() || depth > kMaxGroupDepth)
        return false;
    CmsFields fields(group);
    CmsGroupInfo info;
    info.orgid = orgid;
    ReadName(fields, codePage, &info.name, &info.pyq_name, &info.pyf_name);
    fields.UInt("grpid", &info.grpid);
    // Only a pid that was actually read as 0 marks the root; a pgrpid left at its initial value
    // does not. Should several groups have pid 0, the one visited last wins, parents being visited
    // before children.
    if (fields.UInt("pid", &info.pgrpid) && info.pgrpid == 0)
        *rootGrpid = info.grpid;
    fields.Version("version", &info.version);
    fields.Int("location", &info.location);
    // Asked before descending, because info.grpid and info.pgrpid are stamped on the people parsed
    // next.
    if (fields.Bad())
        return false;

    const Json::Value& member = fields.Get("member");
    // A member value that is not an array is passed over, not refused; the strictness applies to
    // the elements inside an array. The same holds for invited and children.
    if (CmsJson::Present(member) && member.isArray() &&
        !ParseStructMembers(member, orgid, info.grpid, info.pgrpid, memberList, codePage))
        return false;
    const Json::Value& invited = fields.Get("invited");
    if (CmsJson::Present(invited) && invited.isArray() &&
        !ParseStructInvited(invited, orgid, info.grpid, info.pgrpid, memberList, codePage))
        return false;
    const Json::Value& children = fields.Get("children");
    if (CmsJson::Present(children) && children.isArray()) {
        // Counts direct children only, not deeper descendants.
        info.childrensize = static_cast<int>(children.size());
        info.havechildren = 1;
        for (const Json::Value& child : children) {
            if (!ParseGroupAt(child, orgid, groupList, memberList, rootGrpid, codePage, depth + 1))
                return false;
        }
    }
    groupList->push_back(info);
    return true;
}

}  // namespace

bool ParseStructOrgs(const Json::Value& orgs, std::list<CmsOrgInfo>* orgList, std::list<CmsGroupInfo>* groupList,
                     std::list<CmsMemberInfoEx>* memberList, int codePage)
{
    if (!orgs.isArray())
        return false;
    for (const Json::Value& element : orgs) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        CmsOrgInfo org;
        fields.UInt("orgid", &org.orgid);
        fields.UInt("creator_uid", &org.creator_uid);
        fields.UInt("creator_mid", &org.creator_mid);
        ReadName(fields, codePage, &org.name, &org.pyq_name, &org.pyf_name);
        const Json::Value& admins = fields.Get("admins");
        // The admins are not parsed further: the organisation keeps them as styled JSON text.
        if (CmsJson::Present(admins) && admins.isArray())
            org.json_admin = CmsJson::Styled(admins);
        fields.UInt("invite_flag", &org.invite_flag);
        fields.OrgVersion("version", &org.version);
        // Checked before the groups are walked, since org.orgid goes into each group and member
        // record below.
        if (fields.Bad())
            return false;
        const Json::Value& groups = fields.Get("groups");
        if (CmsJson::Present(groups) && groups.isObject()) {
            // Starts at 0 for each organisation, so root_grpid becomes 0 when no group in its tree
            // has pid 0.
            unsigned root = 0;
            if (!ParseStructGroup(groups, org.orgid, groupList, memberList, &root, codePage))
                return false;
            org.root_grpid = root;
        }
        // Appended after its groups, so a failure inside them can leave groups and members in the
        // lists whose organisation is not in orgList.
        orgList->push_back(org);
    }
    return true;
}

bool ParseStructGroup(const Json::Value& group, unsigned orgid, std::list<CmsGroupInfo>* groupList,
                      std::list<CmsMemberInfoEx>* memberList, unsigned* rootGrpid, int codePage)
{
    // Depth counting starts here. *rootGrpid is left untouched when no group has pid 0, so the
    // caller must initialise it.
    return ParseGroupAt(group, orgid, groupList, memberList, rootGrpid, codePage, 0);
}

bool ParseStructMembers(const Json::Value& members, unsigned orgid, unsigned grpid, unsigned pgrpid,
                        std::list<CmsMemberInfoEx>* memberList, int codePage)
{
    // Nothing to read counts as success and appends nothing; false is kept for a bad element or
    // field.
    if (!members.isArray() || members.empty())
        return true;
    for (const Json::Value& element : members) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        CmsMemberInfoEx m;
        m.invitedtag = 0;
        m.orgid = orgid;
        m.grpid = grpid;
        m.pgrpid = pgrpid;
        fields.UIntOrZero("uid", &m.uid);
        fields.UIntOrZero("mid", &m.mid);
        fields.IntOrZero("sex", &m.sex);
        fields.IntOrZero("udata_sex", &m.udata_sex);
        fields.StringOrEmpty("udata_realname", &m.udata_realname);
        // The real name is handled before the name, because its pinyin keys are the fallback
        // further down.
        if (!m.udata_realname.empty()) {
            CmsText::Pinyin(m.udata_realname, &m.udatapyq_name, &m.udatapyf_name);
            ToLocal(codePage, &m.udata_realname);
        }
        fields.IntOrZero("open_mobile", &m.open_mobile);
        fields.IntOrZero("location", &m.memblocation);
        fields.StringOrEmpty("email", &m.email);
        fields.StringOrEmpty("mobile", &m.mobile);
        fields.StringOrEmpty("name", &m.name);
        if (!m.name.empty()) {
            CmsText::Pinyin(m.name, &m.pyq_name, &m.pyf_name);
            ToLocal(codePage, &m.name);
        } else {
            // A member without a name takes the keys of the real name, while name itself stays
            // empty. With both empty, nothing was computed for either.
            m.pyq_name = m.udatapyq_name;
            m.pyf_name = m.udatapyf_name;
        }
        fields.StringOrEmpty("position", &m.position);
        fields.StringOrEmpty("telphone", &m.telphone);
        if (fields.Bad())
            return false;
        memberList->push_back(m);
    }
    return true;
}

bool ParseStructInvited(const Json::Value& invited, unsigned orgid, unsigned grpid, unsigned pgrpid,
                        std::list<CmsMemberInfoEx>* memberList, int codePage)
{
    if (!invited.isArray() || invited.empty())
        return true;
    for (const Json::Value& element : invited) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        CmsMemberInfoEx m;
        m.orgid = orgid;
        m.grpid = grpid;
        m.pgrpid = pgrpid;
        m.invitedtag = 1;
        // The value kept when the context gives no sex. A context sex of "1" replaces it with 1,
        // and a text without a leading digit replaces it with 0, not 3.
        m.sex = 3;
        m.badmin = 0;
        m.ntop = 0;
        fields.UInt("fromuid", &m.invitedfromuid);
        fields.UInt("inviteid", &m.invitedid);
        // The invited person's own id goes into uid, the inviter's into invitedfromuid.
        fields.UInt("touid", &m.uid);
        const Json::Value& context = fields.Get("context");
        if (CmsJson::Present(context)) {
            // The context is itself a JSON text inside a string.
            if (!context.isString())
                return false;
            Json::Value parsed;
            // A context that does not parse, or is no object, is ignored and the invitation is
            // still listed; only a context that is not a string fails the whole parse.
            if (CmsJson::Parse(context.asString(), &parsed) && parsed.isObject()) {
                // A separate CmsFields, so a field refused inside the context does not show in the
                // Bad() of the invitation itself.
                CmsFields inner(parsed);
                inner.String("email", &m.email);
                inner.String("telphone", &m.telphone);
                inner.Int("open_mobile", &m.open_mobile);
                std::string sex;
                // Sex is text here, unlike the number read for members, hence the conversion: "2"
                // gives 2.
                if (inner.String("sex", &sex))
                    m.sex = CmsJson::LeadingInt(sex);
            }
        }
        fields.String("mobile", &m.mobile);
        ReadName(fields, codePage, &m.name, &m.pyq_name, &m.pyf_name);
        // Covers the fields read from the element itself, including the ids read before the
        // context.
        if (fields.Bad())
            return false;
        memberList->push_back(m);
    }
    return true;
}
