#pragma once

#include <QRect>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/contacts/logic/ContactRecords.h"

// Where the local search put its sections: a section is visible when it
// has a match, its header 23 pixels high, each shown entry 30.
struct SearchSection {
    QString title;
    QRect rect;
    bool visible = false;
};

// The local search's index over the friends and the organisation members.
// Friends are ordered by (full pinyin, person), members by (invitedtag, full
// pinyin, person); an entry whose key is already present is not kept. Records pointed to
// belong to the contacts data cache, which outlives the index.
class PinyinIndex {
public:
    PinyinIndex();
    ~PinyinIndex();
    PinyinIndex(const PinyinIndex&) = delete;
    PinyinIndex& operator=(const PinyinIndex&) = delete;

    // False when an entry with the same key is already indexed.
    bool addFriend(const RosterInfo* roster, QImage* picture);
    // Takes the friend's entry out of the search; false when none is
    // indexed. The entry lives on until the index goes, as a list may still
    // point at it.
    bool removeFriend(const RosterInfo* roster);
    bool addMember(const CmsMemberInfoEx* member, QImage* picture);

    // Marks and places the entries whose texts hold `keyword` (bytes, case
    // sensitive) and returns the height of the result.
    int search(const std::string& keyword);

    // The entries in set order.
    const std::vector<PYItem*>& friends() const { return friendOrder; }
    const std::vector<PYItem*>& members() const { return memberOrder; }
    const SearchSection& friendSection() const { return sections[0]; }
    const SearchSection& memberSection() const { return sections[1]; }
    const SearchSection& orgSection() const { return sections[2]; }
    // The matched entry under a y position, members first; null for none.
    PYItem* entryAt(int y) const;

    void setPicture(PYItem* entry, QImage* picture) { entry->picture = picture; }
    // A person's new picture, for the friend's entry and the member's; an
    // invited member's entry keeps its own.
    void setPictureOf(unsigned uid, QImage* picture);

private:
    // Pinyin first; the person decides between equal pinyin (two friends
    // named alike, or names without pinyin), so only the same person twice
    // counts as already indexed.
    struct FriendOrder {
        bool operator()(const PYItem* a, const PYItem* b) const
        {
            // One comparison of each text: the order is built one insertion
            // at a time, some sixteen comparisons each.
            if (const int pinyin = a->roster->zmpyq.compare(b->roster->zmpyq))
                return pinyin < 0;
            if (const int uid = a->roster->uid.compare(b->roster->uid))
                return uid < 0;
            return a->roster->jid < b->roster->jid;
        }
    };
    struct MemberOrder {
        bool operator()(const PYItem* a, const PYItem* b) const
        {
            if (a->member->invitedtag != b->member->invitedtag)
                return a->member->invitedtag < b->member->invitedtag;
            if (const int pinyin = a->member->pyq_name.compare(b->member->pyq_name))
                return pinyin < 0;
            return a->member->uid < b->member->uid;
        }
    };
    // The searched texts of one section in walk order, each field followed
    // by a NUL, so a keystroke is one scan of contiguous memory instead of a
    // walk through scattered records. The records do not change while indexed.
    struct SectionText {
        std::string text;
        std::vector<size_t> ends;  // where each entry's fields end
        std::vector<unsigned> uids;
    };

    // Keeps the walk order in a flat array beside each set.
    template <typename Set>
    static void reorder(const Set& set, std::vector<PYItem*>& order);
    // The walk over the records themselves.
    int searchRecords(const std::string& keyword);
    void rebuildFriendText();
    void rebuildMemberText();
    // Calls matched(i) for each entry of the section holding `keyword`, in
    // walk order.
    template <typename Matched>
    static void scan(const SectionText& section, const std::string& keyword, Matched matched);

    std::set<PYItem*, FriendOrder> friendSet;
    std::set<PYItem*, MemberOrder> memberSet;
    std::vector<PYItem*> friendOrder;
    std::vector<PYItem*> memberOrder;
    SectionText friendText;
    SectionText memberText;
    std::vector<PYItem*> shown;    // the entries the last search marked
    std::vector<PYItem*> retired;  // removed friends' entries
    // Every entry by person (friends, retired friends and members), for a
    // new picture: buckets by uid, chained through the entries themselves,
    // about kPerBucket entries a bucket. Linked as entries come, so a
    // picture change walks one short chain. The buckets sit in blocks of
    // kBlockBuckets that stay below malloc's large sizes: a large request
    // in the middle of a load makes malloc sort every small block freed so
    // far, which slowed the load's every later allocation.
    static constexpr size_t kPerBucket = 16;
    static constexpr size_t kBlockBuckets = 64;
    void link(PYItem* entry);
    // Twice the buckets, each chain split in place by the next bit of the uid.
    void growBuckets();
    PYItem*& bucket(size_t i) { return byPerson[i / kBlockBuckets][i % kBlockBuckets]; }
    std::vector<std::unique_ptr<PYItem*[]>> byPerson;
    size_t buckets = 0;  // a power of two
    size_t linked = 0;
    bool friendsDirty = false;
    bool membersDirty = false;
    SearchSection sections[3];
};
