#pragma once

// Whether the X display named by DISPLAY has a compositing manager, that is
// whether anything owns the screen's "_NET_WM_CM_S<n>" selection, which a
// compositing manager takes when it starts. True when the display cannot be
// opened, so that nothing changes where the question cannot be answered.
bool x11CompositorRunning();
