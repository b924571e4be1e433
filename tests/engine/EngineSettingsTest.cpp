#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/EngineSettings.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"

TEST(EngineSettings, FileBesideTheProgramAndEnvironmentOverrides)
{
    lumo::testing::TempDir folder;
    const std::string text =
        "# deployment\n"
        "im_domain = chat.example\n"
        "  weather_data_host=https://127.0.0.1:9\n"
        "not a setting\n"
        "cms_url = https://cms.example:10443/ \n";
    ASSERT_TRUE(writeFileBytes(folder.file("lumo.conf"), text.data(), text.size()));

    EngineSettings settings;
    ASSERT_TRUE(settings.Load(folder.path()));
    EXPECT_EQ(settings.Get(Setting::im_domain), "chat.example");
    EXPECT_EQ(settings.Get(Setting::weather_data_host), "https://127.0.0.1:9");
    EXPECT_EQ(settings.Get(Setting::cms_url), "https://cms.example:10443/");
    EXPECT_EQ(settings.Get(Setting::bulletin_service, "fallback"), "fallback");

    setenv("LUMO_IM_DOMAIN", "env.example", 1);
    EXPECT_EQ(settings.Get(Setting::im_domain), "env.example");
    unsetenv("LUMO_IM_DOMAIN");

    // No file: every key falls back, and that is no failure.
    lumo::testing::TempDir empty;
    EXPECT_TRUE(settings.Load(empty.path()));
    EXPECT_EQ(settings.Get(Setting::im_domain, "lumo.im"), "lumo.im");
}

// Every key the client reads is one a deployment can find: README.md lists
// it beside lumo.conf ("weather_*_host" stands for the weather hosts). The
// engine reads keys only through their names in LUMO_SETTING_KEYS, so the
// list is every key, however the reading code spells it; and a variable
// "LUMO_..." that some program reads outside that list (the updater's
// LUMO_CA_FILE) is listed in README.md too.
TEST(EngineSettings, EveryKeyTheEngineReadsIsListedInTheReadme)
{
    auto read = [](const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    const std::string readme = read(lumo::testing::sourceDir() + "/README.md");
    ASSERT_FALSE(readme.empty());
    const Setting settings[] = {
#define LUMO_SETTING_VALUE(key) Setting::key,
        LUMO_SETTING_KEYS(LUMO_SETTING_VALUE)
#undef LUMO_SETTING_VALUE
    };
    std::set<std::string> variables;
    for (Setting setting : settings) {
        const std::string key = SettingKey(setting);
        std::string variable = "LUMO_";
        for (char c : key)
            variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        variables.insert(variable);
        const bool weatherHost = key.rfind("weather_", 0) == 0 && key.size() > 13 &&
                                 key.compare(key.size() - 5, 5, "_host") == 0 &&
                                 readme.find("`weather_*_host`") != std::string::npos;
        EXPECT_TRUE(weatherHost || readme.find("`" + key + "`") != std::string::npos)
            << "lumo.conf key \"" << key << "\" is read by the engine but README.md does not list it";
    }
    EXPECT_GE(variables.size(), 10u);

    const std::regex variableRe(R"re("(LUMO_[A-Z0-9_]+)")re");
    int sources = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(lumo::testing::sourceDir() + "/src")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        ++sources;
        const std::string text = read(entry.path().string());
        if (text.find("\"LUMO_") == std::string::npos)
            continue;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), variableRe); it != std::sregex_iterator(); ++it) {
            const std::string variable = (*it)[1];
            EXPECT_TRUE(variables.count(variable) || readme.find("`" + variable + "`") != std::string::npos)
                << entry.path().string() << " reads \"" << variable
                << "\", which is no key of LUMO_SETTING_KEYS (engine/EngineSettings.h) and README.md does not list";
        }
    }
    EXPECT_GT(sources, 100);
}
