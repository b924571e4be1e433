#pragma once

#include <QTime>

#include <memory>

#include "engine/WeatherSkInfo.h"
#include "engine/WeatherWeekInfo.h"
#include "ui/shell/widgets/BaseWindow.h"

class CMsgBase;
class QLabel;
class QTimer;

// The weather popup beside the main panel: current conditions and a
// three-day forecast. It slides away 600 ms after the mouse has left both
// the popup and the weather icon.
class WeatherInfo : public BaseWindow {
    Q_OBJECT
public:
    WeatherInfo();
    ~WeatherInfo() override;

    // The engine's events; the caller keeps and releases them.
    void setCurrentConditions(CMsgBase* event);
    void setForecast(CMsgBase* event);
    // Shows only once both kinds of data have arrived.
    bool canShow();
    void hideAnimated();
    // The labels as of `now` (ShowWeatherInfo reads the clock).
    void showWeatherInfoAt(const QTime& now);
    bool hidePendingTimer() const;

signals:
    void signalMouseEnter();
    void signalMouseLeave();
    void signalWndHide();
    void signalWndShow();

public slots:
    void ShowWeatherInfo();
    void slotMouseLeave();
    void slotMouseEnter();
    void hideview();
    void slothide();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void holdOrRunHideCountdown();

    std::unique_ptr<WeatherWeekInfo> weekInfo;
    std::unique_ptr<WeatherSkInfo> skInfo;
    QLabel* label_tempture = nullptr;
    QLabel* label_place = nullptr;
    QLabel* label_weather = nullptr;
    QLabel* label_wind = nullptr;
    QLabel* label_tempfst = nullptr;
    QLabel* label_tempsnd = nullptr;
    QLabel* label_tempthd = nullptr;
    QLabel* label_imagefst = nullptr;
    QLabel* label_imagesnd = nullptr;
    QLabel* label_imagethd = nullptr;
    QLabel* label_time = nullptr;
    bool skReceived = false;
    bool weekReceived = false;
    bool neverEntered = true;
    bool mouseOnIcon = false;
    bool mouseOutside = true;
    bool hideArmed = false;
    QTimer* hideTimer;
};
