#pragma once

#include <QWidget>

// Shows its child only while the mouse is over it.
class TrackableItemWidget : public QWidget {
    Q_OBJECT
public:
    TrackableItemWidget(QWidget* parent, QWidget* child);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* child = nullptr;
};
