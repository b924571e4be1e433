#include <gtest/gtest.h>

#include <cstdlib>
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
