#pragma once

#include <list>
#include <string>

#include <json/json.h>

#include "records/CmsAllocation.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"

// Parsers of the directory answers other than the structure tree. Each fills
// the caller's record in place or appends to the caller's list; a member
// that is missing or of another kind leaves its field alone. False means the
// value held something no honest server sends (a non-object element, a
// negative id): the request then fails.

// "provisioninfo"."allocations" of a sign-in answer.
bool ParseAllocations(const Json::Value& allocations, std::list<CmsAllocation>* out);

bool ParseMembers(const Json::Value& members, std::list<CmsMemberInfo>* out);
bool ParseAdmins(const Json::Value& admins, std::list<CmsMemberInfo>* out);
bool ParseAdminsEx(const Json::Value& admins, std::list<CmsMemberInfoEx>* out);
bool ParseMemberInfo(const Json::Value& memberinfo, CmsMemberInfo* member);
bool ParseMemberInfoEx(const Json::Value& memberinfo, CmsMemberInfoEx* member);
bool ParseOrgInfo(const Json::Value& orginfo, CmsOrgInfo* org);
bool ParseGroupList(const Json::Value& groups, std::list<CmsGroupInfo>* out);
bool ParseGroupInfo(const Json::Value& grpinfo, CmsGroupInfo* info);

// A profile ("mobile" and "userinfo") into a member record.
bool ParseUserProfile(const Json::Value& profile, CmsMemberInfo* member);
// "bat_udata" of the batch profile answer.
bool ParseBatUserData(const Json::Value& batUdata, std::list<CmsMemberInfo>* members, std::string* errorText);
