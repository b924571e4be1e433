// GCC 12 gives the static data of each undefined-behaviour check (the place
// and the types a report names) a red zone like any global, and the address
// sanitizer registers every one of them when the program starts: in a test
// program that is over half a million blocks, about 95 % of all it registers,
// and over a third of the CPU a program spends starting and ending. Only the
// sanitizer's runtime reads that data, never past its end, so nothing is
// caught there. The program's own globals and string literals are still
// registered and watched as before; the check data is left out.
//
// The compiler calls these two for each file's globals, before main and at
// the end; defined in the program, they come before the runtime's own. Built
// without the sanitizers, and only into the sanitized build's test programs
// (CMakeLists.txt).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// The runtime's description of one global, as GCC 12 writes it.
struct Global {
    uintptr_t begin;
    uintptr_t size;
    uintptr_t sizeWithRedZone;
    const char* name;
    const char* moduleName;
    uintptr_t hasDynamicInit;
    void* location;
    uintptr_t odrIndicator;
};
static_assert(sizeof(Global) == 64, "the sanitizer's global description");

using Registration = void (*)(Global*, uintptr_t);

Registration runtimeOwn(const char* name)
{
    auto own = reinterpret_cast<Registration>(dlsym(RTLD_NEXT, name));
    if (!own) {
        std::fprintf(stderr, "the sanitizer's %s not found\n", name);
        std::abort();
    }
    return own;
}

// GCC names the check data "*.Lubsan_data<n>" and "*.Lubsan_type<n>".
bool checkData(const Global& global)
{
    const char prefix[] = "*.Lubsan_";
    const char* name = global.name;
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        if (!name || name[i] != prefix[i])
            return false;
    }
    return true;
}

// Hands each run of the program's own globals in a file's list to the
// runtime's `registration`, the same runs at the start and at the end. The
// list itself is left as it is: writing to it would copy its pages.
void eachRunOfOwn(Global* globals, uintptr_t count, Registration registration)
{
    uintptr_t at = 0;
    while (at < count) {
        while (at < count && checkData(globals[at]))
            ++at;
        const uintptr_t first = at;
        while (at < count && !checkData(globals[at]))
            ++at;
        if (at > first)
            registration(globals + first, at - first);
    }
}

}  // namespace

extern "C" void __asan_register_globals(Global* globals, uintptr_t count)
{
    static const Registration own = runtimeOwn("__asan_register_globals");
    eachRunOfOwn(globals, count, own);
}

extern "C" void __asan_unregister_globals(Global* globals, uintptr_t count)
{
    static const Registration own = runtimeOwn("__asan_unregister_globals");
    eachRunOfOwn(globals, count, own);
}
