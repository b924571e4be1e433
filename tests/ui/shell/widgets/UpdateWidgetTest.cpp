/*
 * Exercises the upgrade prompt: its fixed layout, the choice each button records, the list of new
 * features and the finished picture. Creating the widget also starts the engine, which is why a
 * recording client factory stands in the fixture ahead of it. The feature text reaches the view
 * when the widget paints, so the tests force a paint with grab() or repaint() before they read it.
 */
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "ui/shell/widgets/LumoButton.h"
#include "ui/shell/widgets/UpdateWidget.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

const std::list<std::string> kFeatures = {
    "1. 聊天窗口支持截图后直接发送", "2. 组织架构按部门展开更快", "3. 修复离线文件偶尔无法下载的问题",
    "4. 消息提醒窗口显示未读条数",   "5. 新增天气预报的三日预览", "6. 群公告可以置顶显示",
};

// Returns the first button with exactly this text, or nullptr. The close button has no text, so an
// empty string finds it.
LumoButton* buttonWithText(UpdateWidget& w, const QString& text)
{
    for (LumoButton* b : w.findChildren<LumoButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class UpdateWidgetTest : public ::testing::Test {
protected:
    // The widget is a member and not on the heap, so closing it must not delete it.
    UpdateWidgetTest() { widget.setAttribute(Qt::WA_DeleteOnClose, false); }

    // The engine starts without a chat server: its client records instead.
    lumo::testing::RecordingClientFactory factory;
    // Declared after the factory because members are built in order: the factory must be in place
    // before this constructor starts the engine.
    UpdateWidget widget;
    // Looked up in the finished widget, so it must stay declared below it.
    QTextBrowser* view = widget.findChild<QTextBrowser*>();
};

TEST_F(UpdateWidgetTest, PlacesItsPartsAndStartsTheEngineOnce)
{
    EXPECT_EQ(widget.size(), QSize(280, 176));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(widget.minimumSize(), widget.maximumSize());
    EXPECT_FALSE(widget.windowIcon().isNull());
    // -1 stands for no choice yet; the buttons set 1 or 0.
    EXPECT_EQ(widget.userChoice(), -1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(1, 43, 278, 96));
    struct Part {
        QString text;
        QRect geometry;
    };
    const Part parts[] = {
        {QStringLiteral("现在升级"), QRect(42, 140, 75, 27)},
        {QStringLiteral("以后再说"), QRect(161, 140, 75, 27)},
        {QString(), QRect(253, 6, 25, 18)},
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.text.toStdString());
        LumoButton* b = buttonWithText(widget, p.text);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), p.geometry);
    }
    EXPECT_TRUE(buttonWithText(widget, QString())->styleSheet().contains(":/images/GuanBi.png"));
    EXPECT_TRUE(buttonWithText(widget, QStringLiteral("现在升级"))->styleSheet().contains(":/images/Button.png"));

    // A second prompt while the first exists must use the engine already running, so the start
    // count stays at 1.
    UpdateWidget second;
    second.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(widget.Engine(), CSLMWork::GetInstance());
    EXPECT_EQ(UIClass::StartCount(), 1);
}

TEST_F(UpdateWidgetTest, EachButtonEndsTheModalRunWithItsChoice)
{
    struct Case {
        QString button;
        int choice;
        int result;
    };
    // Closing by the title button counts as "later": choice 0 and Rejected, just like the second
    // button.
    const Case cases[] = {
        {QStringLiteral("现在升级"), 1, QDialog::Accepted},
        {QStringLiteral("以后再说"), 0, QDialog::Rejected},
        {QString(), 0, QDialog::Rejected},  // the close button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        UpdateWidget w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        LumoButton* b = buttonWithText(w, c.button);
        ASSERT_NE(b, nullptr);
        // execModal blocks until the window is done, so the click is queued first and runs inside
        // the modal event loop.
        QTimer::singleShot(0, [b] { QTest::mouseClick(b, Qt::LeftButton); });
        EXPECT_EQ(w.execModal(), c.result);
        EXPECT_EQ(w.userChoice(), c.choice);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(UpdateWidgetTest, ANonModalPromptRecordsTheChoiceAndStaysOpen)
{
    widget.show();
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("以后再说")), Qt::LeftButton);
    EXPECT_EQ(widget.userChoice(), 0);
    // Only a modal run ends with the click; here the choice is stored and closing is left to the
    // caller.
    EXPECT_TRUE(widget.isVisible());
}

TEST_F(UpdateWidgetTest, TheFeatureViewShowsEachLineOnItsOwnRow)
{
    widget.setFeatures(kFeatures);
    widget.setVersion("2.3.1");
    // Paints without showing the window, which is what fills the view.
    widget.grab();
    QStringList rows = view->toPlainText().split(QLatin1Char('\n'));
    // The view may hold further rows after the features, so this is a lower bound that keeps the
    // indexing below in range.
    ASSERT_GE(rows.size(), int(kFeatures.size()));
    int i = 0;
    for (const std::string& line : kFeatures)
        EXPECT_EQ(rows[i++].trimmed(), QString::fromStdString(line));

    // New lines replace the old ones at the next paint.
    widget.setFeatures({"只有一行"});
    widget.grab();
    EXPECT_EQ(view->toPlainText().trimmed(), QStringLiteral("只有一行"));
}

TEST_F(UpdateWidgetTest, ARepaintKeepsTheListWhereTheUserScrolledIt)
{
    std::list<std::string> many = kFeatures;
    // Six lines twice make twelve, enough to overflow the 96-pixel view and give the scroll bar a
    // range.
    many.insert(many.end(), kFeatures.begin(), kFeatures.end());
    widget.setFeatures(many);
    widget.show();
    widget.grab();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "twelve lines overflow the view";
    bar->setValue(bar->maximum());
    // repaint() paints at once. If each paint set the text anew, the bar would jump back from its
    // maximum.
    widget.repaint();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(UpdateWidgetTest, Screenshot)
{
    widget.setFeatures(kFeatures);
    widget.setVersion("2.3.1");
    widget.show();
    QImage shot = widget.grab().toImage();
    const QColor skin("#086bbc");
    EXPECT_EQ(shot.pixelColor(140, 4), skin) << "the background picture is drawn";
    // QRect::bottom() and right() are the last row and column inside the area, hence <=. QRect(33,
    // 8, 60, 14) covers columns 33 to 92 and rows 8 to 21, 840 pixels.
    auto countPixels = [&](const QRect& area, const std::function<bool(QColor)>& match) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // Lightness runs from 0 to 255, and the blended edge pixels between the two limits count as
    // neither light nor dark.
    auto light = [](QColor c) { return c.lightness() > 200; };
    auto dark = [](QColor c) { return c.lightness() < 120; };
    EXPECT_GT(countPixels(QRect(33, 8, 60, 14), light), 20) << "title";
    EXPECT_GT(countPixels(QRect(8, 28, 200, 14), dark), 100) << "version line";
    EXPECT_GT(countPixels(QRect(5, 45, 200, 90), dark), 200) << "features";
    EXPECT_TRUE(shelltest::saveGrab(&widget, "update_widget"));
}

}  // namespace
