#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class LumoView;

// The organisation web site in a window: the access page for the signed-in
// user, with `extra` query items after the uid.
class OrgSiteWindow : public BaseWindow {
    Q_OBJECT
public:
    OrgSiteWindow(const QString& title, const QString& extra);

    LumoView* view() const { return web; }

private:
    LumoView* web = nullptr;
};
