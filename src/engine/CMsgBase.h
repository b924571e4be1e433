#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// Base of the engine's events to the windows. An event is identified by
// (category, kind) and freed by reference count: the broadcast gives each
// listener one reference, and each listener gives it back with Release, on
// any thread, when it is done with the event.
class CMsgBase {
public:
    CMsgBase() = default;
    virtual ~CMsgBase() = default;
    CMsgBase(const CMsgBase&) = delete;
    CMsgBase& operator=(const CMsgBase&) = delete;

    void AddRef();
    // Frees the event when the last reference goes.
    void Release();

    int RefCount() const { return refCount.load(); }

    // 0 account and connection, 1 chat, rooms and files, 2 roster and friend
    // requests, 3 organisation, 4 own profile, 5 weather.
    std::int32_t category = -1;
    std::int32_t kind = -1;

private:
    std::atomic<std::int32_t> refCount{0};
};

// The base of each event class: its (category, kind) pair, set once here
// instead of in every class's constructor.
template <int Category, int Kind>
class CMsgOf : public CMsgBase {
public:
    static constexpr int kCategory = Category;
    static constexpr int kKind = Kind;

protected:
    CMsgOf()
    {
        category = Category;
        kind = Kind;
    }
};

// A list of event classes: whether it holds a class, and the first
// (category, kind) two of its classes share.
template <class... Events>
struct EventList {
    template <class Event>
    static constexpr bool Holds()
    {
        return (std::is_same_v<Event, Events> || ...);
    }

    struct Pair {
        int category;
        int kind;
    };
    // {-1, -1} when every class has a pair of its own.
    static constexpr Pair FirstSharedPair()
    {
        constexpr Pair pairs[] = {{Events::kCategory, Events::kKind}...};
        constexpr int count = sizeof...(Events);
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                if (pairs[i].category == pairs[j].category && pairs[i].kind == pairs[j].kind)
                    return pairs[i];
            }
        }
        return Pair{-1, -1};
    }
};

// The build stops here naming the pair, as in "EventPairTakenOnce<1, 9>".
template <int Category, int Kind>
struct EventPairTakenOnce {
    static_assert(Category == -1,
                  "two event classes share this (category, kind): a window would read one as the other");
    static constexpr bool ok = true;
};
