/*
 * Turns parts of a directory answer into records, reading through CmsFields so that a missing or
 * unfit key leaves its field alone and a negative id makes the parser fail. The member parsers
 * share ReadMember and ParseMemberList, and ParseBatUserData runs ParseUserProfile on each
 * element. Names and some other texts are converted to the local encoding right after they are
 * read. Apart from ParseBatUserData, the list parsers append as they go, so after false the
 * caller's list may hold the elements before the bad one.
 */
#include "directory/CmsAnswerParsers.h"

#include "directory/CmsFields.h"
#include "directory/CmsJson.h"
#include "directory/CmsRequest.h"
#include "directory/CmsText.h"

namespace {

// The member keys shared by every member parser; orgid only for members lists.
template <typename Member>
bool ReadMember(const Json::Value& element, bool withOrgid, Member* m)
{
    if (!element.isObject())
        return false;
    CmsFields fields(element);
    fields.UInt("uid", &m->uid);
    fields.UInt("mid", &m->mid);
    // Without the flag the record's orgid stays as it was, even if the element carries one.
    if (withOrgid)
        fields.UInt("orgid", &m->orgid);
    fields.Int("sex", &m->sex);
    fields.BoolFlag("open_mobile", &m->open_mobile);
    fields.String("email", &m->email);
    fields.String("mobile", &m->mobile);
    // Converted only when this call wrote the field; otherwise a name already in the record would
    // go through the conversion as well.
    if (fields.String("name", &m->name))
        CmsText::Utf8ToLocal(&m->name);
    if (fields.String("position", &m->position))
        CmsText::Utf8ToLocal(&m->position);
    fields.String("telphone", &m->telphone);
    // A bad id does not stop the other reads, so after false the record may be partly filled.
    return !fields.Bad();
}

// Appends one record per element; a value that is no array counts as an empty list, not as a
// failure.
template <typename Member>
bool ParseMemberList(const Json::Value& array, bool withOrgid, int badmin, std::list<Member>* out)
{
    if (!array.isArray() || array.empty())
        return true;
    for (const Json::Value& element : array) {
        Member m;
        if (!ReadMember(element, withOrgid, &m))
            return false;
        // The admin parsers pass 1 here; 0 leaves the record's default.
        if (badmin)
            m.badmin = badmin;
        out->push_back(m);
    }
    return true;
}

}  // namespace

bool ParseAllocations(const Json::Value& allocations, std::list<CmsAllocation>* out)
{
    // Unlike in the member and group lists, a value that is no array is a failure here, a missing
    // one included.
    if (!allocations.isArray())
        return false;
    for (const Json::Value& element : allocations) {
        if (!element.isObject())
            return false;
        CmsFields fields(element);
        CmsAllocation a;
        const Json::Value& attributes = fields.Get("attributes");
        // Null passes, and the loop below then runs zero times; any other kind but an array fails.
        if (!attributes.isNull() && !attributes.isArray())
            return false;
        for (const Json::Value& attribute : attributes) {
            if (!attribute.isObject())
                return false;
            CmsFields pair(attribute);
            std::string name, value;
            pair.String("name", &name);
            pair.String("value", &value);
            // A pair lacking its name or value is still added, with an empty text in that place.
            a.attributes.emplace_back(name, value);
        }
        fields.String("host", &a.host);
        fields.String("protocal", &a.protocal);
        fields.String("resource_type", &a.resource_type);
        fields.Int("port", &a.port);
        fields.Int("expiration", &a.expiration);
        out->push_back(a);
    }
    return true;
}

bool ParseMembers(const Json::Value& members, std::list<CmsMemberInfo>* out)
{
    return ParseMemberList(members, true, 0, out);
}

bool ParseAdmins(const Json::Value& admins, std::list<CmsMemberInfo>* out)
{
    return ParseMemberList(admins, false, 1, out);
}

bool ParseAdminsEx(const Json::Value& admins, std::list<CmsMemberInfoEx>* out)
{
    return ParseMemberList(admins, false, 1, out);
}

