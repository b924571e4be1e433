#include "engine/ContactCaches.h"

#include "engine/EngineLog.h"

void ContactCaches::LoadCaches()
{
    logNotBuilt("LoadCaches");
}

void ContactCaches::ClearCaches()
{
    logNotBuilt("ClearCaches");
}
