#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class QRadioButton;

// A painted box asking whether to sign out or to quit.
class LumoQuitBox : public BaseWindow {
    Q_OBJECT
public:
    explicit LumoQuitBox(QWidget* parent = nullptr);
    ~LumoQuitBox() override;

    // 0 without the sign-out choice, 1 when it is checked, 2 otherwise.
    int choice() const;

signals:
    void quitLumo();
    void cancelQuit();

public slots:
    void toggled1(bool checked);
    void toggled2(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRadioButton* signOut;
    QRadioButton* quit;
};
