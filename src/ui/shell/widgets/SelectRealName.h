#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class QRadioButton;

// A painted box offering two names to choose the real one from.
class SelectRealName : public BaseWindow {
    Q_OBJECT
public:
    SelectRealName(QWidget* parent, QString first, QString second);
    ~SelectRealName() override;

    // 1 for the first name, 2 for the second.
    int choice() const { return chosen; }

signals:
    void closeSelectWindow();

public slots:
    void toggled1(bool checked);
    void toggled2(bool checked);
    void closeSelectWindowFun();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRadioButton* firstName;
    QRadioButton* secondName;
    int chosen = 1;
};
