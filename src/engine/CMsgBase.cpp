/*
 * Counts an event's references atomically; the release that finds 1 deletes it.
 */
#include "engine/CMsgBase.h"

void CMsgBase::AddRef()
{
    refCount.fetch_add(1);
}

void CMsgBase::Release()
{
    if (refCount.fetch_sub(1) == 1)
        delete this;
}
