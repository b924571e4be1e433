/*
 * Feeds synthetic mouse and hover events to the shell's small controls and checks the signals they
 * emit and the looks they take. Picture buttons are judged by the file names in their style sheet,
 * and the boxes through the child buttons and radios that findChildren returns, so creation order
 * of those children matters here. A box that blocks in execModal is answered by a zero timer
 * queued beforehand, while the others are simply shown and clicked.
 */
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "ui/shell/widgets/LinkLabel.h"
#include "ui/shell/widgets/LumoButton.h"
#include "ui/shell/widgets/LumoButton1.h"
#include "ui/shell/widgets/LumoMessageBox1.h"
#include "ui/shell/widgets/LumoQuitBox.h"
#include "ui/shell/widgets/SelectRealName.h"
#include "ui/shell/widgets/LumoMessageBox.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// The spies are declared after the button, so they attach to a finished widget and are destroyed
// before it. Each test gets a new fixture and starts with all three counts at zero.
class LumoButtonTest : public ::testing::Test {
protected:
    LumoButtonTest() : button(nullptr, "n.png", "h.png", "p.png")
    {
        button.resize(75, 27);
        button.show();
    }
    LumoButton button;
    QSignalSpy clicked{&button, &QPushButton::clicked};
    QSignalSpy hidden{&button, &LumoButton::hideExpression};
    QSignalSpy left{&button, &LumoButton::leaveButton};
};

TEST_F(LumoButtonTest, ALeftClickEmitsClickedOnceAndShowsThePressedPicture)
{
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // mouseClick sends a press and a release, so a count of 1 means only one of the two emits
    // hideExpression.
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_TRUE(button.styleSheet().contains("p.png"));
}

TEST_F(LumoButtonTest, RightReleaseAndAReleaseOutsideEmitOnlyHideExpression)
{
    QTest::mouseClick(&button, Qt::RightButton);
    QTest::mousePress(&button, Qt::LeftButton);
    button.setDown(false);  // the pointer was dragged off the button
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(clicked.count(), 0);
    // The right click gives one and the left release outside gives the other: 1 + 1 = 2, with
    // clicked still at 0.
    EXPECT_EQ(hidden.count(), 2);
}

TEST_F(LumoButtonTest, EnterAndLeaveSwapPicturesUnlessDisabled)
{
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.styleSheet().contains("h.png"));
    QApplication::sendEvent(&button, &leave);
    // Stricter than contains: the sheet has to open with the normal picture's rule, so a mere
    // mention of n.png further on would not pass.
    EXPECT_TRUE(button.styleSheet().startsWith("QPushButton{border-image:url(n.png)}"));
    EXPECT_EQ(left.count(), 1);

    // From here the same events must change nothing: the picture stays normal, left stays at the 1
    // counted above and hidden stays at 0.
    button.setDisabled(true);
    QApplication::sendEvent(&button, &enter);
    QApplication::sendEvent(&button, &leave);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &release);
    EXPECT_TRUE(button.styleSheet().contains("n.png"));
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(hidden.count(), 0);
}

TEST(LinkLabelTest, AnyButtonClicksUnlessInactive)
{
    LinkLabel label;
    label.setText("<u>登录</u>");
    QSignalSpy clicked(&label, &LinkLabel::labelClicked);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::LeftButton);
    // One right and one left click both count. The third click, made while inactive, must leave
    // this total at 2.
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    label.setInactive(true);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::gray));
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(LumoMessageBoxTest, OkEndsTheModalRunAndTheBoxKeepsItsShape)
{
    LumoMessageBox box(nullptr, QStringLiteral("手机号或密码错误，请重新输入"));
    EXPECT_EQ(box.size(), QSize(200, 120));
    EXPECT_FALSE(box.mask().isEmpty());
    // Queued before execModal because that call blocks; the timer fires once the modal loop is
    // running, and its click is what lets the call return.
    QTimer::singleShot(0, [&] {
        auto buttons = box.findChildren<LumoButton*>();
        ASSERT_EQ(buttons.size(), 2);
        // The first LumoButton child is the one that accepts, so adding a button ahead of it
        // changes what this click does.
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    });
    EXPECT_EQ(box.execModal(), QDialog::Accepted);
    // Painting twice shows the same two lines.
    QImage first = box.grab().toImage();
    QImage second = box.grab().toImage();
    EXPECT_EQ(first, second);
    shelltest::saveGrab(&box, "lumo_message_box");
}

TEST(PaintedBoxesTest, QuitBoxChoiceAndSignals)
{
    LumoQuitBox box;
    EXPECT_EQ(box.size(), QSize(200, 120));
    // Choices count from 1 while the radio list counts from 0: the box starts at 2, and checking
    // radios[0] makes it 1 and unchecks the other.
    EXPECT_EQ(box.choice(), 2);
    QList<QRadioButton*> radios = box.findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    radios[0]->setChecked(true);
    EXPECT_EQ(box.choice(), 1);
    EXPECT_FALSE(radios[1]->isChecked());
    QSignalSpy quit(&box, &LumoQuitBox::quitLumo);
    QSignalSpy cancel(&box, &LumoQuitBox::cancelQuit);
    QList<LumoButton*> buttons = box.findChildren<LumoButton*>();
    ASSERT_EQ(buttons.size(), 3);  // close, OK, Cancel
    box.show();
    for (LumoButton* b : buttons)
        QTest::mouseClick(b, Qt::LeftButton);
    // Of the three clicks one must ask to quit and two must cancel, which makes the close button
    // equal to Cancel.
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(cancel.count(), 2);
    shelltest::saveGrab(&box, "lumo_quit_box");
}

TEST(PaintedBoxesTest, QuestionBoxOkRecordsOne)
{
    LumoMessageBox1 box(nullptr, QStringLiteral("确定要删除该好友吗？"));
    // The starting value differs from 1, so the final check proves that the click recorded the
    // answer.
    EXPECT_EQ(box.result(), -1);
    QTimer::singleShot(0, [&] { QTest::mouseClick(box.findChildren<LumoButton*>()[0], Qt::LeftButton); });
    box.execModal();
    EXPECT_EQ(box.result(), 1);
}

TEST(PaintedBoxesTest, RealNameChoice)
{
    SelectRealName box(nullptr, QStringLiteral("张三"), QStringLiteral("张小三"));
    QSignalSpy closed(&box, &SelectRealName::closeSelectWindow);
    box.show();
    // Index 1 in the radio list corresponds to choice 2.
    box.findChildren<QRadioButton*>()[1]->setChecked(true);
    QTest::mouseClick(box.findChild<LumoButton*>(), Qt::LeftButton);
    EXPECT_EQ(box.choice(), 2);
    EXPECT_EQ(closed.count(), 1);
}

TEST(PaintedBoxesTest, SecondPictureButtonClicksOnPressAndKeepsItsChosenLook)
{
    LumoButton1 button(nullptr, "n.png", "h.png", "p.png");
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy hidden(&button, &LumoButton1::hideExpression);
    // Only presses are sent, with no release. Both emit hideExpression, giving 2, but only the
    // left one emits clicked.
    QTest::mousePress(&button, Qt::RightButton);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(hidden.count(), 2);
    // Set before the leave event, which would otherwise be the moment to drop back to the normal
    // picture; a chosen button keeps p.png.
    button.setChoosed(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_TRUE(button.styleSheet().contains("p.png"));
}

}  // namespace
