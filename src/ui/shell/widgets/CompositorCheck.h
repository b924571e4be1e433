#pragma once

// Whether the X display named by DISPLAY has a compositing manager: the
// owner of the screen's "_NET_WM_CM_S<n>" selection, as the window-manager
// specification has it. True when the display cannot be opened, so that
// nothing changes where the question cannot be answered.
bool x11CompositorRunning();
