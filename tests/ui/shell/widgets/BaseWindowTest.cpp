/*
 * Checks the common window class: dragging, border hits, system buttons, placement over an owner,
 * modal message boxes and the shadow band. The fixture writes a description, loads it into a
 * window and keeps the window until the test ends; real events are then sent to it. Modal boxes
 * block their caller, so the answer is queued on a timer before the box is opened. Screen
 * positions assume the 800 x 600 offscreen screen.
 */
#include "ui/shell/widgets/BaseWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "WidgetTestApp.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/MsgBox.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

class BaseWindowTest : public ::testing::Test {
protected:
    // A window loaded from a description written for the test.
    BaseWindow* window(const QByteArray& xml)
    {
        // A new number for each window keeps a second description in the same test from
        // overwriting the first.
        QString path = folder.filePath(QString("w%1.xml").arg(++files));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        // Closing writes out the buffered text; loading before that could read an empty file.
        file.close();
        auto* w = new BaseWindow;
        // The fixture's unique_ptr deletes the window, so closing it must not delete it as well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->loadWnd(path, true);
        w->resize(200, 150);
        owned.emplace_back(w);
        return w;
    }
    QTemporaryDir folder;
    int files = 0;
    std::vector<std::unique_ptr<BaseWindow>> owned;
};

TEST_F(BaseWindowTest, AWindowIsFramelessDeletesOnCloseAndNeverQuitsTheApplication)
{
    BaseWindow w;
    EXPECT_EQ(w.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(w.testAttribute(Qt::WA_QuitOnClose));
    // The window is on the stack, so it must not delete itself if it is closed.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
}

TEST_F(BaseWindowTest, WithoutAStyleElementItDragsButDoesNotResize)
{
    BaseWindow* w = window("<window><layout file=\":/ui/messagebox.ui\"/></window>");
    EXPECT_EQ(w->objectName(), "baseFrame");
    EXPECT_TRUE(w->description().draggable);
    EXPECT_FALSE(w->description().thickframe);
    w->show();
    // 0 means that the window gives no answer of its own. Without thickframe even the corner pixel
    // returns it.
    EXPECT_EQ(w->hitTest(w->mapToGlobal(QPoint(2, 2))), 0);

    QPoint start = w->pos();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 3));
    EXPECT_TRUE(w->isDragging());
    // The event is built by hand so that the buttons held during the move are stated exactly. The
    // window moves by the distance from the press: (60, 23) - (20, 3) = (40, 20).
    QMouseEvent move(QEvent::MouseMove, QPoint(60, 23), w->mapToGlobal(QPoint(60, 23)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(w->pos(), start + QPoint(40, 20));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(60, 23));
    EXPECT_FALSE(w->isDragging());
}

TEST_F(BaseWindowTest, TheRightButtonOrTwoButtonsDoNotMoveTheWindow)
{
    BaseWindow* w = window("<window/>");
    w->show();
    QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(20, 3));
    EXPECT_FALSE(w->isDragging());
    QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(20, 3));

    QPoint start = w->pos();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 3));
    // The press alone was a normal left one; the second button appears only in the move, and that
    // must be enough to keep the window in place.
    QMouseEvent move(QEvent::MouseMove, QPoint(60, 23), w->mapToGlobal(QPoint(60, 23)), Qt::NoButton,
                     Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(w->pos(), start);
}

struct HitCase {
    const char* name;
    QPoint point;
    int expected;
};

