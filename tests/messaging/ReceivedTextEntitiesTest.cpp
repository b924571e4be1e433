#include <gtest/gtest.h>

#include <string>

#include "foundation/StringUtil.h"
#include "messaging/OutgoingText.h"

// A received text's entities resolved in one pass read as "&quot;" and then
// "&apos;" replaced everywhere read.
TEST(ReceivedTextEntities, OnePassReadsAsBothReplacements)
{
    const char* texts[] = {
        "",
        "no entities at all",
        "&quot;",
        "&apos;",
        "&quot;&apos;&quot;",
        "a &quot;b&quot; &apos;c&apos; &amp;quot; &amp;apos;",
        "&&quot;quot;",
        "&apos&apos;;",
        "&quo",
        "trailing &",
        "&amp;&lt;&gt;",
        "你好，&apos;草稿&apos;。&quot;会议&quot;",
        "&quot&quot;;&apos",
    };
    for (const char* text : texts) {
        const std::string both = replaceAll(replaceAll(text, "&quot;", "\""), "&apos;", "'");
        EXPECT_EQ(OutgoingText::UnescapeText(text), both) << text;
    }
}

// A long text full of entities is resolved in one pass.
TEST(ReceivedTextEntities, LongTextOfEntities)
{
    std::string text;
    std::string shown;
    for (int i = 0; i < 20000; ++i) {
        text += "&quot;x&apos;";
        shown += "\"x'";
    }
    EXPECT_EQ(OutgoingText::UnescapeText(text), shown);
}
