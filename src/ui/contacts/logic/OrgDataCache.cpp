/*
 * Loads the organisation tree and the friends from contactsEngine() and keeps them at fixed
 * addresses, because rows, nodes and the search index hold raw pointers into them. beginLoading
 * lists the organisations and stacks their root groups; loadUntil then takes one group at a time,
 * stacks its children and indexes its members, stopping at a deadline and resuming from the saved
 * position. A zero-delay timer drives it in slices, or finishLoading runs it to the end in one go.
 * Pictures come from the shared avatar cache, whose listener calls updateAvatar to replace the
 * stored pointers.
 */
#include "ui/contacts/logic/OrgDataCache.h"

#include "chatcore/Jid.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/shell/logic/Singleton.h"

#include <QTimer>

#include <cstdlib>
#include <iterator>

namespace {

// A record taken at the sign-in may name no picture, or an older one, where
// a new one has come since (the user's own, after 更换头像): the person's
// entry, which the new picture filled, is what every row of his draws.
QImage* pictureOf(int uid, const std::string& file)
{
    // The result points at an image held by the avatar cache, so nodes and index entries share it
    // and must not delete it.
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    if (file.empty())
        return avatars->knownAvatar(uid);
    return &avatars->getAvatar(uid, file);
}

}  // namespace

OrgDataCache::OrgDataCache()
{
    setAvatarListener(this);
}

OrgDataCache::~OrgDataCache()
{
    // Unregistered first, so that no new picture is delivered to records that are being freed.
    setAvatarListener(nullptr);
    // These records are raw pointers, unlike the other nodes. One handed over by takeFriendItem
    // has left the map and so is not deleted twice.
    for (auto& entry : friendItems)
        delete entry.second;
}

void OrgDataCache::loadOrganisations()
{
    beginLoading();
    finishLoading();
}

void OrgDataCache::loadOrganisationsInSlices(QObject* receiver, std::function<void()> loaded,
                                             std::chrono::microseconds slice)
{
    beginLoading();
    // Nothing to load means the tree is complete or the engine named no organisations. The
    // callback then runs inside this call, so the caller must be ready for it before returning.
    if (!loading()) {
        loaded();
        return;
    }
    // A second request during a load joins it: its slice length applies from the next slice on,
    // and its callback waits beside the earlier ones.
    sliceLength = slice;
    waiters.push_back({receiver, std::move(loaded)});
    scheduleSlice();
}

void OrgDataCache::finishLoading()
{
    if (!loading())
        return;
    // A deadline that is never reached makes loadUntil go on until the stack is empty.
    loadUntil(std::chrono::steady_clock::time_point::max());
    // The waiters hear of it from the slice still queued.
}

void OrgDataCache::beginLoading()
{
    // Loaded already, or under way. An empty list is asked for again.
    if (!orgNodes.empty())
        return;
    orgs.clear();
    contactsEngine()->GetOrgList(orgs);
    for (CmsOrgInfo& org : orgs) {
        auto node = std::make_unique<ORGNODESTRUCT>();
        node->type = 0;
        node->level = 0;
        // Points into `orgs`; list elements stay put, and the list is cleared only while no node
        // exists.
        node->org = &org;
        orgNodes[org.root_grpid] = std::move(node);
    }
    // Pushed in reverse because loadUntil pops from the back: organisations A, B are stacked as B,
    // A, so A and all its groups are read before B.
    for (auto it = orgs.rbegin(); it != orgs.rend(); ++it)
        toRead.push_back({it->orgid, it->root_grpid});
}

bool OrgDataCache::loadUntil(std::chrono::steady_clock::time_point until)
{
    // Counts groups and members alike in this call. It spaces out the clock readings and
    // guarantees some progress even when the deadline has already passed.
    int done = 0;
    for (;;) {
        if (indexing) {
            while (nextMember < indexing->records.size()) {
                // The position moves on before the member is indexed, so a slice that stops here
                // resumes with the following member and indexes none twice. The index keeps the
                // record's address, which `records` keeps alive.
                const CmsMemberInfoEx& member = *indexing->records[nextMember++];
                index.addMember(&member, pictureOf(static_cast<int>(member.uid), member.photourllocalstore));
                // The clock is read at multiples of 64 to keep it cheap. A slice that begins by
                // reading a group has done = 1 before its first member, so the first check comes
                // at the 63rd.
                if (++done % 64 == 0 && std::chrono::steady_clock::now() >= until)
                    return false;
            }
            indexing = nullptr;
        }
        if (toRead.empty())
            return true;
        // Each slice reads at least one group.
        if (done > 0 && std::chrono::steady_clock::now() >= until)
            return false;
        const PendingGroup next = toRead.back();
        toRead.pop_back();
        // A group seen twice (a broken tree pointing back up) is read once.
        if (contents.count(next.grpid))
            continue;
        HeldGroup& held = contents[next.grpid];
        OrgContent engineContent;
        // Asks for shared records in place of copies. An engine that fills `members` anyway is
        // handled below, so both kinds end up in held.records.
        engineContent.shareMembers = true;
        contactsEngine()->GetOrgContent(static_cast<int>(next.orgid), static_cast<int>(next.grpid), engineContent);
        held.content.groups = std::move(engineContent.groups);
        held.records = std::move(engineContent.records);
        // A source answering with copies: they become the records.
        held.records.reserve(held.records.size() + engineContent.members.size());
        for (CmsMemberInfoEx& member : engineContent.members)
            held.records.push_back(std::make_shared<const CmsMemberInfoEx>(std::move(member)));
        // Children go on in reverse too: groups 1, 2 are popped as 1, then everything under 1,
        // then 2.
        for (auto it = held.content.groups.rbegin(); it != held.content.groups.rend(); ++it)
            toRead.push_back({it->orgid, it->grpid});
        // The address outlives this slice, as adding further groups to a std::map does not move
        // existing entries.
        indexing = &held;
        nextMember = 0;
        ++done;
    }
}

