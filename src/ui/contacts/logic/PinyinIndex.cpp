/*
 * Keeps friends and organisation members searchable by keyword, marking the matching entries and
 * giving each a place in a list. Adding changes an ordered set and raises a dirty flag; the next
 * search rebuilds that section's flat order and joined text, so friends(), members() and entryAt()
 * see an addition only after a search. A search unmarks what the last one marked, then scans
 * friends and members in turn while one y runs down through both. Beside the sets, a hash table by
 * uid chains the entries, so a new picture finds them without walking the sets.
 */
#include "ui/contacts/logic/PinyinIndex.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Malloc hands out 64 bytes for any entry up to 56: the link by person is
// free only while the entry stays within that.
static_assert(sizeof(PYItem) <= 56, "a search entry outgrew its allocation");

constexpr int kHeaderHeight = 23;
constexpr int kRowHeight = 30;

inline bool holds(const std::string& text, const std::string& keyword)
{
    return text.find(keyword) != std::string::npos;
}

// Called for each match but acts on the first only, so a section without matches takes no height.
// One friend and one member give a header at 0, a row at 23, a header at 53, a row at 76 and a
// total of 106.
void openSection(SearchSection& section, int& y)
{
    if (section.visible)
        return;
    section.visible = true;
    section.rect = QRect(0, y, 0, kHeaderHeight);
    y += kHeaderHeight;
}

// The width stays 0, which Qt counts as an empty rectangle; entryAt therefore compares only top
// and height.
void place(PYItem* entry, int& y)
{
    entry->matched = true;
    entry->rect = QRect(0, y, 0, kRowHeight);
    y += kRowHeight;
}

}  // namespace

PinyinIndex::PinyinIndex()
{
    sections[0].title = QStringLiteral("好友");
    sections[1].title = QStringLiteral("组织联系人");
    sections[2].title = QStringLiteral("组织");
}

// removeFriend moves an entry from friendSet to retired, so no entry is in two of these containers
// and each is deleted once. The uid chains own nothing.
PinyinIndex::~PinyinIndex()
{
    for (PYItem* entry : friendSet)
        delete entry;
    for (PYItem* entry : memberSet)
        delete entry;
    for (PYItem* entry : retired)
        delete entry;
}

bool PinyinIndex::addFriend(const RosterInfo* roster, QImage* picture)
{
    auto* entry = new PYItem;
    entry->type = 1;
    entry->roster = roster;
    entry->picture = picture;
    // The uid must be set before link(), which picks the bucket from it.
    entry->uid = chatcore::jid::uidNumber(roster->uid);
    // The set compares through entry->roster, so that is filled in first. A rejected entry is not
    // linked yet and can be deleted at once.
    if (!friendSet.insert(entry).second) {
        delete entry;
        return false;
    }
    link(entry);
    friendsDirty = true;
    return true;
}

bool PinyinIndex::removeFriend(const RosterInfo* roster)
{
    // Found by record address, not by key: another record with an equal key does not count as this
    // friend.
    for (auto it = friendSet.begin(); it != friendSet.end(); ++it) {
        PYItem* entry = *it;
        if (entry->roster != roster)
            continue;
        friendSet.erase(it);
        // friendText still holds the removed entry's fields, so its positions no longer match
        // friendOrder. The dirty flag makes the next search rebuild both before they are used
        // together.
        friendOrder.erase(std::remove(friendOrder.begin(), friendOrder.end(), entry), friendOrder.end());
        shown.erase(std::remove(shown.begin(), shown.end(), entry), shown.end());
        entry->matched = false;
        // The entry stays in its uid chain, so it must not be deleted before the index goes.
        retired.push_back(entry);
        friendsDirty = true;
        return true;
    }
    return false;
}

bool PinyinIndex::addMember(const CmsMemberInfoEx* member, QImage* picture)
{
    auto* entry = new PYItem;
    entry->type = 2;
    entry->member = member;
    entry->picture = picture;
    entry->uid = member->uid;
    if (!memberSet.insert(entry).second) {
        delete entry;
        return false;
    }
    link(entry);
    membersDirty = true;
    return true;
}

