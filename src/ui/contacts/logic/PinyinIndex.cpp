#include "ui/contacts/logic/PinyinIndex.h"

namespace {

constexpr int kHeaderHeight = 23;
constexpr int kRowHeight = 30;

inline bool holds(const std::string& text, const std::string& keyword)
{
    return text.find(keyword) != std::string::npos;
}

void openSection(SearchSection& section, int& y)
{
    if (section.visible)
        return;
    section.visible = true;
    section.rect = QRect(0, y, 0, kHeaderHeight);
    y += kHeaderHeight;
}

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

PinyinIndex::~PinyinIndex()
{
    for (PYItem* entry : friendSet)
        delete entry;
    for (PYItem* entry : memberSet)
        delete entry;
}

bool PinyinIndex::addFriend(const RosterInfo* roster, QImage* picture)
{
    auto* entry = new PYItem;
    entry->type = 1;
    entry->roster = roster;
    entry->picture = picture;
    if (!friendSet.insert(entry).second) {
        delete entry;
        return false;
    }
    friendsDirty = true;
    return true;
}

bool PinyinIndex::addMember(const CmsMemberInfoEx* member, QImage* picture)
{
    auto* entry = new PYItem;
    entry->type = 2;
    entry->member = member;
    entry->picture = picture;
    if (!memberSet.insert(entry).second) {
        delete entry;
        return false;
    }
    membersDirty = true;
    return true;
}

template <typename Set>
void PinyinIndex::reorder(const Set& set, std::vector<PYItem*>& order)
{
    order.assign(set.begin(), set.end());
}

int PinyinIndex::search(const std::string& keyword)
{
    if (friendsDirty) {
        reorder(friendSet, friendOrder);
        friendsDirty = false;
    }
    if (membersDirty) {
        reorder(memberSet, memberOrder);
        membersDirty = false;
    }
    int y = 0;
    sections[0].visible = false;
    for (PYItem* entry : friendOrder) {
        entry->matched = false;
        const RosterInfo& r = *entry->roster;
        if (holds(r.displayname, keyword) || holds(r.zmpyq, keyword) || holds(r.zmpyf, keyword)) {
            openSection(sections[0], y);
            place(entry, y);
        }
    }
    sections[1].visible = false;
    const CmsMemberInfoEx* lastShown = nullptr;
    for (PYItem* entry : memberOrder) {
        entry->matched = false;
        const CmsMemberInfoEx& m = *entry->member;
        if (holds(m.name, keyword) || holds(m.udata_realname, keyword) || holds(m.pyq_name, keyword) ||
            holds(m.pyf_name, keyword)) {
            openSection(sections[1], y);
            // The same person in consecutive groups shows once.
            if (!lastShown || lastShown->uid != m.uid) {
                place(entry, y);
                lastShown = &m;
            }
        }
    }
    return y;
}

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
