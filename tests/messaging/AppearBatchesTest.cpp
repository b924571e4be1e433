/*
 * Checks how incoming appearance items are sorted into changed and added lists against a snapshot
 * keyed by uid. A fake fetch stands in for the picture download: it maps an address to a local
 * path and, in the first test, records what was asked for. The batch test covers the picture
 * states row by row, and the roster test shows that known, unchanged entries cause no work.
 */
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>

#include "messaging/AppearBatches.h"

namespace {

UidAppearInfo item(int uid, const std::string& url, const std::string& local = "", const std::string& sign = "")
{
    UidAppearInfo info;
    info.uid = uid;
    info.photourl = url;
    info.photourllocalstore = local;
    info.signature = sign;
    return info;
}

// Returns a pointer into the list, valid only while the list lives and keeps that entry, or null
// when the uid is absent.
const UidAppearInfo* find(const std::list<UidAppearInfo>& list, int uid)
{
    for (const UidAppearInfo& info : list) {
        if (info.uid == uid)
            return &info;
    }
    return nullptr;
}

}  // namespace

TEST(AppearBatches, BatchItemsAreClassifiedAgainstTheMap)
{
    std::map<int, UidAppearInfo> snapshot = {
        {2, item(2, "")},
        {3, item(3, "")},
        {4, item(4, "http://p/old.png", "/a/old.png")},
        {5, item(5, "http://p/same.png", "/a/same.png")},
        {6, item(6, "http://p/same6.png", "/a/same6.png")},
        {7, item(7, "http://p/kept.png", "/a/kept.png")},
        {8, item(8, "http://p/old8.png", "/a/old8.png")},
    };
    std::set<std::string> unreachable = {"http://p/down.png"};
    std::list<std::string> fetched;
    auto fetch = [&](const std::string& url, std::string& path) {
        fetched.push_back(url);
        if (url.empty())
            return false;
        path = "/a/" + url.substr(9);
        return unreachable.count(url) == 0;
    };
    std::list<UidAppearInfo> changed, added;
    // In uid 9's signature "&amp;lt;" first becomes "&lt;" and then "<", so two levels of escaping
    // are undone.
    AppearBatches::ClassifyBatch(
        snapshot,
        {item(1, "http://p/new.png"), item(2, "http://p/first.png"), item(3, ""), item(4, "http://p/newer.png"),
         item(5, "http://p/same.png"), item(6, "http://p/same6.png", "/a/same6.png"), item(7, ""),
         item(8, "http://p/down.png"), item(9, "", "", "a &amp;lt;b&amp;gt; &quot;c&quot;")},
        fetch, changed, added);

    struct Row {
        int uid;
        const char* list;
        int status;
        const char* local;
        const char* old;
    };
    // Uid 4 has a new address and an earlier file, so it gets status 2 and keeps the old path;
    // uids 1 and 2 had no file and get 3. Uids 5 and 6 both repeat the known address, but only 6
    // brings a local path, so 5 is fetched again and 6 is left out. For uid 7 an empty address
    // does not clear the picture already known.
    const Row rows[] = {
        {1, "added", 3, "/a/new.png", ""},
        {2, "changed", 3, "/a/first.png", ""},
        {3, "changed", 0, "", ""},
        {4, "changed", 2, "/a/newer.png", "/a/old.png"},
        {5, "changed", 3, "/a/same.png", ""},
        {6, "neither", 0, "", ""},
        {7, "neither", 0, "", ""},
        {8, "changed", 0, "", ""},  // the fetch failed: fields kept
        {9, "added", 0, "", ""},    // no address, no file
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid);
        const UidAppearInfo* inChanged = find(changed, row.uid);
        const UidAppearInfo* inAdded = find(added, row.uid);
        const std::string list = inChanged ? "changed" : inAdded ? "added" : "neither";
        EXPECT_EQ(list, row.list);
        if (const UidAppearInfo* got = inChanged ? inChanged : inAdded) {
            EXPECT_EQ(got->photostatus, row.status);
            EXPECT_EQ(got->photourllocalstore, row.local);
            EXPECT_EQ(got->oldphotourllocalstore, row.old);
        }
    }
    // Doubly escaped: "&amp;" first, then each replacement from the start.
    EXPECT_EQ(find(added, 9)->signature, "a <b> \"c\"");
    // The fetches run in batch order. Uids 3, 6 and 7 cause none, while the new uid 9 is asked for
    // even with an empty address, which is the last entry.
    EXPECT_EQ(fetched, (std::list<std::string>{"http://p/new.png", "http://p/first.png", "http://p/newer.png",
                                               "http://p/same.png", "http://p/down.png", ""}));
}

TEST(AppearBatches, RosterItemsSkipWhatIsUnchanged)
{
    std::map<int, UidAppearInfo> snapshot = {
        {1, item(1, "http://p/a.png", "/a/a.png", "hi")},
        {2, item(2, "http://p/b.png", "/a/b.png", "hi")},
    };
    auto fetch = [](const std::string& url, std::string& path) {
        path = "/a/" + url.substr(9);
        return true;
    };
    std::list<UidAppearInfo> changed, added;
    // Uid 1 repeats its address and signature and is skipped, although it brings no local path;
    // the batch call treats that case as changed. Uid 2 differs only in its signature, and uid 3
    // is not in the snapshot, so its picture is fetched.
    AppearBatches::ClassifyRosterAppear(
        snapshot,
        {item(1, "http://p/a.png", "", "hi"), item(2, "http://p/b.png", "", "new"), item(3, "http://p/c.png")}, fetch,
        changed, added);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.front().uid, 2);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front().photourllocalstore, "/a/c.png");
}
