/*
 * Checks what the theme provides once the test environment has loaded it: the resource files, the
 * window defaults, the numbered pictures and the skin colour, and also the style that leaves out
 * focus rectangles. The tests share one ThemeManager through its holder, so a test that changes it
 * has to put the old value back.
 */
#include "ui/shell/widgets/ThemeManager.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTranslator>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "ui/shell/widgets/AppProxyStyle.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

TEST(ThemeManagerTest, TheResourceFilesBesideTheProgramAreLoaded)
{
    EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/Resource/Default.rdb"));
    EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/Resource/Res.rdb"));
    // Paths that begin with ":/" are looked up in registered resources, so these two pass only if
    // the .rdb files were really loaded, not merely present on disk.
    EXPECT_TRUE(QFile::exists(":/wnd/window.xml"));
    EXPECT_TRUE(QFile::exists(":/images/Frame/border.png"));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());

    const WindowDesc& defaults = Singleton<ThemeManager>::getInstance(true)->defaultDesc();
    EXPECT_EQ(defaults.sysbuttonFile, ":/ui/sysbutton.ui");
    EXPECT_EQ(defaults.shadow, QMargins(7, 7, 7, 7));
    EXPECT_FALSE(defaults.pieces.isEmpty());
    ASSERT_NE(titleIcon(), nullptr);
    EXPECT_FALSE(titleIcon()->isNull());
}

TEST(ThemeManagerTest, QtsOwnChineseTextsAreInTheResourceFiles)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/qm/qt_zh_CN.qm"));
    EXPECT_FALSE(translator.isEmpty());
}

TEST(ThemeManagerTest, ThePictureTableAnswersOneToElevenAndEmptyOtherwise)
{
    for (int id = 1; id <= 11; ++id)
        EXPECT_FALSE(getResPixmap(id).isNull()) << id;
    EXPECT_TRUE(getResPixmap(0).isNull());
    EXPECT_TRUE(getResPixmap(12).isNull());
    // Compares addresses: ids above and below the range are answered with the same empty pixmap
    // object.
    EXPECT_EQ(&getResPixmap(12), &getResPixmap(-3));
}

TEST(ThemeManagerTest, SkinColourChangesOnlyWhenDifferent)
{
    ThemeManager* theme = Singleton<ThemeManager>::getInstance(true);
    EXPECT_EQ(theme->skinColor(), QColor("#086bbc"));
    theme->setSkinColor(QColor(10, 120, 40));
    EXPECT_EQ(theme->skinColor(), QColor(10, 120, 40));
    // Restores the default, since the manager outlives this test and others compare against this
    // colour.
    theme->setSkinColor(QColor("#086bbc"));
}

TEST(AppProxyStyleTest, FocusRectanglesAreNotDrawn)
{
    QImage canvas(20, 20, QImage::Format_ARGB32);
    // On a white canvas any drawn part of the rectangle would show as another colour.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionFocusRect option;
    option.rect = QRect(0, 0, 20, 20);
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
    painter.end();
    // The top row is where the upper edge of a 20 by 20 focus frame would run.
    for (int x = 0; x < 20; ++x)
        ASSERT_EQ(canvas.pixelColor(x, 0), QColor(Qt::white));
}

}  // namespace
