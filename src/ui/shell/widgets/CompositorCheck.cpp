#include "ui/shell/widgets/CompositorCheck.h"

#include <X11/Xlib.h>

#include <string>

// Apart from the Qt files: Xlib's macros (None, Bool, Status) clash with Qt's
// names.
bool x11CompositorRunning()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    const bool running = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return running;
}
