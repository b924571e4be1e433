#pragma once

#include <vector>

#include "records/CmsMemberInfo.h"

class CSCmsDB;

// Writes organisation members into cms.db: one organisation-member row and
// one group-member row each, inserted when missing and updated otherwise.
// Sets orgid and grpid of every member in the caller's list. Failures of
// single rows are ignored; always true.
bool SaveOrgMembers(std::vector<CmsMemberInfo>& members, CSCmsDB* db, unsigned orgid, unsigned grpid);
