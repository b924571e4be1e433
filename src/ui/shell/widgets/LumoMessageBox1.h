#pragma once

#include "ui/shell/widgets/BaseWindow.h"

// A painted question with OK and Cancel; OK records the result 1.
class LumoMessageBox1 : public BaseWindow {
    Q_OBJECT
public:
    LumoMessageBox1(QWidget* parent, QString text);
    ~LumoMessageBox1() override;

    int result() const { return answer; }

public slots:
    void deleteFriend();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text;
    int answer = -1;
};
