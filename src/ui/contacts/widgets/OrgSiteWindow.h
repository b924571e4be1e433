#pragma once

#include "ui/shell/widgets/BaseWindow.h"

// The organisation web site in a window: the access page for the signed-in
// user, with `extra` query items after the uid. The web view is a plain
// widget here: its class lives in the library loaded on first use.
class OrgSiteWindow : public BaseWindow {
    Q_OBJECT
public:
    OrgSiteWindow(const QString& title, const QString& extra);

    // The web view; null when no site is set or the web pages' library could
    // not be loaded (the window then says the page cannot open).
    QWidget* view() const { return web; }

private:
    QWidget* web = nullptr;
};
