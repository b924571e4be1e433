#pragma once

// The main window's stay-on-top flag and the action of its close button.
struct TopCloseSetting {
    int top = 0;    // 1 keeps the main window above the others
    int close = 0;  // 0 minimises to the tray, 1 quits
};
