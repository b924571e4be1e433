#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>

#include "records/UidAppearInfo.h"

// How an answer about other users' avatars and signatures is sorted against
// the avatar map: which items need their picture fetched, which are new to
// the map, which change an entry, and which change nothing.
class AppearBatches {
public:
    // The local path of an avatar address, fetched when missing; false when
    // there is no file for it afterwards.
    using Fetch = std::function<bool(const std::string& url, std::string& path)>;

    // "&amp;", "&lt;", "&gt;" and "&quot;" resolved in that order, each
    // replacement searching again from the start.
    static std::string UnescapeSignature(const std::string& text);

    // A uid-list answer: signatures unescaped, then each item classified
    // against the snapshot entry of its uid (see the table in the .cpp).
    static void ClassifyBatch(const std::map<int, UidAppearInfo>& snapshot, std::list<UidAppearInfo> items,
                              const Fetch& fetch, std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added);

    // Avatar items of roster contacts: every picture fetched; new uids are
    // added, entries with the same picture and signature skipped, the rest
    // changed.
    static void ClassifyRosterAppear(const std::map<int, UidAppearInfo>& snapshot, std::list<UidAppearInfo> items,
                                     const Fetch& fetch, std::list<UidAppearInfo>& changed,
                                     std::list<UidAppearInfo>& added);
};
