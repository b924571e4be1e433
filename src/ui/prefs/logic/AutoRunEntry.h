#pragma once

#include <QString>

// The client's entry "Lumo" in the desktop session's autostart folder.
class AutoRunEntry {
public:
    static const char* name() { return "Lumo"; }
    // Where the entry lives: the autostart folder of XDG_CONFIG_HOME, else of
    // ~/.config.
    static QString path();
    // True when an entry of that name exists, whatever program it starts.
    static bool exists();
    // Writes the entry for the running executable.
    static bool set();
    static bool remove();
};
