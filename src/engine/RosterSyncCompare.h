#pragma once

// The full comparison, a template so the benchmark and the tests can pass
// their own picture fetch. Included by RosterSync.h only.

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace rostercompare {

// The fields a received item gives a known one; the local star, pin and
// picture stay. A server gives the items a subscription made no name: an
// empty name never replaces the one already known.
inline void copyServerFields(const RosterInfo& from, RosterInfo& to)
{
    to.ask = from.ask;
    to.beizhu = from.beizhu;
    to.bzpyf = from.bzpyf;
    to.bzpyq = from.bzpyq;
    if (!from.displayname.empty())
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
RosterSync::Merge RosterSync::CompareLists(std::list<RosterInfo> old, const std::list<RosterInfo>& received,
                                           Fetch fetch)
{
    using namespace rostercompare;
    Merge result;
    // The first old item of each jid, and the next of the same jid after an
    // item, so the walk is linear in both lists and visits every old item of
    // a jid in cache order.
    std::unordered_map<std::string_view, RosterInfo*> firstOf;
    std::unordered_map<const RosterInfo*, RosterInfo*> nextOf;
    firstOf.reserve(old.size());
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        RosterInfo*& first = firstOf[it->jid];
        if (first)
            nextOf.emplace(&*it, first);
        first = &*it;
    }
    std::list<RosterInfo> added;
    std::unordered_set<std::string_view> mentioned;
    mentioned.reserve(received.size());
    for (const RosterInfo& in : received) {
        mentioned.insert(in.jid);
        const auto found = firstOf.find(in.jid);
        if (found == firstOf.end()) {
            added.push_back(in);
            RosterInfo& item = added.back();
            Unescape(item);
            if (!item.photourl.empty())
                fetch(item);
            if (RosterCache::IsFriendSub(item.sub))
                result.changes.push_back(RosterChange{item, 1, 0});
            continue;
        }
        // Most names hold nothing escaped: the item itself is read then.
        const bool escaped = in.displayname.find('&') != std::string::npos || in.remark.find('&') != std::string::npos;
        RosterInfo unescaped;
        if (escaped) {
            unescaped = in;
            Unescape(unescaped);
        }
        const RosterInfo& item = escaped ? unescaped : in;
        for (RosterInfo* known = found->second; known;) {
            const bool was = RosterCache::IsFriendSub(known->sub);
            copyServerFields(item, *known);
            if (known->photourl != item.photourl) {
                known->photourl = item.photourl;
                fetch(*known);
            }
            const bool now = RosterCache::IsFriendSub(item.sub);
            int operation = 0;
            if (was)
                operation = now ? 3 : 2;
            else if (now)
                operation = 1;
            if (operation != 0)
                result.changes.push_back(RosterChange{*known, operation, 0});
            const auto next = nextOf.find(known);
            known = next == nextOf.end() ? nullptr : next->second;
        }
    }
    // The whole roster: what it no longer holds has ended while we were away
    // (or on a server that forgot it), and leaves.
    for (auto it = old.begin(); it != old.end();) {
        if (mentioned.count(it->jid)) {
            ++it;
            continue;
        }
        if (RosterCache::IsFriendSub(it->sub))
            result.changes.push_back(RosterChange{*it, 2, 0});
        it = old.erase(it);
    }
    result.merged = std::move(old);
    result.merged.splice(result.merged.end(), added);
    return result;
}
