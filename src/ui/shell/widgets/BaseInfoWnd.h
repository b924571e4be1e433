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
    // Nothing for an empty path; the file's picture, rescaled to the button,
    // once the picture loader has read it; one that does not load keeps the
    // old picture.
    void setAvatarFile(const std::string& path);

protected:
    void paintEvent(QPaintEvent* event) override;

    QPushButton* btnAvatar = nullptr;
    QPixmap avatar;
    QPixmap shadowStrip;

private:
    unsigned avatarLoads = 0;  // only the last picture asked for is taken
};
