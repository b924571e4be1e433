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
// kind added there later is checked without anyone adding it here. The chat
// message kinds are the range between FirstChatMessage and LastChatMessage.
std::vector<DeclaredKind> declaredKinds(std::string* error)
{
    std::ifstream file(lumo::testing::sourceDir() + "/src/outside/chatcore/IMEvent.h");
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const std::map<std::string, int> categories = {{"ConnectionKind", evt::Connection},
                                                   {"PresenceKind", evt::Presence},
                                                   {"MessageKind", evt::Message},
                                                   {"IdentityKind", evt::Identity},
                                                   {"TrafficKind", evt::Traffic}};
    std::vector<DeclaredKind> kinds;
    const std::regex enumRe(R"(enum\s+(\w+)\s*\{([^}]*)\})");
    const std::regex valueRe(R"(^\s*(\w+)\s*(=\s*(\d+))?\s*$)");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), enumRe); it != std::sregex_iterator(); ++it) {
        auto category = categories.find((*it)[1]);
        if (category == categories.end())
            continue;
        std::string body = std::regex_replace((*it)[2].str(), std::regex(R"(//[^\n]*)"), "");
        std::map<std::string, int> values;
        std::stringstream items(body);
        std::string item;
        while (std::getline(items, item, ',')) {
            if (item.find_first_not_of(" \t\n") == std::string::npos)
                continue;
            std::smatch m;
            if (!std::regex_match(item, m, valueRe) || !m[3].matched) {
                *error = "a kind without its number in " + (*it)[1].str() + ": \"" + item + "\"";
                return {};
            }
            values[m[1]] = std::stoi(m[3]);
        }
        for (const auto& [name, value] : values) {
            if (name == "FirstChatMessage" || name == "LastChatMessage")
                continue;
            kinds.push_back({category->second, name, value});
        }
        if (values.count("FirstChatMessage") && values.count("LastChatMessage"))
            for (int kind = values["FirstChatMessage"]; kind <= values["LastChatMessage"]; ++kind)
                kinds.push_back({category->second, "chat message " + std::to_string(kind), kind});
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
    const std::vector<DeclaredKind> kinds = declaredKinds(&error);
    ASSERT_TRUE(error.empty()) << error;
    std::map<int, int> perCategory;
    for (const DeclaredKind& kind : kinds) {
        ++perCategory[kind.category];
        EXPECT_TRUE(SendersOf(kind.category, kind.value).has_value())
            << kind.name << " (" << kind.category << "/" << kind.value << ") has no row: say who may send it";
    }
    EXPECT_EQ(perCategory.size(), 5u);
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
