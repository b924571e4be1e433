#pragma once

#include <string>

#include "ui/shell/widgets/BaseWindow.h"

extern const std::string aboutCopyright;
extern const std::string aboutCopyrightEn;
extern const std::string aboutLink;

// The product name with its version, the copyright lines and the web site.
class AboutWnd : public BaseWindow {
    Q_OBJECT
public:
    AboutWnd();
    ~AboutWnd() override;
};
