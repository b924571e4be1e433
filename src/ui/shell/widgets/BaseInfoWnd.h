#pragma once

#include <QPixmap>

#include <string>

#include "ui/shell/widgets/BaseWindow.h"

class QPushButton;

// Base of the three profile cards: paints the profile picture over the
// form's "btnAvatar" with a shadow strip below it.
class BaseInfoWnd : public BaseWindow {
public:
    BaseInfoWnd();
    ~BaseInfoWnd() override;

    void initWnd(const char* xmlPath);
    // Nothing for an empty path; a file that does not load keeps the old
    // picture, rescaled to the button.
    void setAvatarFile(const std::string& path);

protected:
    void paintEvent(QPaintEvent* event) override;

    QPushButton* btnAvatar = nullptr;
    QPixmap avatar;
    QPixmap shadowStrip;
};
