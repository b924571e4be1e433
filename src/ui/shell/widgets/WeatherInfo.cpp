/*
 * Drives the weather popup: it copies the engine's events, writes them to the labels and slides
 * the popup away once the mouse has gone. Each setter copies one event, marks that kind as
 * received and refreshes the labels; canShow holds the popup back until both kinds are marked.
 * Hiding rests on three flags: mouseOnIcon, set by the icon slots, mouseOutside, set by the
 * popup's own enter and leave events, and hideArmed. holdOrRunHideCountdown turns them into a
 * running or stopped timer, whose timeout ends in slothide.
 */
#include "ui/shell/widgets/WeatherInfo.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTime>
#include <QTimer>

#include "engine/CMsgEvents.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"

namespace {
constexpr int kHideDelayMs = 600;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}
}  // namespace

WeatherInfo::WeatherInfo() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/weather.xml", true);
    // Needs the layout loaded by loadWnd. A name that is not found gives null, which is why the
    // label writers test for it.
    auto find = [this](const char* name) { return findChild<QLabel*>(name); };
    label_tempture = find("label_tempture");
    label_place = find("label_place");
    label_weather = find("label_weather");
    label_wind = find("label_wind");
    label_tempfst = find("label_tempfst");
    label_tempsnd = find("label_tempsnd");
    label_tempthd = find("label_tempthd");
    label_imagefst = find("label_imagefst");
    label_imagesnd = find("label_imagesnd");
    label_imagethd = find("label_imagethd");
    label_time = find("label_time");
    setFixedSize(230, 220);
    setMouseTracking(true);
    // Created without a parent, so the destructor has to delete it.
    hideTimer = new QTimer;
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(kHideDelayMs);
    connect(hideTimer, &QTimer::timeout, this, &WeatherInfo::slothide);
}

WeatherInfo::~WeatherInfo()
{
    delete hideTimer;
    // Releases the singleton only if it is this very object; destroying another WeatherInfo leaves
    // it alone.
    if (Singleton<WeatherInfo>::getInstance(false) == this)
        Singleton<WeatherInfo>::releaseInstance();
}

bool WeatherInfo::hidePendingTimer() const
{
    return hideTimer->isActive();
}

void WeatherInfo::setCurrentConditions(CMsgBase* event)
{
    if (!event)
        return;
    // The cast is unchecked: the caller must pass a CMsgWeatherSk here, and a CMsgWeatherWeek to
    // setForecast.
    const WeatherSkInfo& info = static_cast<CMsgWeatherSk*>(event)->info;
    skReceived = true;
    if (!skInfo)
        skInfo = std::make_unique<WeatherSkInfo>();
    skInfo->city = info.city;
    skInfo->temp = info.temp;
    skInfo->WD = info.WD;
    skInfo->WS = info.WS;
    skInfo->time = info.time;
    ShowWeatherInfo();
}

void WeatherInfo::setForecast(CMsgBase* event)
{
    if (!event)
        return;
    const WeatherWeekInfo& info = static_cast<CMsgWeatherWeek*>(event)->info;
    weekReceived = true;
    if (!weekInfo)
        weekInfo = std::make_unique<WeatherWeekInfo>();
    WeatherWeekInfo& w = *weekInfo;
    w.temp1 = info.temp1;
    w.temp2 = info.temp2;
    w.temp3 = info.temp3;
    w.weather1 = info.weather1;
    w.weather2 = info.weather2;
    w.weather3 = info.weather3;
    w.img1 = info.img1;
    w.img2 = info.img2;
    w.img3 = info.img3;
    w.img4 = info.img4;
    w.img5 = info.img5;
    w.img6 = info.img6;
    w.img_single = info.img_single;
    w.img_title_single = info.img_title_single;
    ShowWeatherInfo();
}

void WeatherInfo::ShowWeatherInfo()
{
    showWeatherInfoAt(QTime::currentTime());
}

