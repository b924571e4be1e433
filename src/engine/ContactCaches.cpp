#include "engine/ContactCaches.h"

void ContactCaches::LoadCaches()
{
    ++loads;
}

void ContactCaches::ClearCaches()
{
    ++clears;
}

void ContactCaches::ClearRecorders()
{
    ++recorderClears;
}
