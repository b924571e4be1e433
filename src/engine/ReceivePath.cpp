/*
 * Hands batch keys to the BatInsert thread: each key is queued before the message is posted, so
 * the woken thread can find it.
 */
#include "engine/ReceivePath.h"

#include "engine/ThreadMessages.h"

ReceivePath::ReceivePath(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef)
    : poster(posterRef), broadcaster(broadcasterRef)
{}

bool ReceivePath::PostBatInsert(const std::string& key)
{
    batchKeys.Push(key);
    return poster.PostToThread(ThreadPoster::BatInsertThread, WM_BAT_INSERT);
}

bool ReceivePath::PopBatInsert(std::string& out)
{
    return batchKeys.Pop(out);
}
