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
    std::ifstream file(lumo::testing::sourceDir() + "/src/outside/chatcore/IMEvent.h");
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const std::regex enumRe(R"(enum\s+(\w+)\s*(?::\s*\w+\s*)?\{([^}]*)\})");
    const std::regex valueRe(R"(^\s*(\w+)\s*(=\s*(\d+))?\s*$)");
    std::map<std::string, std::map<std::string, int>> enums;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), enumRe); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        std::string body = std::regex_replace((*it)[2].str(), std::regex(R"(//[^\n]*)"), "");
        std::map<std::string, int>& values = enums[name];
        std::stringstream items(body);
        std::string item;
        int next = 0;
        while (std::getline(items, item, ',')) {
            if (item.find_first_not_of(" \t\n") == std::string::npos)
                continue;
            std::smatch m;
            const bool kinds = name.size() > 4 && name.compare(name.size() - 4, 4, "Kind") == 0;
            if (item.find("ChatMessage") != std::string::npos)
                continue;  // the range is taken from the header's own constants below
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
    for (const auto& [category, value] : enums["Category"]) {
        ++*categoryCount;
        if (!enums.count(category + "Kind")) {
            *error = "category " + category + " has no enum " + category + "Kind of its kinds";
            return {};
        }
        for (const auto& [name, kind] : enums[category + "Kind"])
            kinds.push_back({value, name, kind});
        if (value == evt::Message)
            for (int kind = evt::FirstChatMessage; kind <= evt::LastChatMessage; ++kind)
                kinds.push_back({value, "chat message " + std::to_string(kind), kind});
    }
    for (const auto& [name, values] : enums) {
        const bool kindsEnum = name.size() > 4 && name.compare(name.size() - 4, 4, "Kind") == 0;
        if (kindsEnum && !enums["Category"].count(name.substr(0, name.size() - 4))) {
            *error = "enum " + name + " names no category of enum Category";
            return {};
        }
    }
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
    ASSERT_TRUE(error.empty()) << error;
    std::map<int, int> perCategory;
    for (const DeclaredKind& kind : kinds) {
        ++perCategory[kind.category];
        EXPECT_TRUE(SendersOf(kind.category, kind.value).has_value())
            << kind.name << " (" << kind.category << "/" << kind.value << ") has no row: say who may send it";
    }
    EXPECT_EQ(static_cast<int>(perCategory.size()), categories);
    EXPECT_GE(categories, 5);
    EXPECT_GE(perCategory[evt::Message], 14 + 21) << "the notices and the chat message kinds";
}

// A kind without a row comes from nobody; the room's notices only from the
// room's own address, what a member said from an occupant's.
TEST(EventSendersTest, RowsNameTheSendersOfEachNotice)
{
    const struct Case {
        int category;
        int kind;
        std::optional<unsigned> senders;
    } cases[] = {
        {evt::Message, 27, std::nullopt},
        {evt::Message, 99, std::nullopt},
        {evt::Connection, 99, std::nullopt},
        {9, 0, std::nullopt},
        {evt::Message, evt::MemberLeft, sender::Room},
        {evt::Message, evt::RoomEntry, sender::Room},
        {evt::Message, evt::Receipt, sender::Server | sender::JoinedRoom},
        {evt::Message, evt::MemberEntered, sender::Occupant},
        {evt::Message, evt::MessageKindOf(evt::Room, evt::Picture), sender::Room | sender::Occupant},
        {evt::Message, evt::MessageKindOf(evt::Bulletin, evt::Text), sender::Bulletin},
        {evt::Message, evt::AuthRevoked, sender::Server},
        {evt::Connection, evt::PasswordChanged, sender::Server},
        {evt::Connection, evt::Connected, sender::Nobody},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendersOf(c.category, c.kind), c.senders) << c.category << "/" << c.kind;
}
