#pragma once

// Starting the program with the user's session: an XDG autostart entry
// "<name>.desktop" in the autostart folder of the XDG config folder, whose
// Exec line is the running executable's full path in double quotes.

#include <string>

class CSAutoRun {
public:
    CSAutoRun() = default;
    ~CSAutoRun() = default;

    // True when the entry exists and starts this executable. False for an
    // empty name or one that is not a plain file name.
    bool IsSet(const std::string& name);
    // Writes the entry; true when stored.
    bool Set(const std::string& name);
    // Removes the entry; true when it is gone.
    bool Remove(const std::string& name);
};
