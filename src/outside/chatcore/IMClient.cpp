/*
 * Keeps one process-wide client maker behind a mutex; createIMClient calls it, or the built-in one
 * when it is empty.
 */
#include "chatcore/IMClient.h"

#include <mutex>

namespace chatcore {

namespace {

std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

IMClientFactory& factory()
{
    static IMClientFactory f;
    return f;
}

}  // namespace

void setIMClientFactory(IMClientFactory f)
{
    std::lock_guard<std::mutex> hold(factoryLock());
    factory() = std::move(f);
}

}  // namespace chatcore

chatcore::IMClient* createIMClient()
{
    chatcore::IMClientFactory f;
    {
        // Only the copy is made under the lock, so a factory may call setIMClientFactory without
        // deadlocking.
        std::lock_guard<std::mutex> hold(chatcore::factoryLock());
        f = chatcore::factory();
    }
    return f ? f() : chatcore::createDefaultIMClient();
}
