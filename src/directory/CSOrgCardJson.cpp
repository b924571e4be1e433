/*
 * Reads a member card by lending ReadOrgKeys to the friend card's ParseCard, so both kinds share
 * the common keys and the same failure rules.
 */
#include "directory/CSOrgCardJson.h"

#include "directory/CSFriendCardJson.h"
#include "directory/CmsFields.h"

namespace {

// The keys an organisation-member card carries beside the common ones.
void ReadOrgKeys(CmsFields& fields, CardInfo* card)
{
    fields.StringOrEmpty("department", &card->department);
    fields.StringOrEmpty("position", &card->position);
    fields.StringOrEmpty("mobile", &card->mobile);
    fields.StringOrEmpty("phone", &card->phone);
    fields.StringOrEmpty("email", &card->email);
    // These are lenient reads: a missing id gives 0 and 3.9 gives 3, while a text such as "7"
    // makes the whole card fail.
    fields.IntOrZero("orgid", &card->orgid);
    fields.IntOrZero("groupid", &card->groupid);
    fields.IntOrZero("parentid", &card->parentid);
    fields.IntOrZero("mid", &card->mid);
    fields.IntOrZero("show_mobile", &card->show_mobile);
}

}  // namespace

bool CSOrgCardJson::Parse()
{
    return CSFriendCardJson::ParseCard(jsonText, &ReadOrgKeys, &card);
}