void PinyinIndex::link(PYItem* entry)
{
    // With no buckets yet, 0 >= 0 makes the first block. After that the table doubles when it is
    // full: 64 buckets take 1024 entries, and the next one grows it to 128. Growth comes before
    // the bucket is chosen, as the mask depends on the bucket count.
    if (linked >= buckets * kPerBucket)
        growBuckets();
    PYItem*& head = bucket(entry->uid & (buckets - 1));
    entry->samePersonBucket = head;
    head = entry;
    ++linked;
}

void PinyinIndex::growBuckets()
{
    const size_t blocks = buckets == 0 ? 1 : byPerson.size();
    // Doubles the number of blocks. The trailing () zeroes the pointers, so new chains start out
    // empty, and existing blocks stay where they are.
    for (size_t i = 0; i < blocks; ++i)
        byPerson.emplace_back(new PYItem*[kBlockBuckets]());
    if (buckets == 0) {
        buckets = kBlockBuckets;
        return;
    }
    // Bucket i keeps the uids whose bit `buckets` is clear; the others move
    // to bucket i + buckets, which is empty.
    for (size_t i = 0; i < buckets; ++i) {
        PYItem* entry = bucket(i);
        PYItem** keep = &bucket(i);
        PYItem** move = &bucket(i + buckets);
        // Both chains are relinked in their old order, with `tail` naming the link to fill next.
        // With 64 buckets, uid 200 has bit 64 set and moves from bucket 8 to 72, while uid 136
        // stays in 8. The nulls after the loop are needed because the last entry of one chain may
        // still point into the other.
        while (entry) {
            PYItem* const next = entry->samePersonBucket;
            PYItem**& tail = (entry->uid & buckets) ? move : keep;
            *tail = entry;
            tail = &entry->samePersonBucket;
            entry = next;
        }
        *keep = nullptr;
        *move = nullptr;
    }
    // Raised only after the split, which uses the old count as the bit to test.
    buckets *= 2;
}

void PinyinIndex::setPictureOf(unsigned uid, QImage* picture)
{
    // Without buckets the mask would wrap round to all ones and byPerson has no block to index.
    if (buckets == 0)
        return;
    // Retired friends' entries too, as an open list may still show them; an
    // invited member's entry keeps its own picture.
    for (PYItem* entry = bucket(uid & (buckets - 1)); entry; entry = entry->samePersonBucket) {
        // Different uids share a bucket, as 8 and 200 do among 64, so each entry's own uid is
        // compared.
        if (entry->uid == uid && (entry->type != 2 || entry->member->invitedtag != 1))
            entry->picture = picture;
    }
}

template <typename Set>
void PinyinIndex::reorder(const Set& set, std::vector<PYItem*>& order)
{
    order.assign(set.begin(), set.end());
}

namespace {

// The NUL keeps a match from running over a field's end: "ab" and "c" become "ab\0c\0", in which
// "bc" is not found.
void appendField(std::string& text, const std::string& field)
{
    text += field;
    text += '\0';
}

}  // namespace

void PinyinIndex::rebuildFriendText()
{
    friendText = SectionText();
    for (const PYItem* entry : friendOrder) {
        const RosterInfo& r = *entry->roster;
        appendField(friendText.text, r.displayname);
        appendField(friendText.text, r.zmpyq);
        appendField(friendText.text, r.zmpyf);
        // One past the entry's last NUL: fields "ab", "cd" and "e" take 3 + 3 + 2 bytes, so the
        // first end is 8. Position i here is position i in friendOrder.
        friendText.ends.push_back(friendText.text.size());
    }
}

void PinyinIndex::rebuildMemberText()
{
    memberText = SectionText();
    for (const PYItem* entry : memberOrder) {
        const CmsMemberInfoEx& m = *entry->member;
        appendField(memberText.text, m.name);
        appendField(memberText.text, m.udata_realname);
        appendField(memberText.text, m.pyq_name);
        appendField(memberText.text, m.pyf_name);
        memberText.ends.push_back(memberText.text.size());
        // Kept beside the text so that search can drop repeats without reading the records.
        memberText.uids.push_back(m.uid);
    }
}

