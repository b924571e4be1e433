/*
 * Lets shell tests run against a scripted engine: constructing one installs it through
 * setShellEngine, and tests fill or inspect its public fields.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/shell/logic/ShellEngine.h"

// Records what the shell asks of the engine; answers from its fields.
class FakeShellEngine : public ShellEngine {
public:
    FakeShellEngine() { setShellEngine(this); }
    // Clears the engine whichever one is installed, so keep a single fake alive at a time.
    ~FakeShellEngine() override { setShellEngine(nullptr); }

    void GetSelfInfo(UserInfo& out) override { out = self; }
    int LoadHotKeys(HotKeyInfo* info) override
    {
        auto it = hotKeys.find(info->hkname);
        // An unknown name leaves hkval untouched.
        if (it == hotKeys.end())
            return -1;
        info->hkval = it->second;
        return 0;
    }
    bool SaveHotKeys(HotKeyInfo* info) override
    {
        // Saving one name as 1, then 2, leaves two entries here, while LoadHotKeys then gives 2.
        saved.emplace_back(info->hkname, info->hkval);
        hotKeys[info->hkname] = info->hkval;
        return true;
    }
    void MarkSessionRead(const std::string& roomid) override { markedRead.push_back(roomid); }
    bool AsyncLoginPswd(const std::string& mobile, const std::string& password) override
    {
        logins.emplace_back(mobile, password);
        return true;
    }

    UserInfo self;
    std::map<std::string, int> hotKeys;
    std::vector<std::pair<std::string, int>> saved;
    std::vector<std::string> markedRead;
    std::vector<std::pair<std::string, std::string>> logins;
};
