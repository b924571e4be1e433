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

// A room's node names its conversation only when no person's or bulletin's
// conversation can have that name.
TEST(JidTest, RoomNodesThatNameTheirConversation)
{
    const struct {
        const char* node;
        bool usable;
    } cases[] = {
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", true},  // as this client makes them
        {"01234567890123456789012345678901", true},  // 32 digits: hexadecimal too
        {"room7", true},
        {"2002", false},  // a person's uid
        {"4294967295", false},
        {"0123456789012345678901234567890", false},
        {"bulletin1", false},  // an organisation's bulletins
        {"bulletin", false},
        {"Bulletin1", false},
        {"BULLETIN999", false},
        {"bulleti", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jid::roomNodeUsable(c.node), c.usable) << "\"" << c.node << "\"";
}

// A uid stands for one person only when written as that person's number;
// anything else that begins like it names nobody.
TEST(JidTest, UidNumbers)
{
    const struct {
        const char* address;
        std::uint32_t number;
    } cases[] = {
        {"2002@lumo.im", 2002},
        {"2002@lumo.im/pc_ab12", 2002},
        {"1@lumo.im", 1},
        {"4294967295@lumo.im", 4294967295u},
        {"2002abc@lumo.im", 0},
        {"002002@lumo.im", 0},
        {"2002.5@lumo.im", 0},
        {"4294969298@lumo.im", 0},  // 2^32 + 2002
        {"4294967296@lumo.im", 0},
        {"99999999999@lumo.im", 0},
        {"18446744073709553618@lumo.im", 0},  // 2^64 + 2002
        {"@lumo.im", 0},
        {"0@lumo.im", 0},
        {"+2002@lumo.im", 0},
        {"-2002@lumo.im", 0},
        {" 2002@lumo.im", 0},
        {"2002 @lumo.im", 0},
        {"2002\n@lumo.im", 0},
        {"0x7d2@lumo.im", 0},
        {"２００２@lumo.im", 0},  // full-width digits
        {"2002", 0},              // no address: no "@"
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(jid::uidNumberOf(c.address), c.number);
        EXPECT_EQ(jid::uidNumber(jid::uid(c.address)), c.number);
    }
    EXPECT_EQ(jid::uidNumber("2002"), 2002u);
    EXPECT_EQ(jid::uidNumber("2002@lumo.im"), 0u) << "a uid, not an address";
}

// The resource of an address, and whether it has one: a room member's nick
// may itself hold a "/".
TEST(JidTest, ResourceAndBareness)
{
    const struct {
        const char* jid;
        const char* resource;
        bool bare;
    } cases[] = {
        {"10001@lumo.im/pc_ab12", "pc_ab12", false},
        {"room7@conference.lumo.im/张三/二", "张三/二", false},
        {"room7@conference.lumo.im/", "", false},
        {"10001@lumo.im", "", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jid);
        EXPECT_EQ(jid::resource(c.jid), c.resource);
        EXPECT_EQ(jid::isBare(c.jid), c.bare);
    }
}

// An address names a person only as the chat server would take it for one
// of its own accounts: a bare address on the user's chat domain with a uid
// written the one way. Anything else is nobody, and a sender's resource is
// his device, not another person.
TEST(JidTest, PersonUidsOnlyOnTheOwnChatDomain)
{
    const struct {
        const char* address;
        const char* person;  // personUid with chat domain "lumo.im"
        const char* sender;  // senderUid
    } cases[] = {
        {"2002@lumo.im", "2002", "2002"},
        {"2002@LUMO.IM", "2002", "2002"},
        {"2002@Lumo.Im", "2002", "2002"},
        {"2002@lumo.im.", "2002", "2002"},  // the empty root label, as the server drops it
        {"4294967295@lumo.im", "4294967295", "4294967295"},
        {"2002@lumo.im/pc_ab12", "", "2002"},
        {"2002@lumo.im/", "", "2002"},
        {"2002@evil.example", "", ""},
        {"2003@evil.example", "", ""},
        {"2002@conference.lumo.im", "", ""},
        {"2002@pubsub.lumo.im", "", ""},
        {"2002@bulletin.lumo.im", "", ""},
        {"2002@lumo.im.evil.example", "", ""},
        {"2002@xlumo.im", "", ""},
        {"2002@lumo.imm", "", ""},
        {"2002@lumo.im ", "", ""},
        {"2002@ lumo.im", "", ""},
        {"2002@lumo.im\t", "", ""},
        {"2002@lumo.im..", "", ""},
        {"2002@lumo.im.\n", "", ""},
        {"2002@ｌｕｍｏ.im", "", ""},  // full-width letters: not compared here
        {"2002@lumo。im", "", ""},
        {"2002@lumo.im@lumo.im", "", ""},
        {"2002@", "", ""},
        {"2002@.", "", ""},
        {"@lumo.im", "", ""},
        {"02002@lumo.im", "", ""},
        {"+2002@lumo.im", "", ""},
        {" 2002@lumo.im", "", ""},
        {"2002 @lumo.im", "", ""},
        {"0@lumo.im", "", ""},
        {"4294969298@lumo.im", "", ""},  // 2^32 + 2002
        {"２００２@lumo.im", "", ""},
        {"std-peer@lumo.im", "", ""},
        {"lumo.im", "", ""},
        {"2002", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.address + "\"");
        EXPECT_EQ(jid::personUid(c.address, "lumo.im"), c.person);
        EXPECT_EQ(jid::senderUid(c.address, "lumo.im"), c.sender);
    }
    EXPECT_EQ(jid::personUid("2002@lumo.im", ""), "") << "no chat domain known: nobody";
    EXPECT_EQ(jid::personUid("2002@localhost", "LocalHost"), "2002");
}
