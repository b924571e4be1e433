/*
 * Holds the decisions behind the room, invitation and bulletin windows: where a member goes in a
 * list, how notices are worded, whom a picked entry stands for and what a new room is made of. The
 * functions keep no state and work from their arguments. Those that take invitation entries cast
 * the untyped `item` according to `type`, so whoever fills an entry must set the two in agreement.
 */
#include "ui/chat/logic/RoomRules.h"

#include <QCoreApplication>
#include <QSet>

#include "chatcore/Jid.h"
#include "records/MsgKinds.h"
#include "records/MsgType.h"
#include "records/RoomNotice.h"
#include "records/RosterInfo.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactRules.h"

int memberInsertIndex(const std::list<RoomUserInfo>& members, const RoomUserInfo& added)
{
    int index = 0;
    int before = -1;
    // The loop runs on after the place is found, because a duplicate uid further down must still
    // give -1. With keys a, c, e, adding b gives 1 and adding f gives 3; an empty list gives 0.
    for (const RoomUserInfo& member : members) {
        if (member.uid == added.uid)
            return -1;
        // Strictly less, so a newcomer with an equal key goes in after those already there;
        // `before < 0` keeps the first match.
        if (before < 0 && added.pyqname < member.pyqname)
            before = index;
        ++index;
    }
    return before < 0 ? index : before;
}

QString roomMemberCountText(int count)
{
    return QStringLiteral("群成员：%1").arg(count);
}

QString invitedCountText(int count)
{
    return QStringLiteral("已选联系人：%1").arg(count);
}

QString memberEnteredNotice(const std::string& name)
{
    return QString::fromStdString(name) + QStringLiteral("加入本群");
}

QString memberLeftNotice(const std::string& name)
{
    return QString::fromStdString(name) + QStringLiteral("离开本群");
}

QString roomRenamedNotice(const std::string& setter)
{
    return QString::fromStdString(setter) + QStringLiteral("修改了房间名称");
}

QString removedNotice(const std::string& remover)
{
    return QString::fromStdString(RoomNoticeText(RoomNotice::Removed, remover));
}

// 0 stands for nobody: an entry without an item, a row without its record, or an unknown type.
int invitedUid(const INVITEDITEMSTRUCT& entry)
{
    if (!entry.item)
        return 0;
    switch (entry.type) {
    case INVITEDITEMSTRUCT::Present: {
        auto* row = static_cast<ROOMMEMBSTRUCT*>(entry.item);
        return row->member ? static_cast<int>(chatcore::jid::uidNumber(row->member->uid)) : 0;
    }
    case INVITEDITEMSTRUCT::Friend: {
        auto* row = static_cast<FRIENDITEMSTRUCT*>(entry.item);
        return row->info ? static_cast<int>(chatcore::jid::uidNumber(row->info->uid)) : 0;
    }
    case INVITEDITEMSTRUCT::OrgMember: {
        auto* row = static_cast<MEMBNODESTRUCT*>(entry.item);
        return row->member ? int(row->member->uid) : 0;
    }
    default:
        return 0;
    }
}

QString invitedName(const INVITEDITEMSTRUCT& entry)
{
    if (!entry.item)
        return QString();
    switch (entry.type) {
    case INVITEDITEMSTRUCT::Present: {
        auto* row = static_cast<ROOMMEMBSTRUCT*>(entry.item);
        return row->member ? QString::fromStdString(row->member->name) : QString();
    }
    case INVITEDITEMSTRUCT::Friend: {
        auto* row = static_cast<FRIENDITEMSTRUCT*>(entry.item);
        return row->info ? QString::fromStdString(row->info->displayname) : QString();
    }
    case INVITEDITEMSTRUCT::OrgMember: {
        auto* row = static_cast<MEMBNODESTRUCT*>(entry.item);
        return row->member ? QString::fromStdString(MemberShownName(*row->member)) : QString();
    }
    default:
        return QString();
    }
}

// Hands back the row's own pointer, not a copy, so it may be null and is valid only as long as the
// picture it points to.
QImage* invitedPicture(const INVITEDITEMSTRUCT& entry)
{
    if (!entry.item)
        return nullptr;
    switch (entry.type) {
    case INVITEDITEMSTRUCT::Present:
        return static_cast<ROOMMEMBSTRUCT*>(entry.item)->picture;
    case INVITEDITEMSTRUCT::Friend:
        return static_cast<FRIENDITEMSTRUCT*>(entry.item)->picture;
    case INVITEDITEMSTRUCT::OrgMember:
        return static_cast<MEMBNODESTRUCT*>(entry.item)->picture;
    default:
        return nullptr;
    }
}

// Works in two steps: the entries are first sorted into friends, outsiders and a set of chosen
// uids, then the set is turned into the ordered member list. Entries of type Present match neither
// branch and add nothing.
RoomCreationPlan planRoomCreation(const QList<INVITEDITEMSTRUCT*>& entries,
                                  const std::function<bool(unsigned, std::list<CmsMemberInfoEx>&)>& orgMembers)
{
    RoomCreationPlan plan;
    QSet<unsigned> chosen;
    for (const INVITEDITEMSTRUCT* entry : entries) {
        if (!entry || !entry->item)
            continue;
        if (entry->type == INVITEDITEMSTRUCT::Friend) {
            if (const RosterInfo* info = static_cast<FRIENDITEMSTRUCT*>(entry->item)->info)
                plan.friends.push_back(info->uid);
        } else if (entry->type == INVITEDITEMSTRUCT::OrgMember) {
            const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(entry->item)->member;
            if (!member)
                continue;
            // 0 means no organisation is fixed yet. With picks from organisations 7, 9 and 7, the
            // first sets 7, the second goes to `outside` and the third joins `chosen`.
            if (plan.orgid == 0)
                plan.orgid = member->orgid;
            if (member->orgid == plan.orgid)
                chosen.insert(member->uid);
            else
                plan.outside.emplace_back(std::to_string(member->orgid), std::to_string(member->uid));
        }
    }
    // A QSet has no dependable order, so the organisation's own list is walked and filtered by it.
    // A uid picked twice therefore goes in once, and one absent from that list is left out. When
    // `orgMembers` returns false, `members` stays empty while `orgid` keeps its value.
    if (!chosen.isEmpty()) {
        std::list<CmsMemberInfoEx> all;
        if (orgMembers(plan.orgid, all)) {
            for (const CmsMemberInfoEx& member : all) {
                if (chosen.contains(member.uid))
                    plan.members.push_back(std::to_string(member.uid));
            }
        }
    }
    return plan;
}

QString bulletinSummary(const MsgInfo& msg)
{
    // A null label means the kind has no fixed summary, so the message text is used. The context
    // string is part of the key for finding translations; changing it would leave the labels
    // untranslated.
    if (const char* label = MsgSummaryLabel(msg.msgtype))
        return QCoreApplication::translate("BulletinItemDelegate", label);
    return QString::fromStdString(msg.msgdata);
}

std::string bulletinWindowKey(const std::string& orgid)
{
    // Organisation "12" gives "announce12"; without the prefix the key would be the bare id, which
    // could equal a person's uid.
    return "announce" + orgid;
}
