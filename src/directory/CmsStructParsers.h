#pragma once

#include <list>

#include <json/json.h>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"

// Parsers of the organisation structure answer. They turn the nested "orgs"
// tree into three flat lists: groups after all their descendants, members of
// a group before those of its children. They append and never clear; false
// means the answer held a value no honest server sends (a non-object
// element, a negative id, a number given as text...), and the lists may then
// hold part of it: callers parse into lists of their own first.

bool ParseStructOrgs(const Json::Value& orgs, std::list<CmsOrgInfo>* orgList, std::list<CmsGroupInfo>* groupList,
                     std::list<CmsMemberInfoEx>* memberList, int codePage);
bool ParseStructGroup(const Json::Value& group, unsigned orgid, std::list<CmsGroupInfo>* groupList,
                      std::list<CmsMemberInfoEx>* memberList, unsigned* rootGrpid, int codePage);
bool ParseStructMembers(const Json::Value& members, unsigned orgid, unsigned grpid, unsigned pgrpid,
                        std::list<CmsMemberInfoEx>* memberList, int codePage);
bool ParseStructInvited(const Json::Value& invited, unsigned orgid, unsigned grpid, unsigned pgrpid,
                        std::list<CmsMemberInfoEx>* memberList, int codePage);
