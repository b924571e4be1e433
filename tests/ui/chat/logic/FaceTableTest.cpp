/*
 * Checks that a FaceTable loads its two emoticon groups from XML, finds entries by index and by
 * name, and keeps its contents when a load fails. The XML is written to a temporary directory
 * first, because load() takes a path.
 */
#include "ui/chat/logic/FaceTable.h"

#include <gtest/gtest.h>

#include "ChatTestFaces.h"
#include "support/TempDir.h"

using lumo::testing::TempDir;

TEST(FaceTable, ReadsBothGroupsNumberedClassicFirst)
{
    TempDir dir;
    ASSERT_TRUE(chattest::writeFile(dir.file("face.xml"), chattest::faceXml()));
    FaceTable table;
    ASSERT_TRUE(table.load(QString::fromStdString(dir.file("face.xml"))));
    EXPECT_EQ(table.classicCount(), 3);
    EXPECT_EQ(table.otherCount(), 2);
    struct Case {
        int index;
        const char* id;  // null: no entry
    };
    // The XML lists the other group first, yet indexes 0 to 2 are the classic entries and 3 and 4
    // follow from the second group. Both ends are tested one step outside the range.
    const Case cases[] = {{-1, nullptr}, {0, "1"}, {2, "3"}, {3, "4"}, {4, "5"}, {5, nullptr}};
    for (const Case& c : cases) {
        const FaceItem* item = table.item(c.index);
        if (!c.id)
            EXPECT_EQ(item, nullptr) << c.index;
        else
            ASSERT_NE(item, nullptr) << c.index;
        if (c.id && item) {
            EXPECT_EQ(item->id, c.id) << c.index;
        }
    }
    ASSERT_NE(table.find("蛋糕"), nullptr);
    EXPECT_EQ(table.find("蛋糕")->id, "5");
    EXPECT_EQ(table.find("没有"), nullptr);
    // Had the first search inserted an empty entry, this second one would find it.
    EXPECT_EQ(table.find("没有"), nullptr) << "a look-up adds nothing";
}

TEST(FaceTable, BrokenFilesLeaveTheTableAsItWas)
{
    TempDir dir;
    ASSERT_TRUE(chattest::writeFile(dir.file("face.xml"), chattest::faceXml()));
    ASSERT_TRUE(
        chattest::writeFile(dir.file("noroot.xml"), "<faces><clasic size=\"1\"><em id=\"9\">x</em></clasic></faces>"));
    ASSERT_TRUE(
        chattest::writeFile(dir.file("short.xml"), "<face><clasic size=\"3\"><em id=\"1\">一</em></clasic></face>"));
    FaceTable table;
    EXPECT_FALSE(table.load(QString::fromStdString(dir.file("missing.xml"))));
    EXPECT_EQ(table.item(0), nullptr);
    ASSERT_TRUE(table.load(QString::fromStdString(dir.file("face.xml"))));
    // The root element here is <faces>, not <face>, so the load fails and the earlier three
    // classic entries remain.
    EXPECT_FALSE(table.load(QString::fromStdString(dir.file("noroot.xml"))));
    EXPECT_EQ(table.classicCount(), 3);
    EXPECT_EQ(table.find("x"), nullptr);

    // Fewer entries than the declared size: the rest stay empty.
    FaceTable shortTable;
    ASSERT_TRUE(shortTable.load(QString::fromStdString(dir.file("short.xml"))));
    EXPECT_EQ(shortTable.classicCount(), 3);
    ASSERT_NE(shortTable.item(2), nullptr);
    // The unfilled places exist but have no id, and a search for an empty name must not return one
    // of them.
    EXPECT_TRUE(shortTable.item(2)->id.empty());
    EXPECT_EQ(shortTable.find(""), nullptr);
}
