#include "ui/shell/widgets/WeatherIcon.h"

#include <QTimer>

namespace {
// How long the mouse rests on the icon before the popup opens, and how long
// it stays away from icon and popup before the popup goes.
constexpr int kShowDelayMs = 800;
constexpr int kHideDelayMs = 600;
}  // namespace

WeatherIcon::WeatherIcon(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
    showTimer = new QTimer;
    showTimer->setSingleShot(true);
    showTimer->setInterval(kShowDelayMs);
    hideTimer = new QTimer;
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(kHideDelayMs);
    connect(showTimer, &QTimer::timeout, this, &WeatherIcon::judgeShowWeatherView);
    connect(hideTimer, &QTimer::timeout, this, &WeatherIcon::slotHideWeatherView);
}

WeatherIcon::~WeatherIcon()
{
    delete showTimer;
    delete hideTimer;
}

bool WeatherIcon::showPending() const
{
    return showTimer->isActive();
}

bool WeatherIcon::hidePendingTimer() const
{
    return hideTimer->isActive();
}

void WeatherIcon::markShown()
{
    shown = true;
    hidePending = false;
    leftSent = false;
    hideTimer->stop();
}

void WeatherIcon::enterEvent(QEvent*)
{
    hovering = true;
    if (shown)
        return;
    if (!viewHidden) {
        // The popup is still up: it only learns that the mouse is back.
        emit signalMouseEnter();
        markShown();
        return;
    }
    showTimer->start();
}

void WeatherIcon::judgeShowWeatherView()
{
    if (shown || !hovering)
        return;
    if (!viewHidden) {
        emit signalMouseEnter();
        markShown();
        return;
    }
    emit ShowDetailWeatherInfo();
    markShown();
}

void WeatherIcon::leaveEvent(QEvent*)
{
    shown = false;
    hovering = false;
    showTimer->stop();
    if (!leftSent) {
        leftSent = true;
        hidePending = true;
        emit signalMouseLeave();
        holdOrRunHideCountdown();
    }
}

// The countdown runs only while the mouse is in neither the icon nor the
// popup; entering the popup holds it, leaving the popup starts it afresh.
void WeatherIcon::holdOrRunHideCountdown()
{
    if (hidePending && !mouseInView)
        hideTimer->start();
    else
        hideTimer->stop();
}

void WeatherIcon::slotHideWeatherView()
{
    if (hidePending && !mouseInView)
        emit HideWeatherInfoView();
}

void WeatherIcon::slotMouseEnter()
{
    mouseInView = true;
    holdOrRunHideCountdown();
}

void WeatherIcon::slotMouseLeave()
{
    mouseInView = false;
    holdOrRunHideCountdown();
}

void WeatherIcon::slotWndHide()
{
    viewHidden = true;
}

void WeatherIcon::slotWndShow()
{
    viewHidden = false;
}