void WeatherInfo::showWeatherInfoAt(const QTime& now)
{
    auto setText = [](QLabel* label, const QString& text) {
        if (label)
            label->setText(text);
    };
    // Empty fields leave the label's earlier text standing, and so does the wind text that stands
    // for "no live data". The city is written regardless.
    if (skReceived && skInfo) {
        if (!skInfo->temp.empty())
            setText(label_tempture, q(skInfo->temp));
        setText(label_place, tr("  ") + q(skInfo->city) + QStringLiteral("(当地)"));
        if (!skInfo->WD.empty() && skInfo->WD != "暂无实况")
            setText(label_wind, q(skInfo->WD));
        if (!skInfo->time.empty())
            setText(label_time, q(skInfo->time));
    }
    if (weekReceived && weekInfo) {
        setText(label_weather, q(weekInfo->img_title_single) + tr(" "));
        QLabel* temps[] = {label_tempfst, label_tempsnd, label_tempthd};
        const std::string* values[] = {&weekInfo->temp1, &weekInfo->temp2, &weekInfo->temp3};
        for (int i = 0; i < 3; ++i) {
            if (!values[i]->empty() && temps[i]) {
                temps[i]->setText(q(*values[i]));
                temps[i]->setAlignment(Qt::AlignCenter);
            }
        }
        // One pixmap for the three: a name that does not load leaves the
        // previous picture to be scaled and set. QPixmap::load empties the
        // pixmap when it fails, so each name loads into its own first.
        QPixmap picture;
        // If only the second name fails to load, the second label repeats the first picture. If
        // the first name fails, its label keeps what it had.
        QLabel* targets[] = {label_imagefst, label_imagesnd, label_imagethd};
        const QStringList names = weatherPictureNames(*weekInfo, now);
        for (int i = 0; i < 3; ++i) {
            QPixmap loaded;
            if (loaded.load(QString(":/Res/Weather/%1.png").arg(names[i])))
                picture = loaded;
            if (targets[i] && !picture.isNull())
                targets[i]->setPixmap(
                    picture.scaled(targets[i]->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
    }
}

// Does not show the window itself: it emits signalWndShow and tells the caller whether to go on.
bool WeatherInfo::canShow()
{
    if (weekReceived && skReceived) {
        emit signalWndShow();
        return true;
    }
    return false;
}

void WeatherInfo::hideAnimated()
{
    // The slide takes 180 ms and the hide comes at 200 ms, so the window vanishes only after
    // moving up its 7 pixels. signalWndHide goes out at once, before either has finished.
    QTimer::singleShot(200, this, &QWidget::hide);
    QPoint p = pos();
    auto* slide = new QPropertyAnimation(this, "geometry");
    slide->setDuration(180);
    slide->setStartValue(QRect(p.x(), p.y(), 230, 220));
    slide->setEndValue(QRect(p.x(), p.y() - 7, 230, 220));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    emit signalWndHide();
}

void WeatherInfo::hideview()
{
    hideAnimated();
}

void WeatherInfo::enterEvent(QEvent*)
{
    mouseOutside = false;
    neverEntered = false;
    emit signalMouseEnter();
    holdOrRunHideCountdown();
}

void WeatherInfo::leaveEvent(QEvent*)
{
    // A leave that comes before the first enter must not arm the countdown.
    if (neverEntered)
        return;
    mouseOutside = true;
    emit signalMouseLeave();
    hideArmed = true;
    holdOrRunHideCountdown();
}

// Once armed by a leave, the countdown runs while the mouse is neither on
// the icon nor in the popup and starts afresh when it leaves either again.
void WeatherInfo::holdOrRunHideCountdown()
{
    // Only leaveEvent arms and only slothide disarms, so leaving the icon starts nothing here
    // unless the popup has been left before. Starting a running QTimer restarts its full 600 ms.
    if (hideArmed && !mouseOnIcon && mouseOutside)
        hideTimer->start();
    else
        hideTimer->stop();
}

void WeatherInfo::slothide()
{
    // The slot is public, so it checks the flags again instead of relying on the timer having
    // called it.
    if (!hideArmed || mouseOnIcon || !mouseOutside)
        return;
    // Disarmed before sliding, so the next countdown needs another leave from the popup.
    hideArmed = false;
    hideAnimated();
}

void WeatherInfo::slotMouseLeave()
{
    mouseOnIcon = false;
    holdOrRunHideCountdown();
}

void WeatherInfo::slotMouseEnter()
{
    mouseOnIcon = true;
    holdOrRunHideCountdown();
}
