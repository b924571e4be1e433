#pragma once

#include <string>

#include "records/CardInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"

// The name a person is shown under wherever his name stands: the one the
// user knows for him (a friend's, a colleague's, the directory's answer),
// else his number, the uid. Never a name the person wrote himself (a room
// nick, a message's nick): anybody may write any member's name there.
inline std::string ShownPersonName(const std::string& known, const std::string& uid)
{
    return known.empty() ? uid : known;
}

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

// The name an organisation member goes under: the organisation's name for
// him, else the one he gave his own profile (ContactDetails::KnownName has
// the whole order).
inline std::string MemberShownName(const CmsMemberInfoEx& member)
{
    return member.name.empty() ? member.udata_realname : member.name;
}

// The name a card shows its person under, a friend's or a member's alike:
// the name it carries, else the one the user knows for him, else his number.
inline std::string CardShownName(const CardInfo& card)
{
    return ShownPersonName(card.name.empty() ? card.displayname : card.name, card.uid);
}

inline void FillRoomUser(RoomUserInfo& out, const CmsMemberInfoEx& member)
{
    out.uid = std::to_string(member.uid);
    out.name = MemberShownName(member);
    out.sex = std::to_string(member.sex);
    out.mobile = member.mobile;
}
