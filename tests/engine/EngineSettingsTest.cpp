#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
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
    EXPECT_EQ(settings.Get("im_domain"), "chat.example");
    EXPECT_EQ(settings.Get("weather_data_host"), "https://127.0.0.1:9");
    EXPECT_EQ(settings.Get("cms_url"), "https://cms.example:10443/");
    EXPECT_EQ(settings.Get("bulletin_service", "fallback"), "fallback");

    setenv("LUMO_IM_DOMAIN", "env.example", 1);
    EXPECT_EQ(settings.Get("im_domain"), "env.example");
    unsetenv("LUMO_IM_DOMAIN");

    // No file: every key falls back, and that is no failure.
    lumo::testing::TempDir empty;
    EXPECT_TRUE(settings.Load(empty.path()));
    EXPECT_EQ(settings.Get("im_domain", "lumo.im"), "lumo.im");
}

// Every key the engine reads is one a deployment can find: README.md lists
// it beside lumo.conf ("weather_*_host" stands for the weather hosts).
TEST(EngineSettings, EveryKeyTheEngineReadsIsListedInTheReadme)
{
    auto read = [](const std::string& path) {
        std::ifstream file(lumo::testing::sourceDir() + "/" + path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    const std::string engine = read("src/engine/CSLMWork.cpp");
    const std::string readme = read("README.md");
    ASSERT_FALSE(engine.empty());
    ASSERT_FALSE(readme.empty());
    const std::regex keyRe(R"re(settings\.Get\("(\w+)")re");
    int keys = 0;
    for (auto it = std::sregex_iterator(engine.begin(), engine.end(), keyRe); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1];
        ++keys;
        const bool weatherHost = key.rfind("weather_", 0) == 0 && key.size() > 13 &&
                                 key.compare(key.size() - 5, 5, "_host") == 0 &&
                                 readme.find("`weather_*_host`") != std::string::npos;
        EXPECT_TRUE(weatherHost || readme.find("`" + key + "`") != std::string::npos)
            << "lumo.conf key \"" << key << "\" is read by the engine but README.md does not list it";
    }
    EXPECT_GE(keys, 10);
}
