#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chatcore/IncomingIds.h"

namespace {

using chatcore::IncomingIds;

// A delayed stanza delivered again on a later connection keeps its id; the
// same sender, stamp and body again on one connection is another message;
// stanzas without a stamp never share an id.
TEST(IncomingIdsTest, RedeliveryKeepsTheIdAndCopiesAreNumbered)
{
    const std::string stamp = "2026-12-12T20:30:00Z";
    IncomingIds first;
    const std::string a = first.IdFor("bob@localhost/pc", stamp, "ok");
    const std::string a2 = first.IdFor("bob@localhost/pc", stamp, "ok");
    const std::string b = first.IdFor("bob@localhost/pc", stamp, "okay");
    EXPECT_EQ(a.compare(0, 3, "in-"), 0);
    EXPECT_NE(a, a2);
    EXPECT_NE(a, b);

    first.Reset();  // the next connection
    EXPECT_EQ(first.IdFor("bob@localhost/pc", stamp, "ok"), a);
    EXPECT_EQ(first.IdFor("bob@localhost/pc", stamp, "ok"), a2);
    IncomingIds other;  // another client, the same stanza
    EXPECT_EQ(other.IdFor("bob@localhost/pc", stamp, "ok"), a);

    struct Case {
        const char* label;
        std::string from, stamp, body;
    };
    const Case differing[] = {
        {"other sender", "carol@localhost/pc", stamp, "ok"},
        {"other stamp", "bob@localhost/pc", "2026-12-12T20:30:01Z", "ok"},
        {"fields run together", "bob@localhost/pc", stamp + "ok", ""},
    };
    for (const Case& c : differing)
        EXPECT_NE(other.IdFor(c.from, c.stamp, c.body), a) << c.label;

    std::set<std::string> fresh;
    for (int i = 0; i < 100; ++i)
        fresh.insert(other.IdFor("bob@localhost/pc", "", "ok"));
    EXPECT_EQ(fresh.size(), 100u);
}

}  // namespace
