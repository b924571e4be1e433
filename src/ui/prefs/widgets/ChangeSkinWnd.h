#pragma once

#include "ui/shell/widgets/BaseWindow.h"

// Three skin colours; a click applies one at once.
class ChangeSkinWnd : public BaseWindow {
    Q_OBJECT
public:
    ChangeSkinWnd();

signals:
    void skinChanged();

private slots:
    void on_btnBlueSkin_clicked();
    void on_btnBlackSkin_clicked();
    void on_btnGreySkin_clicked();

private:
    void apply(const char* colourName);
};
