#pragma once

#include <QLabel>

class QTimer;

// The main panel's weather icon. Resting on it for 800 ms asks for the
// popup; 600 ms after the mouse has left both the icon and the popup, the
// popup is told to slide away.
class WeatherIcon : public QLabel {
    Q_OBJECT
public:
    explicit WeatherIcon(QWidget* parent = nullptr);
    ~WeatherIcon() override;

    bool showPending() const;
    bool hidePendingTimer() const;

signals:
    void ShowDetailWeatherInfo();
    void HideWeatherInfoView();
    void signalMouseLeave();
    void signalMouseEnter();

public slots:
    void slotMouseEnter();
    void slotMouseLeave();
    void slotWndHide();
    void slotWndShow();

private slots:
    void judgeShowWeatherView();
    void slotHideWeatherView();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void markShown();
    void holdOrRunHideCountdown();

    bool shown = false;
    bool leftSent = true;
    bool mouseInView = false;
    bool hidePending = false;
    QTimer* showTimer;
    QTimer* hideTimer;
    bool viewHidden = true;
    bool hovering = true;
};
