/*
 * Tests the weather icon and its popup as a pair, joined by signals so that each tells the other
 * when the mouse enters or leaves. Resting on the icon starts a delay that ends in a request to
 * show the popup, which is granted only once both the current conditions and the forecast have
 * arrived. Leaving starts a countdown to hide, and entering either of the two stops it. Mouse
 * movement is simulated with sent events, while the delays and the slide run on real timers. The
 * last tests cover labels, pictures and null reports.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "engine/CMsgEvents.h"
#include "ui/shell/widgets/WeatherIcon.h"
#include "ui/shell/widgets/WeatherInfo.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// Delivered synchronously, so the timers' state can be checked on the next line.
void enter(QWidget* w)
{
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// The events as the engine sends them (the caller keeps its reference).
struct WeatherEvents {
    // Holds both events by value, so the pointers handed to the popup stay valid for the whole
    // test and a test can alter a field before sending it.
    WeatherEvents()
    {
        sk.info.city = "北京";
        sk.info.temp = "23℃";
        sk.info.WD = "东北风";
        sk.info.WS = "2级";
        sk.info.time = "10:25";
        week.info.temp1 = "25℃~15℃";
        week.info.temp2 = "27℃~16℃";
        week.info.temp3 = "22℃~13℃";
        week.info.img_single = "1";
        week.info.img2 = "99";
        week.info.img3 = "7";
        week.info.img4 = "4";
        week.info.img5 = "0";
        week.info.img_title_single = "多云";
    }
    CMsgWeatherSk sk;
    CMsgWeatherWeek week;
};

// The icon and popup wired as the main panel wires them.
class WeatherTest : public ::testing::Test {
protected:
    WeatherTest() : info(Singleton<WeatherInfo>::getInstance(true))
    {
        icon.resize(64, 64);
        icon.show();
        // The connections run both ways: without the popup's signals the icon's countdown would go
        // on while the mouse is in the popup, and the other way round.
        QObject::connect(&icon, &WeatherIcon::HideWeatherInfoView, info, &WeatherInfo::hideview);
        QObject::connect(&icon, &WeatherIcon::signalMouseEnter, info, &WeatherInfo::slotMouseEnter);
        QObject::connect(&icon, &WeatherIcon::signalMouseLeave, info, &WeatherInfo::slotMouseLeave);
        QObject::connect(info, &WeatherInfo::signalMouseLeave, &icon, &WeatherIcon::slotMouseLeave);
        QObject::connect(info, &WeatherInfo::signalMouseEnter, &icon, &WeatherIcon::slotMouseEnter);
        QObject::connect(info, &WeatherInfo::signalWndShow, &icon, &WeatherIcon::slotWndShow);
        QObject::connect(info, &WeatherInfo::signalWndHide, &icon, &WeatherIcon::slotWndHide);
        // The main panel's slotShowWeatherWnd.
        QObject::connect(&icon, &WeatherIcon::ShowDetailWeatherInfo, info, [this] {
            // Tells the popup the mouse is present before it is shown, so that no earlier
            // countdown hides it.
            info->slotMouseEnter();
            if (info->canShow())
                info->show();
        });
    }
    // The popup is destroyed while the icon still exists; Qt drops the connections between them.
    ~WeatherTest() override { Singleton<WeatherInfo>::destroyInstance(); }

    QString text(const char* label) { return info->findChild<QLabel*>(label)->text(); }

    WeatherIcon icon;
    WeatherInfo* info;
    WeatherEvents events;
};

TEST_F(WeatherTest, AShortHoverOpensNothing)
{
    QSignalSpy show(&icon, &WeatherIcon::ShowDetailWeatherInfo);
    enter(&icon);
    // The delay has started but not run out, so leaving now must cancel it without a show request.
    EXPECT_TRUE(icon.showPending());
    leave(&icon);
    EXPECT_FALSE(icon.showPending());
    EXPECT_EQ(show.count(), 0);
}

TEST_F(WeatherTest, BeforeBothReportsArriveHoveringShowsNothing)
{
    info->setCurrentConditions(&events.sk);
    QSignalSpy show(&icon, &WeatherIcon::ShowDetailWeatherInfo);
    enter(&icon);
    // The icon sends its request regardless of the data; it is canShow() in the connected lambda
    // that keeps the popup hidden while the forecast is missing.
    ASSERT_TRUE(show.wait(60000));
    EXPECT_FALSE(info->isVisible());
}

TEST_F(WeatherTest, RestingOnTheIconOpensThePopupAndLeavingBothSlidesItAway)
{
    info->setCurrentConditions(&events.sk);
    info->setForecast(&events.week);
    QSignalSpy show(&icon, &WeatherIcon::ShowDetailWeatherInfo);
    enter(&icon);
    ASSERT_TRUE(show.wait(60000));
    ASSERT_TRUE(info->isVisible());

    // Into the popup: the icon's countdown is held.
    QSignalSpy hide(&icon, &WeatherIcon::HideWeatherInfoView);
    // The order matters: leaving the icon starts the countdown and entering the popup stops it, so
    // neither timer may be running afterwards.
    leave(&icon);
    enter(info);
    EXPECT_FALSE(icon.hidePendingTimer());
    EXPECT_FALSE(info->hidePendingTimer());

    // Out to the desktop: slides up 7 pixels and hides.
    QPoint start = info->pos();
    // Created before the leave, so the hide signal cannot be missed.
    QSignalSpy gone(info, &WeatherInfo::signalWndHide);
    leave(info);
    EXPECT_TRUE(info->hidePendingTimer());
    ASSERT_TRUE(gone.wait(60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !info->isVisible(); }, 60000));
    // The hide comes on its own timer; on a busy machine the slide may still
    // be a frame short of its end then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->pos() == start - QPoint(0, 7); }, 5000)) << info->pos().y();
}

TEST_F(WeatherTest, BackOnTheIconThePopupsCountdownIsHeld)
{
    info->setCurrentConditions(&events.sk);
    info->setForecast(&events.week);
    // Puts the popup up directly, without waiting for the icon's delay.
    info->slotMouseEnter();
    ASSERT_TRUE(info->canShow());
    info->show();
    info->slotMouseLeave();  // the icon reports the mouse gone from it
    enter(info);
    leave(info);
    EXPECT_TRUE(info->hidePendingTimer());
    enter(&icon);  // the popup is up: the icon tells it at once
    EXPECT_FALSE(info->hidePendingTimer());
    // With the popup already visible there is nothing to open, so the icon must not start its
    // delay.
    EXPECT_FALSE(icon.showPending());
}

TEST_F(WeatherTest, LabelsFollowTheReports)
{
    info->setCurrentConditions(&events.sk);
    info->setForecast(&events.week);
    info->showWeatherInfoAt(QTime(12, 0));
    EXPECT_EQ(text("label_tempture"), "23℃");
    // The label adds two leading spaces and a suffix to the city, and the weather label a trailing
    // space; the comparisons are exact.
    EXPECT_EQ(text("label_place"), "  北京(当地)");
    EXPECT_EQ(text("label_wind"), "东北风");
    EXPECT_EQ(text("label_time"), "10:25");
    EXPECT_EQ(text("label_weather"), "多云 ");
    EXPECT_EQ(text("label_tempsnd"), "27℃~16℃");
    EXPECT_EQ(info->findChild<QLabel*>("label_tempsnd")->alignment(), Qt::AlignCenter);
    ASSERT_FALSE(info->findChild<QLabel*>("label_imagefst")->pixmap(Qt::ReturnByValue).isNull());

    // This text says that no live report is available. The wind label keeps its last real value
    // instead of showing it.
    events.sk.info.WD = "暂无实况";
    info->setCurrentConditions(&events.sk);
    EXPECT_EQ(text("label_wind"), "东北风");
}

TEST_F(WeatherTest, AnUnknownPictureTakesThePreviousLabelsPicture)
{
    // Daytime names: d<img_single>, d<img3>, d<img5>; no picture for 9999.
    events.week.info.img3 = "9999";
    info->setCurrentConditions(&events.sk);
    info->setForecast(&events.week);
    info->showWeatherInfoAt(QTime(12, 0));
    auto shown = [&](const char* label) {
        return info->findChild<QLabel*>(label)->pixmap(Qt::ReturnByValue).toImage();
    };
    // Scales the resource to the label's size without smoothing or keeping its proportions, so the
    // images can be compared pixel for pixel.
    auto resource = [&](const char* name, const char* label) {
        return QPixmap(QStringLiteral(":/Res/Weather/%1.png").arg(name))
            .scaled(info->findChild<QLabel*>(label)->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .toImage();
    };
    ASSERT_FALSE(shown("label_imagefst").isNull());
    EXPECT_EQ(shown("label_imagefst"), resource("d1", "label_imagefst"));
    // The chain goes label by label: "d1" loads for the first, "d9999" does not exist so the
    // second repeats d1, and the third loads its own "d0".
    EXPECT_EQ(shown("label_imagesnd"), resource("d1", "label_imagesnd")) << "the first label's picture, not a blank";
    EXPECT_EQ(shown("label_imagethd"), resource("d0", "label_imagethd"));
}

TEST_F(WeatherTest, NullEventsChangeNothing)
{
    info->setCurrentConditions(nullptr);
    info->setForecast(nullptr);
    // Null reports must not count as arrived, or the popup could open without data.
    EXPECT_FALSE(info->canShow());
}

}  // namespace