template <typename Matched>
void PinyinIndex::scan(const SectionText& section, const std::string& keyword, Matched matched)
{
    const size_t count = section.ends.size();
    const char* const text = section.text.data();
    const size_t size = section.text.size();
    size_t at = 0;
    size_t entry = 0;
    while (entry < count) {
        // An empty keyword is found right where the scan stands, so every entry matches.
        const void* hit = memmem(text + at, size - at, keyword.data(), keyword.size());
        if (!hit)
            return;
        const size_t offset = static_cast<size_t>(static_cast<const char*>(hit) - text);
        // With ends 8, 15 and 20, a hit at 16 skips entries 0 and 1 and reports entry 2. The last
        // end equals the text's size, so a hit always stops this loop in range.
        while (section.ends[entry] <= offset)
            ++entry;
        matched(entry);
        // Going on from the entry's end reports it once, however many of its fields match.
        at = section.ends[entry];
        ++entry;
    }
}

int PinyinIndex::search(const std::string& keyword)
{
    if (friendsDirty) {
        // The order comes first, since the text is built by walking it.
        reorder(friendSet, friendOrder);
        rebuildFriendText();
        friendsDirty = false;
    }
    if (membersDirty) {
        reorder(memberSet, memberOrder);
        rebuildMemberText();
        membersDirty = false;
    }
    for (PYItem* entry : shown)
        entry->matched = false;
    shown.clear();
    // A keyword holding a NUL would match across the fields of the texts.
    if (keyword.find('\0') != std::string::npos)
        return searchRecords(keyword);
    int y = 0;
    sections[0].visible = false;
    scan(friendText, keyword, [&](size_t i) {
        openSection(sections[0], y);
        place(friendOrder[i], y);
        shown.push_back(friendOrder[i]);
    });
    sections[1].visible = false;
    // Tells "nothing shown yet" from a last uid of 0.
    bool any = false;
    unsigned lastUid = 0;
    scan(memberText, keyword, [&](size_t i) {
        // A skipped repeat follows a shown row, so opening the section before the test never
        // leaves a header without rows.
        openSection(sections[1], y);
        // The same person in consecutive groups shows once.
        if (!any || lastUid != memberText.uids[i]) {
            place(memberOrder[i], y);
            shown.push_back(memberOrder[i]);
            any = true;
            lastUid = memberText.uids[i];
        }
    });
    return y;
}

// Relies on search() having rebuilt the orders and cleared the old marks. Each field is tested
// alone, so a NUL in the keyword can match only inside one field.
int PinyinIndex::searchRecords(const std::string& keyword)
{
    int y = 0;
    sections[0].visible = false;
    for (PYItem* entry : friendOrder) {
        const RosterInfo& r = *entry->roster;
        if (holds(r.displayname, keyword) || holds(r.zmpyq, keyword) || holds(r.zmpyf, keyword)) {
            openSection(sections[0], y);
            place(entry, y);
            shown.push_back(entry);
        }
    }
    sections[1].visible = false;
    const CmsMemberInfoEx* lastShown = nullptr;
    for (PYItem* entry : memberOrder) {
        const CmsMemberInfoEx& m = *entry->member;
        if (holds(m.name, keyword) || holds(m.udata_realname, keyword) || holds(m.pyq_name, keyword) ||
            holds(m.pyf_name, keyword)) {
            openSection(sections[1], y);
            if (!lastShown || lastShown->uid != m.uid) {
                place(entry, y);
                shown.push_back(entry);
                lastShown = &m;
            }
        }
    }
    return y;
}

// An unmarked entry keeps its old rectangle, so `matched` is tested first. A row at 23 answers for
// 23 to 52; a y on a header or below the last row gives null.
PYItem* PinyinIndex::entryAt(int y) const
{
    for (PYItem* entry : memberOrder) {
        if (entry->matched && y >= entry->rect.top() && y < entry->rect.top() + entry->rect.height())
            return entry;
    }
    for (PYItem* entry : friendOrder) {
        if (entry->matched && y >= entry->rect.top() && y < entry->rect.top() + entry->rect.height())
            return entry;
    }
    return nullptr;
}
