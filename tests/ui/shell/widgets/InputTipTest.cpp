/*
 * Shows input tips beside a line edit and checks their place, wrapping and lifetime. InputTipWnd
 * keeps track of one current tip through static calls: showTip replaces it, current returns it,
 * and hideTip or closing that tip clears it. This state outlives a single test, so the fixture has
 * to clean it up.
 */
#include "ui/shell/widgets/InputTipWnd.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

class InputTipTest : public ::testing::Test {
protected:
    InputTipTest()
    {
        anchor.setGeometry(300, 300, 200, 30);
        anchor.show();
    }
    // Runs even when an ASSERT stopped the test early, and before the anchor member is destroyed,
    // so no tip is left for the next test.
    ~InputTipTest() override { InputTipWnd::hideTip(); }
    QLineEdit anchor;
};

TEST_F(InputTipTest, AnEmptyTextShowsNothing)
{
    // Nothing to show returns true, whereas the test below expects false when a tip does open.
    EXPECT_TRUE(InputTipWnd::showTip(QString(), &anchor, anchor.mapToGlobal(QPoint()), 10000, true));
    EXPECT_EQ(InputTipWnd::current(), nullptr);
    InputTipWnd::hideTip();
}

TEST_F(InputTipTest, AShortTipOpensAboveTheAnchorCornerOnOneLine)
{
    QPoint corner = anchor.mapToGlobal(QPoint());
    EXPECT_FALSE(InputTipWnd::showTip(QStringLiteral("请输入正确的手机号"), &anchor, corner, 10000, true));
    InputTipWnd* tip = InputTipWnd::current();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->windowFlags() & Qt::Popup);
    auto* label = static_cast<QLabel*>(tip->textLabel());
    EXPECT_FALSE(label->wordWrap());
    // Opens above and to the left: its bottom-right area points at the corner.
    EXPECT_EQ(tip->geometry().bottom(), corner.y() - 1);
    EXPECT_EQ(tip->geometry().right(), corner.x() + 17);
    shelltest::saveGrab(tip, "input_tip");
}

TEST_F(InputTipTest, ALongTextWrapsToAThirdOfTheDesktop)
{
    QString text;
    // Thirty times ten characters gives 300, enough to need wrapping.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("密码长度为六到十六位");
    InputTipWnd::showTip(text, &anchor, anchor.mapToGlobal(QPoint()), -1, false);
    auto* label = static_cast<QLabel*>(InputTipWnd::current()->textLabel());
    int third = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->width(), third);
}

TEST_F(InputTipTest, ASecondTipBecomesCurrentAndClosingClearsIt)
{
    InputTipWnd::showTip(QStringLiteral("一"), &anchor, anchor.mapToGlobal(QPoint()), 10000, true);
    InputTipWnd* first = InputTipWnd::current();
    InputTipWnd::showTip(QStringLiteral("二"), &anchor, anchor.mapToGlobal(QPoint()), 10000, true);
    InputTipWnd* second = InputTipWnd::current();
    EXPECT_NE(first, second);
    // The first tip is no longer current, so closing it must not clear the second.
    first->close();
    // No event loop runs here, so deletions queued by the close are carried out by hand before
    // current is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(InputTipWnd::current(), second);
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(InputTipWnd::current(), nullptr);
    InputTipWnd::hideTip();  // nothing left: does nothing
}

}  // namespace