bool ParseMemberInfo(const Json::Value& memberinfo, CmsMemberInfo* member)
{
    return ReadMember(memberinfo, false, member);
}

bool ParseMemberInfoEx(const Json::Value& memberinfo, CmsMemberInfoEx* member)
{
    return ReadMember(memberinfo, false, member);
}

bool ParseOrgInfo(const Json::Value& orginfo, CmsOrgInfo* org)
{
    if (!orginfo.isObject())
        return false;
    CmsFields fields(orginfo);
    fields.UInt("orgid", &org->orgid);
    fields.UInt("creator_uid", &org->creator_uid);
    fields.UInt("invite_flag", &org->invite_flag);
    fields.BoolFlag("open_mobile", &org->open_mobile);
    if (fields.String("name", &org->name)) {
        // Pinyin gets the name as it came, before the next line converts it; swapping the two
        // would hand it other bytes.
        CmsText::Pinyin(org->name, &org->pyq_name, &org->pyf_name);
        CmsText::Utf8ToLocal(&org->name);
    }
    return !fields.Bad();
}

bool ParseGroupInfo(const Json::Value& grpinfo, CmsGroupInfo* info)
{
    if (!grpinfo.isObject())
        return false;
    CmsFields fields(grpinfo);
    fields.UInt("orgid", &info->orgid);
    fields.UInt("grpid", &info->grpid);
    fields.UInt("pid", &info->pgrpid);
    fields.Int("location", &info->location);
    if (fields.String("name", &info->name))
        CmsText::Utf8ToLocal(&info->name);
    // A negative version makes the group fail, while a fraction or a text is skipped.
    fields.Version("version", &info->version);
    return !fields.Bad();
}

bool ParseGroupList(const Json::Value& groups, std::list<CmsGroupInfo>* out)
{
    if (!groups.isArray() || groups.empty())
        return true;
    for (const Json::Value& element : groups) {
        CmsGroupInfo info;
        if (!ParseGroupInfo(element, &info))
            return false;
        out->push_back(info);
    }
    return true;
}

bool ParseUserProfile(const Json::Value& profile, CmsMemberInfo* member)
{
    if (!profile.isObject())
        return false;
    CmsFields fields(profile);
    const Json::Value& mobile = fields.Get("mobile");
    // An empty array is not Present and leaves the field alone, while an array starting with null
    // clears it; only the first entry is kept.
    if (CmsJson::Present(mobile) && mobile.isArray()) {
        const Json::Value& first = mobile[0u];
        if (first.isString())
            member->mobile = first.asString();
        else if (first.isNull())
            member->mobile.clear();
        else
            return false;
    }
    const Json::Value& userinfo = fields.Get("userinfo");
    if (userinfo.isNull())
        return true;
    if (!userinfo.isObject())
        return false;
    CmsFields user(userinfo);
    user.UInt("uid", &member->uid);
    if (user.String("realname", &member->name))
        CmsText::Utf8ToLocal(&member->name);
    user.String("email", &member->email);
    user.Int("birthday", &member->birthday);
    user.Int("sex", &member->sex);
    user.String("telphone", &member->telphone);
    user.String("fav", &member->fav);
    if (user.String("remark", &member->remark))
        CmsText::Utf8ToLocal(&member->remark);
    // Only userinfo is checked for a bad key, as the outer object is used through Get, which marks
    // nothing.
    return !user.Bad();
}

bool ParseBatUserData(const Json::Value& batUdata, std::list<CmsMemberInfo>* members, std::string* errorText)
{
    if (!batUdata.isArray()) {
        if (errorText)
            *errorText = "cms返回userinfo-数组为空";
        return false;
    }
    // Profiles gather in a local list and are spliced over at the end, so a bad one in the middle
    // adds none.
    std::list<CmsMemberInfo> parsed;
    for (const Json::Value& element : batUdata) {
        CmsMemberInfo m;
        if (!ParseUserProfile(element, &m)) {
            if (errorText)
                *errorText = CmsRequest::BadAnswerText("bat_udata");
            return false;
        }
        parsed.push_back(m);
    }
    members->splice(members->end(), parsed);
    return true;
}
