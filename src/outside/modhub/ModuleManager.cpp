/*
 * A mutex-guarded map from names to module pointers, plus the process's single instance.
 */
#include "modhub/ModuleManager.h"

namespace modhub {

void ModuleManager::RegisterModule(const std::string& name, void* module)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_modules[name] = module;
}

void* ModuleManager::FindModule(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_modules.find(name);
    return it == m_modules.end() ? nullptr : it->second;
}

}  // namespace modhub

modhub::ModuleManager* InitModuleManager()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static modhub::ModuleManager* manager = new modhub::ModuleManager();
    return manager;
}
