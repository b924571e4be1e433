#include "chatcore/Jid.h"

#include <gtest/gtest.h>

using namespace chatcore;

TEST(JidTest, PartsOfAddresses)
{
    const struct {
        const char* jid;
        const char* bare;
        const char* uid;
        const char* uidOrWhole;
        const char* domain;
        const char* completed;  // with "@lumo.im" for a bare uid
    } cases[] = {
        {"10001@lumo.im/pc_ab12", "10001@lumo.im", "10001", "10001", "lumo.im", "10001@lumo.im/pc_ab12"},
        {"10001@lumo.im", "10001@lumo.im", "10001", "10001", "lumo.im", "10001@lumo.im"},
        {"room7@conference.lumo.im/10002", "room7@conference.lumo.im", "room7", "room7", "conference.lumo.im",
         "room7@conference.lumo.im/10002"},
        {"lumo.im", "lumo.im", "", "lumo.im", "lumo.im", "lumo.im@lumo.im"},
        {"10002", "10002", "", "10002", "10002", "10002@lumo.im"},
        {"", "", "", "", "", "@lumo.im"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jid);
        EXPECT_EQ(jid::bare(c.jid), c.bare);
        EXPECT_EQ(jid::uid(c.jid), c.uid);
        EXPECT_EQ(jid::uidOrWhole(c.jid), c.uidOrWhole);
        EXPECT_EQ(jid::domain(c.jid), c.domain);
        EXPECT_EQ(jid::completed(c.jid, "@lumo.im"), c.completed);
    }
}
