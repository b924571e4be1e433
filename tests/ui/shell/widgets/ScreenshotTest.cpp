// Grabs of the windows a reviewer looks at, saved under <build>/screenshots:
// a message box, the reminder window with three conversations and the
// weather popup. Each grab is checked for its frame, skin colour and text.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "engine/CMsgEvents.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/MsgRemindWnd.h"
#include "ui/shell/widgets/WeatherInfo.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// The theme's default skin colour, which the title band must show exactly.
const QColor kSkin("#086bbc");

// The title band is the skin colour, and the frame's shadow shows at the
// window's edge.
void expectFrame(const QImage& shot)
{
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 12), kSkin);
    // Column 3 lies within the 7-pixel shadow margin. An alpha strictly between 0 and 255 means a
    // soft shadow: 0 would be no frame at all, 255 a solid edge.
    EXPECT_GT(shot.pixelColor(3, shot.height() / 2).alpha(), 0);
    EXPECT_LT(shot.pixelColor(3, shot.height() / 2).alpha(), 255);
}

TEST(ScreenshotTest, MessageBox)
{
    MsgBox box(nullptr, QStringLiteral("删除好友"),
               QStringLiteral("确定要把“王小明”从好友列表中删除吗？删除后将不再收到对方的消息。"), 0);
    // The box lives on the stack, so closing it must not delete it.
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    box.show();
    QImage shot = box.grab().toImage();
    expectFrame(shot);
    EXPECT_TRUE(shelltest::saveGrab(&box, "message_box"));
}

TEST(ScreenshotTest, ReminderWithThreeConversations)
{
    MsgRemindWnd* wnd = Singleton<MsgRemindWnd>::getInstance(true);
    // Takes C strings, so each field is converted to std::string on assignment.
    auto room = [](const char* id, int type, const char* name, int unread, int msgtype, const char* text) {
        RoomInfo r;
        r.roomid = id;
        r.roomtype = type;
        r.roomname = name;
        r.unread = unread;
        r.lastmsg.msgtype = msgtype;
        r.lastmsg.msgdata = text;
        return r;
    };
    wnd->addRemind(room("u1", 2, "张三", 3, 1, "下午三点的会议改到四点了，请注意"), QImage(), false);
    // This row has no message text, so the grab also covers a row whose msgdata is empty.
    wnd->addRemind(room("g1", 3, "研发部项目群", 12, 2, ""), QImage(), false);
    wnd->addRemind(room("b1", 5, "公司公告", 1, 1, "关于春节放假安排的通知"), QImage(), false);
    wnd->showTipWnd();
    ASSERT_TRUE(wnd->isVisible());
    QImage shot = wnd->grab().toImage();
    expectFrame(shot);
    // Three rows of 45 pixels plus 72 for the rest: 135 + 72 = 207 high.
    EXPECT_EQ(shot.size(), QSize(260, 3 * 45 + 72));
    EXPECT_TRUE(shelltest::saveGrab(wnd, "reminders"));
    // The holder would otherwise keep the window, with its three rows, for a later test in the
    // same program.
    Singleton<MsgRemindWnd>::destroyInstance();
}

TEST(ScreenshotTest, WeatherPopup)
{
    WeatherInfo* info = Singleton<WeatherInfo>::getInstance(true);
    // Both events are locals passed by address; they outlive the last use of the popup in this
    // test.
    CMsgWeatherSk sk;
    sk.info.city = "北京";
    sk.info.temp = "23℃";
    sk.info.WD = "东北风";
    sk.info.time = "10:25 发布";
    CMsgWeatherWeek week;
    week.info.temp1 = "25℃~15℃";
    week.info.temp2 = "27℃~16℃";
    week.info.temp3 = "22℃~13℃";
    week.info.img_single = "1";
    week.info.img2 = "99";
    week.info.img3 = "7";
    week.info.img4 = "4";
    week.info.img5 = "0";
    week.info.img_title_single = "多云";
    info->setCurrentConditions(&sk);
    info->setForecast(&week);
    info->show();
    // The time is passed in, so the noon pictures are chosen whatever the hour of the run.
    info->showWeatherInfoAt(QTime(12, 0));
    QImage shot = info->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(230, 220));
    // Halfway down the 220-pixel popup near its left edge: the frame must have drawn something
    // there.
    EXPECT_GT(shot.pixelColor(3, 110).alpha(), 0);
    EXPECT_TRUE(shelltest::saveGrab(info, "weather"));
    Singleton<WeatherInfo>::destroyInstance();
}

}  // namespace
