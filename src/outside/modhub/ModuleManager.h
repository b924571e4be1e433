#pragma once

#include <map>
#include <mutex>
#include <string>

namespace modhub {

// Process-wide registry through which the outside modules find each other
// (the file-transfer module registers itself here). Safe from any thread.
class ModuleManager {
public:
    // Registers a module under a name; a second module under the same name
    // replaces the first. Modules are not owned.
    void RegisterModule(const std::string& name, void* module);
    // The module registered under the name, or null.
    void* FindModule(const std::string& name) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, void*> m_modules;
};

}  // namespace modhub

// The process's module manager, created on the first call and never destroyed.
modhub::ModuleManager* InitModuleManager();
