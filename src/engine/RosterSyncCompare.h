#pragma once

// The full comparison, a template so the benchmark and the tests can pass
// their own picture fetch. Included by RosterSync.h only.

#include <unordered_map>

namespace rostercompare {

inline bool isFriendSub(const std::string& sub)
{
    return sub == "both" || sub == "to";
}

// The fields a received item gives a known one; the local star, pin and
// picture stay.
inline void copyServerFields(const RosterInfo& from, RosterInfo& to)
{
    to.ask = from.ask;
    to.beizhu = from.beizhu;
    to.bzpyf = from.bzpyf;
    to.bzpyq = from.bzpyq;
    to.displayname = from.displayname;
    to.gqpyf = from.gqpyf;
    to.gqpyq = from.gqpyq;
    to.remark = from.remark;
    to.sex = from.sex;
    to.sub = from.sub;
    to.zmpyf = from.zmpyf;
    to.zmpyq = from.zmpyq;
}

}  // namespace rostercompare

template <typename Fetch>
RosterSync::Merge RosterSync::CompareLists(std::list<RosterInfo> old, std::list<RosterInfo> received, Fetch fetch)
{
    using namespace rostercompare;
    Merge result;
    // Every old item of a jid, so the walk is linear in both lists.
    std::unordered_map<std::string, std::list<RosterInfo*>> byJid;
    byJid.reserve(old.size() * 2);
    for (RosterInfo& item : old)
        byJid[item.jid].push_back(&item);
    std::list<RosterInfo> added;
    for (RosterInfo& item : received) {
        Unescape(item);
        const auto found = byJid.find(item.jid);
        if (found == byJid.end()) {
            if (!item.photourl.empty())
                fetch(item);
            added.push_back(item);
            if (item.sub == "both")
                result.changes.push_back(RosterChange{added.back(), 1, 0});
            continue;
        }
        for (RosterInfo* known : found->second) {
            const std::string oldSub = known->sub;
            copyServerFields(item, *known);
            if (known->photourl != item.photourl) {
                known->photourl = item.photourl;
                fetch(*known);
            }
            const bool was = isFriendSub(oldSub);
            const bool now = isFriendSub(item.sub);
            int operation = 0;
            if (was)
                operation = now ? 3 : 2;
            else if (item.sub == "both")
                operation = 1;
            if (operation != 0)
                result.changes.push_back(RosterChange{*known, operation, 0});
        }
    }
    result.merged = std::move(old);
    result.merged.splice(result.merged.end(), added);
    return result;
}
