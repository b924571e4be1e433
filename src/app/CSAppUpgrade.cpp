/*
 * Passes each upgrade call straight to the engine and returns its answer unchanged; the two
 * getters let the engine fill the caller's `out`.
 */
#include "app/CSAppUpgrade.h"

#include "engine/CSLMWork.h"

CSAppUpgrade::~CSAppUpgrade() = default;

int CSAppUpgrade::CheckUpgrade()
{
    return engine->CheckUpgrade();
}

void CSAppUpgrade::TerminateLumo()
{
    engine->TerminateLumo();
}

bool CSAppUpgrade::StartUpgrade()
{
    return engine->StartUpgrade();
}

void CSAppUpgrade::GetNewFeatures(std::list<std::string>& out)
{
    engine->GetNewFeatures(out);
}

void CSAppUpgrade::GetNewVersion(std::string& out)
{
    engine->GetNewVersion(out);
}
