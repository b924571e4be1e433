/*
 * Keeps callback objects with their keys in one list and finds or drops them by key, the oldest
 * entry first. Init readies the lock and must run before the other calls, which hold it
 * throughout.
 */
#include "engine/CSBaseUserData.h"

#include "foundation/CSAutoLock.h"

void CSBaseUserData::Init()
{
    lock.Init();
}

void CSBaseUserData::Add(CSBaseUserData* object, const std::string& key)
{
    CSAutoLock guard(&lock);
    entries.push_back(UserDataEntry{object, key});
}

CSBaseUserData* CSBaseUserData::Find(const std::string& key)
{
    CSAutoLock guard(&lock);
    for (const UserDataEntry& entry : entries) {
        if (entry.key == key)
            return entry.object;
    }
    return nullptr;
}

void CSBaseUserData::Remove(const std::string& key)
{
    CSAutoLock guard(&lock);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->key == key) {
            entries.erase(it);
            return;
        }
    }
}