TEST_F(BaseWindowTest, ThickFrameAnswersTheBandWhereNoChildCoversIt)
{
    // With sysmenu off the system buttons are hidden, so the cover is the only child placed over
    // the band on purpose.
    BaseWindow* w = window("<window><style thickframe=\"1\" border=\"4,4,4,4\" sysmenu=\"0\"/></window>");
    auto* cover = new QWidget(w);
    cover->setGeometry(150, 140, 50, 10);  // covers the bottom-right corner
    w->show();
    // The window is 200 x 150. The cover spans x 150 to 199 and y 140 to 149, so (198, 148)
    // belongs to a child and gives 0 although it lies in the corner. At x = 200 - 4 = 196 the
    // comparison is strict, so the point is still client.
    const HitCase cases[] = {
        {"top-left corner", {2, 2}, HTTOPLEFT},  {"left band", {2, 60}, HTLEFT},
        {"inside", {100, 60}, HTCLIENT},         {"covered corner", {198, 148}, 0},
        {"x == w - right", {196, 60}, HTCLIENT},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(w->hitTest(w->mapToGlobal(c.point)), c.expected) << c.name;
    w->showMaximized();
    EXPECT_EQ(w->hitTest(w->mapToGlobal(QPoint(2, 2))), 0) << "a maximised window never answers";
}

TEST_F(BaseWindowTest, SystemButtonsFollowSysmenuMinboxAndMaxbox)
{
    // sysmenu="0" hides the whole group and wins over minbox="1".
    BaseWindow* none = window("<window><style sysmenu=\"0\" minbox=\"1\"/></window>");
    ASSERT_NE(none->systemButtons(), nullptr);
    EXPECT_TRUE(none->systemButtons()->isHidden());

    BaseWindow* noMin = window("<window><style minbox=\"0\"/></window>");
    EXPECT_FALSE(noMin->systemButtons()->isHidden());
    // isHidden() reports an explicit hide and so works before the window is shown, when
    // isVisible() would be false for every button.
    EXPECT_TRUE(noMin->findChild<QWidget*>("sysmin")->isHidden());
    EXPECT_FALSE(noMin->findChild<QWidget*>("sysmax")->isHidden());

    BaseWindow* all = window("<window/>");
    all->show();
    QWidget* buttons = all->systemButtons();
    // topRight() is the last pixel inside the rectangle, hence the -1 before the inset of 7.
    EXPECT_EQ(buttons->geometry().topRight(), QPoint(all->width() - 1 - 7, 7));
}

TEST_F(BaseWindowTest, TheMaximiseButtonTogglesItsToolTip)
{
    BaseWindow* w = window("<window/>");
    w->show();
    auto* max = w->findChild<QPushButton*>("sysmax");
    ASSERT_NE(max, nullptr);
    max->click();
    EXPECT_TRUE(w->isMaximized());
    // The tip names what the next click will do: restore while maximised, maximise otherwise.
    EXPECT_EQ(max->toolTip(), QStringLiteral("向下还原"));
    max->click();
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(max->toolTip(), QStringLiteral("最大化"));
}

TEST_F(BaseWindowTest, AcceptOnANonModalWindowLeavesItOpen)
{
    BaseWindow* w = window("<window/>");
    w->show();
    // The window was only shown and has no modal loop to end, so neither accept() nor reject() may
    // close it.
    w->accept();
    w->reject();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(BaseWindowTest, WithoutMinboxTheDialogIsNotPlacedOverItsParent)
{
    QWidget parent;
    parent.setGeometry(100, 100, 500, 350);  // inside the 800 x 600 offscreen screen
    parent.show();
    QTemporaryDir dir;
    // The two descriptions differ only in minbox, so the placement can depend on nothing else. Up
    // to 6 pixels between the centres still count as centred.
    for (bool minbox : {true, false}) {
        QString path = dir.filePath(minbox ? "a.xml" : "b.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(minbox ? "<window/>" : "<window><style minbox=\"0\"/></window>");
        file.close();
        BaseWindow w(&parent);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.loadWnd(path, false);
        w.resize(200, 100);
        w.show();
        bool centred = (w.geometry().center() - parent.geometry().center()).manhattanLength() <= 6;
        EXPECT_EQ(centred, minbox) << "minbox " << minbox;
    }
}

// A window opened from a panel at the screen's edge lies over the panel as
// far as the screen allows, and wholly on the screen.
TEST_F(BaseWindowTest, AWindowOpenedOverAnOwnerAtTheScreensEdgeStaysOnIt)
{
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    BaseWindow* owner = window("<window/>");
    // The owner is 180 wide and the opened window 420, so centring alone would put its left edge
    // 120 pixels off the screen. Vertically it fits, starting at 40 + (400 - 300) / 2 = 90 below
    // the area's top, so only x is corrected.
    owner->setGeometry(screenArea.left(), screenArea.top() + 40, 180, 400);
    owner->show();
    BaseWindow* opened = window("<window><style minbox=\"0\"/></window>");
    opened->resize(420, 300);
    opened->centreOver(owner);
    opened->show();
    const QRect shown = opened->frameGeometry();
    EXPECT_TRUE(screenArea.contains(shown)) << shown.x() << "," << shown.y();
    EXPECT_EQ(shown.left(), screenArea.left());
    EXPECT_EQ(shown.center().y(), owner->frameGeometry().center().y());
}

struct AnswerCase {
    const char* name;
    // Runs while the box is open and must answer it, or messageBox() would not return.
    std::function<void(MsgBox*)> act;
    int expected;
};

TEST_F(BaseWindowTest, MessageBoxAnswersOkCancelCloseAndEscape)
{
    BaseWindow* owner = window("<window/>");
    owner->show();
    const AnswerCase cases[] = {
        {"OK", [](MsgBox* box) { box->findChild<QPushButton*>("btnOK")->click(); }, 1},
        {"Cancel", [](MsgBox* box) { box->findChild<QPushButton*>("btnCancel")->click(); }, 2},
        {"close button", [](MsgBox* box) { box->findChild<QPushButton*>("sysclose")->click(); }, 2},
        {"Escape", [](MsgBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MsgBox> seen;
        // Queued before the call because messageBox() blocks; the timer fires inside the box's own
        // event loop, when the box already exists as a child of the owner.
        QTimer::singleShot(0, [&] {
            seen = owner->findChild<MsgBox*>();
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->windowTitle(), QStringLiteral("提示"));
            EXPECT_EQ(seen->findChild<QLabel*>("text")->text(), QStringLiteral("确定要删除吗？"));
            EXPECT_FALSE(seen->findChild<QLabel*>("icon")->pixmap(Qt::ReturnByValue).isNull());
            c.act(seen);
        });
        EXPECT_EQ(owner->messageBox(QStringLiteral("提示"), QStringLiteral("确定要删除吗？"), 0), c.expected);
        // QPointer turns null when its object is deleted, which shows that the box was destroyed
        // and not merely hidden.
        EXPECT_TRUE(seen.isNull()) << "the box is gone when messageBox returns";
    }
}

TEST_F(BaseWindowTest, AMessageBoxOpensCentredOverItsWindow)
{
    BaseWindow* owner = window("<window/>");
    owner->setGeometry(120, 90, 500, 400);  // away from the middle of the 800 x 600 screen
    owner->show();
    QRect shown;
    QTimer::singleShot(0, [&] {
        MsgBox* box = owner->findChild<MsgBox*>();
        ASSERT_TRUE(box);
        // The position has to be copied while the box is open, since the box is gone once
        // messageBox() returns. If the timer never found it, the rectangle stays empty and the
        // check after the call fails.
        shown = box->frameGeometry();
        box->findChild<QPushButton*>("btnOK")->click();
    });
    owner->messageBox(QStringLiteral("提示"), QStringLiteral("您确定要退出该群吗？"), 1);
    ASSERT_FALSE(shown.isEmpty());
    // One pixel is allowed because centring in whole pixels may round.
    EXPECT_LE((shown.center() - owner->frameGeometry().center()).manhattanLength(), 1) << shown.x() << "," << shown.y();
}

// Without a compositor nothing blends the shadow band, which would show
// black: the painted area and the layout reach the window's edges.
TEST_F(BaseWindowTest, WithoutACompositorTheShadowBandIsLeftOut)
{
    struct Case {
        const char* name;
        bool compositor;
        QMargins shadow;
        QMargins layout;
    };
    // Without a compositor the shadow's 7 pixels are taken off each layout margin as well: 8 - 7 =
    // 1 and 38 - 7 = 31. Clearing the shadow alone would leave an empty band inside the window.
    const Case cases[] = {
        {"compositor", true, {7, 7, 7, 7}, {8, 38, 8, 8}},
        {"no compositor", false, {0, 0, 0, 0}, {1, 31, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is static and shared by all windows, so it must be in place before the window
        // loads, and it is put back straight afterwards so that later tests do not inherit it.
        BaseWindow::setCompositorCheck([&] { return c.compositor; });
        BaseWindow* w = window(
            "<window><layout margins=\"8,38,8,8\"><sysbutton><layout file=\":/ui/sysbutton.ui\"/></sysbutton>"
            "</layout><style shadow=\"7,7,7,7\"/>"
            "<texture><piece left=\"0\" top=\"31\" right=\"0\" bottom=\"0\" color=\"#fff4f7fb\"/></texture>"
            "</window>");
        BaseWindow::setCompositorCheck(nullptr);
        w->show();
        EXPECT_EQ(w->description().shadow, c.shadow);
        EXPECT_EQ(w->contentsMargins(), c.layout);
        EXPECT_EQ(w->systemButtons()->geometry().topRight(), QPoint(w->width() - 1 - c.shadow.right(), c.shadow.top()));
        // The bottom-right corner: clear in the shadow band, body otherwise.
        const QImage picture = w->grab().toImage();
        const QColor corner = picture.pixelColor(picture.width() - 1, picture.height() - 1);
        // Full alpha means that the body reaches the corner, which is expected only without a
        // compositor.
        EXPECT_EQ(corner.alpha() == 255, !c.compositor) << corner.name(QColor::HexArgb).toStdString();
        shelltest::saveGrab(w, c.compositor ? "window_with_shadow" : "window_without_compositor");
    }
}

TEST(MenuTest, MenusAreFramelessTranslucentAndNamedMenu)
{
    Menu first;
    Menu second;
    EXPECT_EQ(first.objectName(), "menu");
    EXPECT_TRUE(first.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first.testAttribute(Qt::WA_TranslucentBackground));
    // winId() makes Qt create the native window without showing the menu. Both are created before
    // the style is checked, so the second menu is covered too.
    first.winId();
    second.winId();
    EXPECT_TRUE(Menu::shadowStyleRemoved());
}

}  // namespace

namespace {

// Counts paint events from outside the window. The filter returns false, so each event still
// reaches the window and is painted as usual.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

// The window paints its own title bar: a new title (a room named anew after
// a member left) shows at once, not at the next repaint for another reason.
TEST_F(BaseWindowTest, ANewTitlePaintsTheTitleBarAgain)
{
    BaseWindow* w = window("<window><layout file=\":/ui/messagebox.ui\"/></window>");
    PaintCounter counter;
    w->installEventFilter(&counter);
    w->setWindowTitle(QStringLiteral("刘洋,王芳"));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));
    // Paints that follow the first showing are given time to arrive before the counter is cleared.
    // Otherwise a late one could pass for the repaint caused by the new title.
    QTest::qWait(50);
    counter.paints = 0;
    w->setWindowTitle(QStringLiteral("王芳,张伟"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 3000));
    // The fixture keeps the window longer than this local counter lives, so the filter is taken
    // off first.
    w->removeEventFilter(&counter);
}
