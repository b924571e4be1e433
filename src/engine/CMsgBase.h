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

// Whether an event class is in CMsgEventList; given at the end of
// engine/CMsgEvents.h, where the list is complete.
template <class Event>
struct ListedInCMsgEventList;

// The build stops here naming an event class made but never listed, as in
// "EventListed<CMsgSomething>": unlisted, nothing keeps its pair from another
// class's, whose slots would read it as that class.
template <class Event>
struct EventListed {
    static_assert(ListedInCMsgEventList<Event>::value,
                  "an event class is listed in CMsgEventList (engine/CMsgEvents.h), which keeps its pair its own");
    static constexpr bool ok = true;
};

// The base of each event class (Event names the class itself): its
// (category, kind) pair, set once here instead of in every class's
// constructor. Only Event may construct it, so a class that names another
// (a line copied without its first argument changed) does not build: it
// would carry that class's checks and be read as it.
template <class Event, int Category, int Kind>
class CMsgOf : public CMsgBase {
public:
    using Self = Event;
    static constexpr int kCategory = Category;
    static constexpr int kKind = Kind;

private:
    friend Event;
    CMsgOf()
    {
        static_assert(EventListed<Event>::ok);
        category = Category;
        kind = Kind;
    }
};

// The build stops here naming the class, as in
// "EventClassNamesItself<CMsgSomething, false>".
template <class Event, bool NamesItself>
struct EventClassNamesItself {
    static_assert(NamesItself,
                  "an event class names itself first in its base, as in class CMsgX : public CMsgOf<CMsgX, 1, 9>");
    static constexpr bool ok = true;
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

    // Whether each class is the one its CMsgOf base names (stops the build
    // naming the first that is not).
    static constexpr bool EachNamesItself()
    {
        return (EventClassNamesItself<Events, std::is_same_v<typename Events::Self, Events>>::ok && ...);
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
