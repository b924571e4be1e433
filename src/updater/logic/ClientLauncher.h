#pragma once

#include <string>

// Starts the client once the new files are in place. Tests put a recorder in
// its place so no process is started.
class ClientLauncher {
public:
    virtual ~ClientLauncher() = default;
    // Starts the program detached, as the user who runs the updater, with no
    // arguments and its own folder as working folder. False when it could
    // not be started.
    virtual bool Launch(const std::string& path) = 0;
};

// The real one: a detached process, never with raised rights.
class DetachedLauncher : public ClientLauncher {
public:
    bool Launch(const std::string& path) override;
};
