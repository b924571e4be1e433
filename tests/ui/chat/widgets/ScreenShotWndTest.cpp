// The screenshot window over a painted desktop: selecting, moving, finishing,
// starting over and Escape.
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ChatTestApp.h"
#include "RecordingChatEngine.h"
#include "ui/chat/widgets/ScreenShotWnd.h"

using chattest::RecordingChatEngine;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

// The canvas is larger than any point the tests press, the farthest being x = 419 and y = 300, so
// only the left edge ever limits a selection.
QPixmap desktop()
{
    QPixmap shot(800, 600);
    shot.fill(QColor(230, 236, 245));
    QPainter p(&shot);
    p.setPen(Qt::black);
    p.setFont(QFont("WenQuanYi Micro Hei", 20));
    p.drawText(QRect(100, 100, 400, 100), Qt::AlignCenter, "截图测试的桌面");
    return shot;
}

}  // namespace

TEST(ScreenShotWnd, SelectMoveAndFinish)
{
    RecordingChatEngine engine;
    // Made on the heap because finishing ends in the window's own deferred delete; a window on the
    // stack would be destroyed a second time when the test returns.
    auto* wnd = new ScreenShotWnd(desktop());
    wnd->show();
    QSignalSpy finished(wnd, &ScreenShotWnd::scrnShotFinished);

    // Press and release at one point: a 1 x 1 selection with the tool bar.
    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(wnd->state(), 2);
    // QRect counts both corner pixels, so a press and release on one pixel give a width of 1, not
    // 0.
    EXPECT_EQ(wnd->selectionRect(), QRect(50, 50, 1, 1));
    EXPECT_TRUE(wnd->toolbarWidget()->isVisible());
    // Under the selection, right-aligned with it, at the size of its buttons.
    const QRect bar = wnd->toolbarWidget()->geometry();
    // QRect::right() is left + width - 1, so the one-pixel selection at x = 50 has its right edge
    // at 50 too. The bar's top at 55 is five pixels below the selection's bottom row.
    EXPECT_EQ(bar.right(), 50);
    EXPECT_EQ(bar.top(), 55);
    EXPECT_EQ(bar.size(), wnd->toolbarWidget()->sizeHint());

    // A press outside the selection does nothing; start over for a new one.
    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(wnd->state(), 2);
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    wnd->on_btnUndo_clicked();
    EXPECT_EQ(wnd->state(), 0);
    EXPECT_FALSE(wnd->toolbarWidget()->isVisible());

    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
    QTest::mouseMove(wnd, QPoint(300, 220));
    // Built by hand because QTest::mouseDClick also sends presses and releases, and a release
    // would end the drag this step needs to keep going.
    QMouseEvent dclick(QEvent::MouseButtonDblClick, QPointF(300, 220), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wnd, &dclick);
    EXPECT_EQ(finished.count(), 0) << "a double click while dragging out does nothing";
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(419, 219));
    // The release point sets the corner, not the last move: 90 to 419 is 330 pixels and 90 to 219
    // is 130, both ends counted.
    EXPECT_EQ(wnd->selectionRect(), QRect(90, 90, 330, 130));

    // Dragged past the left edge, it stops at x = 0.
    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    // The press at x = 200 lies inside the selection, so this shifts it by -180. Its left edge
    // would come to 90 - 180 = -90 and is held at 0, with the size kept.
    QTest::mouseMove(wnd, QPoint(20, 150));
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(20, 150));
    EXPECT_EQ(wnd->state(), 5);
    EXPECT_EQ(wnd->selectionRect(), QRect(0, 90, 330, 130));
    EXPECT_EQ(wnd->cutPicture().size(), QSize(330, 130));
    EXPECT_TRUE(chattest::saveGrab(wnd, "screenshot_tool"));

    // A QPointer turns null when its object is destroyed, so the last check never touches the
    // freed window.
    QPointer<ScreenShotWnd> guard(wnd);
    wnd->on_btnOK_clicked();
    // A fatal check, since the next line reads the first recorded signal.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toString().toStdString(), "/tmp/cut.png");
    EXPECT_EQ(engine.countOf("GetNewCutPictPath"), 1);
    // No event loop runs in the test, so the deferred delete has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the window deletes itself";
}

TEST(ScreenShotWnd, EscapeClosesWithoutAPicture)
{
    RecordingChatEngine engine;
    auto* wnd = new ScreenShotWnd(desktop());
    wnd->show();
    QSignalSpy finished(wnd, &ScreenShotWnd::scrnShotFinished);
    // The button is not released, so Escape arrives while the selection is still being dragged
    // out.
    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::keyClick(wnd, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(wnd->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
