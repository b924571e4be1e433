/*
 * Holds one unowned pointer, which the setter replaces; setting null uninstalls it.
 */
#include "ui/shell/widgets/ShellWindows.h"

namespace {
ShellWindows* installed = nullptr;
}

ShellWindows* shellWindows()
{
    return installed;
}

void setShellWindows(ShellWindows* windows)
{
    installed = windows;
}
