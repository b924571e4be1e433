#pragma once

#include <QLabel>

// A label that acts as a link: any mouse button emits labelClicked.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);
    ~LinkLabel() override;

    void setInactive(bool inactive);

signals:
    void labelClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool inactive = false;
};
