#pragma once

class LumoApp;

// The start-up after the application object exists: translation, then the
// engine's start-up and the upgrade check while the main window is built,
// then the hand-over to the updater or the main window's run.
// Returns the process's exit code.
int runLumo(LumoApp& app);
