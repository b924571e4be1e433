#pragma once

#include <string>

#include "store/HotKeyInfo.h"
#include "records/UserInfo.h"

class CSLMWork;

// The engine entries the shell windows call. The process uses the engine
// itself (EngineShell); tests put a recording one in its place.
class ShellEngine {
public:
    virtual ~ShellEngine() = default;

    // The signed-in user's own profile.
    virtual void GetSelfInfo(UserInfo& out) = 0;
    // 0 when the named hot key was read into `info`.
    virtual int LoadHotKeys(HotKeyInfo* info) = 0;
    virtual bool SaveHotKeys(HotKeyInfo* info) = 0;
    virtual void MarkSessionRead(const std::string& roomid) = 0;
    virtual bool AsyncLoginPswd(const std::string& mobile, const std::string& password) = 0;
};

// The engine behind the shell: the one set by setShellEngine, else the
// process's engine.
ShellEngine* shellEngine();
// Not owned; null returns to the process's engine.
void setShellEngine(ShellEngine* engine);

// The shell entries over the work engine.
class EngineShell : public ShellEngine {
public:
    explicit EngineShell(CSLMWork* engine);

    void GetSelfInfo(UserInfo& out) override;
    int LoadHotKeys(HotKeyInfo* info) override;
    bool SaveHotKeys(HotKeyInfo* info) override;
    void MarkSessionRead(const std::string& roomid) override;
    bool AsyncLoginPswd(const std::string& mobile, const std::string& password) override;

private:
    CSLMWork* engine;
};
