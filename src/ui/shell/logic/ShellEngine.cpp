/*
 * Gives the shell windows one engine to call: the chosen one, or an EngineShell that passes each
 * call on to CSLMWork.
 */
#include "ui/shell/logic/ShellEngine.h"

#include "engine/CSLMWork.h"

namespace {
ShellEngine* chosenEngine = nullptr;
}

ShellEngine* shellEngine()
{
    if (chosenEngine)
        return chosenEngine;
    // Built at the first call made while no engine is chosen; setting one earlier keeps
    // CSLMWork::GetInstance from running here.
    static EngineShell processEngine(CSLMWork::GetInstance());
    return &processEngine;
}

void setShellEngine(ShellEngine* engine)
{
    chosenEngine = engine;
}

EngineShell::EngineShell(CSLMWork* work) : engine(work)
{}

void EngineShell::GetSelfInfo(UserInfo& out)
{
    engine->GetSelfInfo(out);
}

int EngineShell::LoadHotKeys(HotKeyInfo* info)
{
    // Null does not reach the engine.
    return info ? engine->LoadHotKeys(*info) : -2;
}

bool EngineShell::SaveHotKeys(HotKeyInfo* info)
{
    return info && engine->SaveHotKeys(info->hkname, info->hkval);
}

void EngineShell::MarkSessionRead(const std::string& roomid)
{
    engine->MarkSessionRead(roomid);
}

bool EngineShell::AsyncLoginPswd(const std::string& mobile, const std::string& password)
{
    return engine->AsyncLoginPswd(mobile, password);
}
