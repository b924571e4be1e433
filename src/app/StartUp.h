#pragma once

class LumoApp;

// The start-up after the application object exists: translation, engine,
// upgrade check, then the hand-over to the updater or the main window's run.
// Returns the process's exit code.
int runLumo(LumoApp& app);
