// The emoticon picker over the table in the resource files: both pages,
// hover and click, and the chosen emoticon landing in the input box.
#include <QButtonGroup>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "ChatTestApp.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/FaceGridView.h"
#include "ui/chat/widgets/FaceMgrWidget.h"

namespace {
::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());
}

// Takes the emoticon table as the source of expected values, then drives one picker through hover,
// click, a miss and a page switch. The steps build on each other: the signal spy keeps its count
// from the first click to the miss.
TEST(FaceMgrWidget, PagesHoverAndClick)
{
    FaceTable* table = Singleton<FaceTable>::getInstance();
    ASSERT_GT(table->classicCount(), 0) << "face.xml is in the resource files";
    ASSERT_GT(table->otherCount(), 0);
    // One index runs through both groups, so the bound is the sum of the two counts.
    for (int i = 0; i < table->classicCount() + table->otherCount(); ++i) {
        EXPECT_FALSE(QPixmap(facePicturePath(QString::fromStdString(table->item(i)->id))).isNull())
            << "picture of emoticon " << i + 1;
    }

    auto* picker = new FaceMgrWidget();
    picker->adjustSize();
    picker->show();
    QList<FaceGridView*> grids = picker->findChildren<FaceGridView*>();
    ASSERT_EQ(grids.size(), 2);
    // The 31 pixel cell width tells the classic grid apart, so the order of the found children
    // does not matter.
    FaceGridView* classic = grids[0]->grid().cell.width() == 31 ? grids[0] : grids[1];
    EXPECT_EQ(classic->grid().rows, 8);
    EXPECT_EQ(classic->grid().columns, 8);

    QSignalSpy chosen(picker, &FaceMgrWidget::emoSelected);
    const QRect cell(classic->grid().rect.topLeft(), QSize(31, 31));
    // The first cell's centre is 15 pixels in; adding 31 gives 46, inside the second column (31 to
    // 61), hence index 1.
    QMouseEvent move(QEvent::MouseMove, QPointF(cell.center() + QPoint(31, 0)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(classic, &move);
    EXPECT_EQ(classic->hoveredIndex(), 1);
    EXPECT_TRUE(chattest::saveGrab(picker, "emoticon_picker"));
    // A release without a press is enough to choose.
    QTest::mouseRelease(classic, Qt::LeftButton, Qt::NoModifier, cell.center() + QPoint(31, 0));
    // Stops here when nothing was emitted, since the next line reads the first emission.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString().toStdString(), table->item(1)->id);

    // Out of the grid but inside the widget: no hover, no click.
    QMouseEvent out(QEvent::MouseMove, QPointF(1, 248), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(classic, &out);
    EXPECT_EQ(classic->hoveredIndex(), -1);
    QTest::mouseRelease(classic, Qt::LeftButton, Qt::NoModifier, QPoint(1, 248));
    EXPECT_EQ(chosen.count(), 1);

    // QButtonGroup hands out automatic ids from -2 downwards, so -3 is the second button and page
    // index 1.
    picker->on_tabGroup_buttonPressed(-3);
    EXPECT_EQ(picker->findChild<QStackedWidget*>("faceStacked")->currentIndex(), 1);
    EXPECT_TRUE(chattest::saveGrab(picker, "emoticon_picker_other"));
    delete picker;
}
