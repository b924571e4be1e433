#pragma once

#include <list>
#include <string>

#include "foundation/CSCriticalSection.h"

// A guarded first-in-first-out queue of owned objects. The engine keeps one
// and does not use it, so the element is a plain owned buffer.
class CSPtrQueue {
public:
    using Item = std::string;

    CSPtrQueue() = default;
    ~CSPtrQueue();
    CSPtrQueue(const CSPtrQueue&) = delete;
    CSPtrQueue& operator=(const CSPtrQueue&) = delete;

    void Init();
    // Takes ownership; a null pointer is ignored.
    void Push(Item* item);
    // Moves the n oldest entries (all of them when n is 0 or the queue is not
    // longer than n) to the end of `out`, whose owner they become.
    void TakeFront(std::list<Item*>& out, unsigned n);
    void DeleteAll();
    size_t Size();

private:
    CSCriticalSection lock;
    std::list<Item*> items;
};
