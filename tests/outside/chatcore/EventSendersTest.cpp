/*
 * Checks the table of who may send which event, in three steps. declaredKinds parses the enums out
 * of IMEvent.h, and the first test demands that SendersOf has a row for every kind found there.
 * The second test compares chosen rows with their expected sender masks. The third asks
 * SenderTrusted about single stanzas, where the address, the stanza name and the context of the
 * session decide along with the row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chatcore/EventSenders.h"
#include "chatcore/IMEvent.h"
#include "support/TempDir.h"

using namespace chatcore;

namespace {

// One kind to look up: category and value are the arguments for SendersOf, and the name is there
// for the failure message.
struct DeclaredKind {
    int category;
    std::string name;
    int value;
};

// Every kind the event header declares, read from the header itself, so a
// kind added there later is checked without anyone adding it here. Each
// category of enum Category has its kinds in the enum named after it
// (Connection: ConnectionKind), so a new category is read too. The chat
// message kinds are the range between FirstChatMessage and LastChatMessage.
std::vector<DeclaredKind> declaredKinds(std::string* error, int* categoryCount)
{
    // Reads the header from the source tree at run time. If it cannot be opened the text is empty,
    // no enum is found, and the "no kinds found" error below reports it.
    std::ifstream file(lumo::testing::sourceDir() + "/src/outside/chatcore/IMEvent.h");
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    // Matches a plain enum with an optional underlying type, but not "enum class". The body ends
    // at the first closing brace, so a brace in a comment inside an enum would cut it short.
    const std::regex enumRe(R"(enum\s+(\w+)\s*(?::\s*\w+\s*)?\{([^}]*)\})");
    // Accepts a bare name or a name with a decimal number. Anything else, such as a hex value or a
    // sum, is reported as an error rather than skipped.
    const std::regex valueRe(R"(^\s*(\w+)\s*(=\s*(\d+))?\s*$)");
    std::map<std::string, std::map<std::string, int>> enums;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), enumRe); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // Line comments go before the split, since a comma inside one would make a false item.
        std::string body = std::regex_replace((*it)[2].str(), std::regex(R"(//[^\n]*)"), "");
        std::map<std::string, int>& values = enums[name];
        std::stringstream items(body);
        std::string item;
        // Counts as the compiler does for enumerators without a number: A, B = 5, C gives 0, 5 and
        // 6.
        int next = 0;
        while (std::getline(items, item, ',')) {
            // A comma after the last enumerator leaves a blank item.
            if (item.find_first_not_of(" \t\n") == std::string::npos)
                continue;
            std::smatch m;
            const bool kinds = name.size() > 4 && name.compare(name.size() - 4, 4, "Kind") == 0;
            // This has to come before the match below, which would reject a constant defined by an
            // expression.
            if (item.find("ChatMessage") != std::string::npos)
                continue;  // the range is taken from the header's own constants below
            // Enums whose names end in "Kind" must number each entry, while others such as
            // Category may leave the counting to the compiler.
            if (!std::regex_match(item, m, valueRe) || (kinds && !m[3].matched)) {
                *error = "a kind without its number in " + name + ": \"" + item + "\"";
                return {};
            }
            next = m[3].matched ? std::stoi(m[3]) : next;
            values[m[1]] = next++;
        }
    }
    std::vector<DeclaredKind> kinds;
    *categoryCount = 0;
    // If the header had no Category enum, operator[] would add an empty one and this loop would do
    // nothing. The checks after it then report the error.
    for (const auto& [category, value] : enums["Category"]) {
        ++*categoryCount;
        // A category without its enum is an error and not an empty category, as its kinds would
        // otherwise go unchecked.
        if (!enums.count(category + "Kind")) {
            *error = "category " + category + " has no enum " + category + "Kind of its kinds";
            return {};
        }
        for (const auto& [name, kind] : enums[category + "Kind"])
            kinds.push_back({value, name, kind});
        // These kinds have no enumerators of their own, so each number in the range gets a made-up
        // name.
        if (value == evt::Message)
            for (int kind = evt::FirstChatMessage; kind <= evt::LastChatMessage; ++kind)
                kinds.push_back({value, "chat message " + std::to_string(kind), kind});
    }
    // The check in the other direction: an enum such as FooKind without a category Foo would never
    // have been read by the loop above. The size test lets an enum named just "Kind" pass.
    for (const auto& [name, values] : enums) {
        const bool kindsEnum = name.size() > 4 && name.compare(name.size() - 4, 4, "Kind") == 0;
        if (kindsEnum && !enums["Category"].count(name.substr(0, name.size() - 4))) {
            *error = "enum " + name + " names no category of enum Category";
            return {};
        }
    }
    // Without this an empty result would let the test pass having checked nothing.
    if (kinds.empty())
        *error = "no kinds found in IMEvent.h";
    return kinds;
}

}  // namespace

// Each kind the client may raise has its row; the header's five families
// are all there.
TEST(EventSendersTest, EveryDeclaredKindHasARow)
{
    std::string error;
    int categories = 0;
    const std::vector<DeclaredKind> kinds = declaredKinds(&error, &categories);
    // Stops here, because the list is empty after an error and the counts below would only hide
    // the cause.
    ASSERT_TRUE(error.empty()) << error;
    std::map<int, int> perCategory;
    for (const DeclaredKind& kind : kinds) {
        ++perCategory[kind.category];
        EXPECT_TRUE(SendersOf(kind.category, kind.value).has_value())
            << kind.name << " (" << kind.category << "/" << kind.value << ") has no row: say who may send it";
    }
    // A category whose enum has no entries adds nothing to perCategory and makes the sizes differ.
    EXPECT_EQ(static_cast<int>(perCategory.size()), categories);
    EXPECT_GE(categories, 5);
    EXPECT_GE(perCategory[evt::Message], 14 + evt::EnvelopeCount * evt::ContentCount)
        << "the notices and the chat message kinds";
}

// A kind without a row comes from nobody; the room's notices only from the
// room's own address, what a member said from an occupant's.
TEST(EventSendersTest, RowsNameTheSendersOfEachNotice)
{
    // An empty optional means that the table has no row, while sender::Nobody is a row that names
    // no sender. Connected has such a row; kind 99 has none. Masks are compared whole, so an extra
    // sender fails as much as a missing one.
    const struct Case {
        int category;
        int kind;
        std::optional<unsigned> senders;
    } cases[] = {
        {evt::Message, evt::MemberAdded + 1, std::nullopt},
        {evt::Message, 99, std::nullopt},
        {evt::Connection, 99, std::nullopt},
        {9, 0, std::nullopt},
        {evt::Message, evt::MemberLeft, sender::Room},
        {evt::Message, evt::RoomEntry, sender::Room},
        {evt::Message, evt::Receipt, sender::Server | sender::JoinedRoom},
        {evt::Message, evt::MemberEntered, sender::Occupant},
        {evt::Message, evt::MemberAdded, sender::Room},
        {evt::Message, evt::MessageKindOf(evt::Room, evt::Picture), sender::Room | sender::Occupant},
        {evt::Message, evt::MessageKindOf(evt::Bulletin, evt::Text), sender::Bulletin},
        {evt::Message, evt::AuthRevoked, sender::Server},
        {evt::Connection, evt::PasswordChanged, sender::Server},
        {evt::Connection, evt::Connected, sender::Nobody},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendersOf(c.category, c.kind), c.senders) << c.category << "/" << c.kind;
}

// The decision over the table, one sender at a time: a kind is taken only
// from a sender its row names, a service's message is only its own kind, a
// one-to-one receipt never comes from a room, and a kind without a row or a
// row of nobody is taken from no one.
TEST(EventSendersTest, EachSenderIsTrustedOnlyWithTheKindsItsRowAllows)
{
    SenderContext context;
    context.domain = "lumo.im";
    context.ownJid = "10001@lumo.im/pc";
    context.pubsub = "pubsub.lumo.im";
    context.bulletin = "bulletin.lumo.im";
    context.roomService = "conference.lumo.im";
    // Only r1 counts as joined. A receipt from r2 is therefore refused, though r2 may still answer
    // a request for its address.
    context.joined = [](const std::string& room) { return room == "r1@conference.lumo.im"; };
    const int roomText = evt::MessageKindOf(evt::Room, evt::Text);
    const int singleText = evt::MessageKindOf(evt::OneToOne, evt::Text);
    const int bulletinText = evt::MessageKindOf(evt::Bulletin, evt::Text);
    const struct Case {
        int category;
        int kind;
        const char* stanza;
        // An empty address counts as the server, as the PasswordChanged rows show. Addresses are
        // compared whole: "lumo.im/x" is not the server, and a domain that merely begins with
        // conference.lumo.im is not the room service.
        const char* from;
        // Needed for RoomAddress, which is taken from r2 only in an iq that answers a request. The
        // same answer in a message is refused.
        bool answers;
        // Marks a receipt for a one-to-one chat. It turns the joined room r1 from an accepted
        // sender into a refused one, while the server stays accepted.
        bool singleReceipt;
        bool trusted;
    } cases[] = {
        {evt::Message, roomText, "message", "r1@conference.lumo.im/张三", false, false, true},
        {evt::Message, roomText, "message", "r1@conference.lumo.im", false, false, true},
        {evt::Message, roomText, "message", "10002@lumo.im/pc", false, false, false},
        {evt::Message, roomText, "message", "r1@conference.lumo.im.evil/x", false, false, false},
        {evt::Message, roomText, "message", "bulletin.lumo.im", false, false, false},
        {evt::Message, bulletinText, "message", "bulletin.lumo.im", false, false, true},
        {evt::Message, bulletinText, "message", "10002@lumo.im", false, false, false},
        {evt::Message, singleText, "message", "10002@lumo.im/pc", false, false, true},
        {evt::Message, singleText, "message", "bulletin.lumo.im", false, false, false},
        {evt::Message, singleText, "message", "pubsub.lumo.im", false, false, false},
        {evt::Message, evt::Published, "message", "pubsub.lumo.im", false, false, true},
        {evt::Message, evt::Published, "message", "10002@lumo.im", false, false, false},
        {evt::Connection, evt::PasswordChanged, "message", "", false, false, true},
        {evt::Connection, evt::PasswordChanged, "message", "lumo.im", false, false, true},
        {evt::Connection, evt::PasswordChanged, "message", "10001@lumo.im", false, false, false},
        {evt::Connection, evt::PasswordChanged, "message", "lumo.im/x", false, false, false},
        {evt::Presence, evt::RosterPush, "iq", "10001@lumo.im", false, false, true},
        {evt::Presence, evt::RosterPush, "iq", "10001@lumo.im/other", false, false, false},
        {evt::Message, evt::Receipt, "message", "r1@conference.lumo.im", false, false, true},
        {evt::Message, evt::Receipt, "message", "r1@conference.lumo.im", false, true, false},
        {evt::Message, evt::Receipt, "message", "r2@conference.lumo.im", false, false, false},
        {evt::Message, evt::Receipt, "message", "lumo.im", false, true, true},
        {evt::Message, evt::Receipt, "message", "10002@lumo.im", false, true, false},
        {evt::Message, evt::RoomAddress, "iq", "r2@conference.lumo.im", true, false, true},
        {evt::Message, evt::RoomAddress, "iq", "r2@conference.lumo.im", false, false, false},
        {evt::Message, evt::RoomAddress, "message", "r2@conference.lumo.im", true, false, false},
        {evt::Message, evt::PeerRead, "message", "10002@lumo.im/pc", false, false, true},
        {evt::Message, evt::PeerRead, "message", "r1@conference.lumo.im/张三", false, false, false},
        {evt::Message, evt::MemberLeft, "presence", "r1@conference.lumo.im/张三", false, false, false},
        {evt::Connection, evt::Connected, "message", "", false, false, false},
        {evt::Message, 99, "message", "", false, false, false},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so no flag carries over from the one before.
        SenderStanza stanza;
        stanza.name = c.stanza;
        stanza.from = c.from;
        stanza.answersRequest = c.answers;
        stanza.singleChatReceipt = c.singleReceipt;
        EXPECT_EQ(SenderTrusted(c.category, c.kind, stanza, context), c.trusted)
            << c.category << "/" << c.kind << " " << c.stanza << " from \"" << c.from << "\"";
    }
}
