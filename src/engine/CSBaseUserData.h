#pragma once

#include <list>
#include <string>

#include "records/CmsMemberInfo.h"
#include "foundation/CSCriticalSection.h"

class CSBaseUserData;

struct UserDataEntry {
    CSBaseUserData* object = nullptr;  // not owned
    std::string key;
};

// A callback object for the answers of directory look-ups, and at the same
// time the registry that finds such objects by the key of a request.
class CSBaseUserData {
public:
    virtual ~CSBaseUserData() = default;

    virtual void OnNotify(int code) { (void)code; }
    virtual void OnUserName(std::string name) { (void)name; }
    virtual void OnMemberInfo(CmsMemberInfo member) { (void)member; }

    // Registry of the engine's own instance.
    void Init();
    void Add(CSBaseUserData* object, const std::string& key);
    // The object of the first entry with the key, else null.
    CSBaseUserData* Find(const std::string& key);
    // Erases the first entry with the key; the object is left alone.
    void Remove(const std::string& key);

private:
    CSCriticalSection lock;
    std::list<UserDataEntry> entries;
};
