#include "ui/contacts/logic/OrgDataCache.h"

#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/shell/logic/Singleton.h"

#include <cstdlib>

namespace {

QImage* pictureOf(int uid, const std::string& file)
{
    if (file.empty())
        return nullptr;
    return &Singleton<AvatarCache>::getInstance(true)->getAvatar(uid, file);
}

}  // namespace

OrgDataCache::OrgDataCache()
{
    setAvatarListener(this);
}

OrgDataCache::~OrgDataCache()
{
    setAvatarListener(nullptr);
    for (auto& entry : friendItems)
        delete entry.second;
}

void OrgDataCache::loadOrganisations()
{
    if (!orgNodes.empty())
        return;
    orgs.clear();
    contactsEngine()->GetOrgList(orgs);
    for (CmsOrgInfo& org : orgs) {
        auto node = std::make_unique<ORGNODESTRUCT>();
        node->type = 0;
        node->level = 0;
        node->org = &org;
        orgNodes[org.root_grpid] = std::move(node);
        loadGroupContent(org.orgid, org.root_grpid);
    }
}

void OrgDataCache::loadGroupContent(unsigned orgid, unsigned grpid)
{
    // A group seen twice (a broken tree pointing back up) is read once.
    if (contents.count(grpid))
        return;
    OrgGroupContent& content = contents[grpid];
    OrgContent engineContent;
    contactsEngine()->GetOrgContent(static_cast<int>(orgid), static_cast<int>(grpid), engineContent);
    content.groups = std::move(engineContent.groups);
    content.members = std::move(engineContent.members);
    for (const CmsMemberInfoEx& member : content.members)
        index.addMember(&member, pictureOf(static_cast<int>(member.uid), member.photourllocalstore));
    for (const CmsGroupInfo& group : content.groups)
        loadGroupContent(group.orgid, group.grpid);
}

ORGNODESTRUCT* OrgDataCache::orgNode(unsigned rootGrpid)
{
    auto it = orgNodes.find(rootGrpid);
    return it == orgNodes.end() ? nullptr : it->second.get();
}

OrgGroupContent& OrgDataCache::groupContent(unsigned grpid)
{
    return contents[grpid];
}

GRPNODESTRUCT* OrgDataCache::newGroupNode(CmsGroupInfo* group, int level)
{
    auto node = std::make_unique<GRPNODESTRUCT>();
    node->type = 1;
    node->level = level;
    node->group = group;
    groupNodes.push_back(std::move(node));
    return groupNodes.back().get();
}

MEMBNODESTRUCT* OrgDataCache::newMemberNode(CmsMemberInfoEx* member, int level)
{
    auto node = std::make_unique<MEMBNODESTRUCT>();
    node->type = 2;
    node->level = level;
    node->member = member;
    node->picture = pictureOf(static_cast<int>(member->uid), member->photourllocalstore);
    MEMBNODESTRUCT* made = node.get();
    if (member->invitedtag == 1)
        invitedNodes[member->invitedid].push_back(std::move(node));
    else
        memberNodes[member->uid].push_back(std::move(node));
    return made;
}

void OrgDataCache::loadFriends()
{
    if (!friends.empty())
        return;
    contactsEngine()->GetFriendList(friends);
    for (const RosterInfo& roster : friends)
        index.addFriend(&roster, pictureOf(std::atoi(roster.uid.c_str()), roster.photourllocalstore));
}

FRIENDITEMSTRUCT* OrgDataCache::addFriendItem(RosterInfo* roster, QTreeWidgetItem* item)
{
    const int uid = std::atoi(roster->uid.c_str());
    FRIENDITEMSTRUCT*& record = friendItems[uid];
    // Rows may still carry a record made earlier for the friend: it is
    // reused rather than freed under them.
    if (!record)
        record = new FRIENDITEMSTRUCT;
    record->type = 1;
    record->item = item;
    record->info = roster;
    record->picture = pictureOf(uid, roster->photourllocalstore);
    return record;
}

RosterInfo* OrgDataCache::appendFriend(const RosterInfo& roster)
{
    friends.push_back(roster);
    return &friends.back();
}

FRIENDITEMSTRUCT* OrgDataCache::friendItem(int uid) const
{
    auto it = friendItems.find(uid);
    return it == friendItems.end() ? nullptr : it->second;
}

FRIENDITEMSTRUCT* OrgDataCache::takeFriendItem(int uid)
{
    auto it = friendItems.find(uid);
    if (it == friendItems.end())
        return nullptr;
    FRIENDITEMSTRUCT* record = it->second;
    friendItems.erase(it);
    return record;
}

void OrgDataCache::updateAvatar(int uid, QImage* image)
{
    if (FRIENDITEMSTRUCT* record = friendItem(uid))
        record->picture = image;
    auto it = memberNodes.find(uid);
    if (it == memberNodes.end())
        return;
    for (auto& node : it->second)
        node->picture = image;
}
