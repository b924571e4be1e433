#pragma once

#include <string>

#include "records/CmsMemberInfoEx.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"

// A friend or an organisation member as a room member or a contact's card:
// the fields each record gives, written over `out`; the others stay.

// A friend's roster remark is his signature (his profile messages write it
// there), so it is the card's.
inline void FillRoomUser(RoomUserInfo& out, const RosterInfo& item)
{
    out.uid = item.uid;
    out.jid = item.jid;
    out.name = item.displayname;
    out.signature = item.remark;
    out.sex = item.sex;
    out.photourl = item.photourl;
    out.photourllocalstore = item.photourllocalstore;
    out.mobile = item.mobile;
}

// A member under the name he gave his own profile.
inline void FillRoomUser(RoomUserInfo& out, const CmsMemberInfoEx& member)
{
    out.uid = std::to_string(member.uid);
    out.name = member.udata_realname;
    out.sex = std::to_string(member.sex);
    out.mobile = member.mobile;
}