void OrgDataCache::scheduleSlice(int delayMs)
{
    if (sliceScheduled)
        return;
    sliceScheduled = true;
    QTimer::singleShot(delayMs, &sliceOwner, [this] {
        // Cleared before anything else; otherwise the scheduleSlice calls below would return at
        // once and the load would stall.
        sliceScheduled = false;
        // Just after sign-in the engine may still be reading the members: a
        // slice would wait for the read, so the window looks again a little
        // later instead and answers input meanwhile.
        if (!contactsEngine()->MembersLoaded()) {
            scheduleSlice(kMembersPollMs);
            return;
        }
        if (!loadUntil(std::chrono::steady_clock::now() + sliceLength)) {
            scheduleSlice();
            return;
        }
        tellWaiters();
    });
}

void OrgDataCache::tellWaiters()
{
    std::vector<Waiter> told;
    // The list is emptied before any callback runs, so a callback may register a new waiter
    // without disturbing this loop, and each is told once.
    told.swap(waiters);
    for (Waiter& waiter : told) {
        if (waiter.receiver)
            waiter.loaded();
    }
}

ORGNODESTRUCT* OrgDataCache::orgNode(unsigned rootGrpid)
{
    auto it = orgNodes.find(rootGrpid);
    return it == orgNodes.end() ? nullptr : it->second.get();
}

OrgGroupContent& OrgDataCache::groupContent(unsigned grpid)
{
    HeldGroup& held = contents[grpid];
    // A flag, not a test for an empty list: changes a caller makes to the copied members, even
    // removing them all, survive the next ask.
    if (!held.copied) {
        for (const SharedMemberInfo& member : held.records)
            held.content.members.push_back(*member);
        held.copied = true;
    }
    return held.content;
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

MEMBNODESTRUCT* OrgDataCache::newMemberNode(const CmsMemberInfoEx* member, int level)
{
    auto node = std::make_unique<MEMBNODESTRUCT>();
    node->type = 2;
    node->level = level;
    node->member = member;
    node->picture = pictureOf(static_cast<int>(member->uid), member->photourllocalstore);
    // Taken before the move, which leaves `node` null.
    MEMBNODESTRUCT* made = node.get();
    // Invited rows are filed by invitedid in their own map, so updateAvatar, which looks in
    // memberNodes by uid, doesn't touch them. Each key holds a list because one person may have
    // several rows: membership of two shown groups makes two nodes.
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
        index.addFriend(&roster,
                        pictureOf(static_cast<int>(chatcore::jid::uidNumber(roster.uid)), roster.photourllocalstore));
}

FRIENDITEMSTRUCT* OrgDataCache::addFriendItem(RosterInfo* roster, QTreeWidgetItem* item)
{
    const int uid = static_cast<int>(chatcore::jid::uidNumber(roster->uid));
    // A reference to the map's slot, null when just inserted, so the assignment below also stores
    // the new record in the map.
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
    // The index needs the address of the stored copy; the argument may be gone after the call.
    RosterInfo* kept = &friends.back();
    index.addFriend(kept, pictureOf(static_cast<int>(chatcore::jid::uidNumber(kept->uid)), kept->photourllocalstore));
    return kept;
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

void OrgDataCache::forgetFriend(int uid)
{
    for (auto it = friends.begin(); it != friends.end();) {
        // Fetched before the splice: afterwards `it` belongs to formerFriends, and stepping from
        // it would walk the wrong list.
        auto next = std::next(it);
        if (static_cast<int>(chatcore::jid::uidNumber(it->uid)) == uid) {
            index.removeFriend(&*it);
            // Moving the node keeps every pointer to it good.
            formerFriends.splice(formerFriends.end(), friends, it);
        }
        it = next;
    }
}

bool OrgDataCache::followFriendName(int uid, const std::string& name)
{
    bool renamed = false;
    for (RosterInfo& roster : friends) {
        // An empty name never wipes a known one, and an equal one doesn't count as a change, so
        // callers can skip a redraw on false.
        if (static_cast<int>(chatcore::jid::uidNumber(roster.uid)) == uid && !name.empty() &&
            roster.displayname != name) {
            roster.displayname = name;
            renamed = true;
        }
    }
    return renamed;
}

void OrgDataCache::updateAvatar(int uid, QImage* image)
{
    if (FRIENDITEMSTRUCT* record = friendItem(uid))
        record->picture = image;
    index.setPictureOf(static_cast<unsigned>(uid), image);
    auto it = memberNodes.find(uid);
    // The friend record and the index come before this return, so a friend who has no member row
    // still gets the new picture.
    if (it == memberNodes.end())
        return;
    for (auto& node : it->second)
        node->picture = image;
}
