/*
 * Keeps heap-allocated items in arrival order under one lock and owns each from Push until
 * TakeFront hands it over or DeleteAll frees it.
 */
#include "engine/CSPtrQueue.h"

#include <iterator>

#include "foundation/CSAutoLock.h"

CSPtrQueue::~CSPtrQueue()
{
    DeleteAll();
}

void CSPtrQueue::Init()
{
    lock.Init();
}

void CSPtrQueue::Push(Item* item)
{
    if (!item)
        return;
    CSAutoLock guard(&lock);
    items.push_back(item);
}

void CSPtrQueue::TakeFront(std::list<Item*>& out, unsigned n)
{
    CSAutoLock guard(&lock);
    // With five items and n = 3, three nodes move and two stay; n = 5 moves the whole list.
    if (n == 0 || items.size() <= n) {
        out.splice(out.end(), items);
        return;
    }
    auto end = items.begin();
    std::advance(end, n);
    out.splice(out.end(), items, items.begin(), end);
}

void CSPtrQueue::DeleteAll()
{
    CSAutoLock guard(&lock);
    for (Item* item : items)
        delete item;
    items.clear();
}

size_t CSPtrQueue::Size()
{
    CSAutoLock guard(&lock);
    return items.size();
}
