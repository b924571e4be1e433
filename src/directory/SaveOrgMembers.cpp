/*
 * Stores each member twice, as an organisation row and as a group row, by asking the database
 * whether the row exists and then inserting or updating it. The two lookups are separate, so one
 * member can be an update in the first place and an insert in the second.
 */
#include "directory/SaveOrgMembers.h"

#include "records/CmsMemberInfoEx.h"
#include "store/CSCmsDB.h"

bool SaveOrgMembers(std::vector<CmsMemberInfo>& members, CSCmsDB* db, unsigned orgid, unsigned grpid)
{
    for (CmsMemberInfo& member : members) {
        bool exists = false;
        const bool checked = db->ExistsOrgMemb(static_cast<int>(orgid), static_cast<int>(member.uid), &exists);
        member.orgid = orgid;
        member.grpid = grpid;
        // Inserts only on a certain no: a lookup that failed goes to the update.
        if (checked && !exists)
            db->InsertOrgMemb(member);
        else
            db->UpdateOrgMemb(member);

        // Clears the first lookup's answer before the variable is reused.
        exists = false;
        const bool grpChecked =
            db->ExistsOrgGrpMemb(static_cast<int>(orgid), static_cast<int>(grpid), static_cast<int>(member.uid),
                                 static_cast<int>(member.mid), &exists);
        CmsMemberInfoEx row;
        row.orgid = orgid;
        row.grpid = grpid;
        row.uid = member.uid;
        row.mid = member.mid;
        row.name = member.name;
        row.email = member.email;
        row.telphone = member.telphone;
        row.mobile = member.mobile;
        row.position = member.position;
        row.sex = member.sex;
        row.open_mobile = member.open_mobile;
        if (grpChecked && !exists)
            db->InsertOrgGrpMemb(row);
        else
            db->UpdateOrgGrpMemb(row);
    }
    return true;
}
