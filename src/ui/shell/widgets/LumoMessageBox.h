#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class LumoButton;

// The small hand-painted notice with one OK button (wrong number or
// password on the sign-in panel). Run on the caller's stack with execModal.
class LumoMessageBox : public BaseWindow {
public:
    LumoMessageBox(QWidget* parent, const QString& text);
    ~LumoMessageBox() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LumoButton* okButton;
    LumoButton* closeButton;
    QString text;
};
