// Qt's font database leaks a few fontconfig blocks in every process that lays
// out text: a piece of the configuration read on the first call, and the
// patterns of fallback matches. The leak check at the end of a window test
// would find them and match each against the suppressions, and matching names
// the frames: the sanitizer then reads the debugging information of every
// library loaded, about a third of a second of CPU in each program. The
// fontconfig calls Qt's platform plugins make run here with the leak checker
// looking away, so the check at the end finds nothing of fontconfig's and
// names nothing. Only in the sanitized build, which exports these names
// (Fc*) so that the plugins' calls land here.
#if defined(__SANITIZE_ADDRESS__)

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

namespace {

// The library's own function of the same name. The plugins load fontconfig
// into their own scope, out of reach of RTLD_NEXT: it is opened by name.
template <typename Function>
Function fontconfigOwn(const char* name)
{
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    void* own = library ? dlsym(library, name) : nullptr;
    if (!own) {
        std::fprintf(stderr, "fontconfig's %s not found: %s\n", name, dlerror());
        std::abort();
    }
    return reinterpret_cast<Function>(own);
}

}  // namespace

// fontconfig's types are opaque here: pointers, and enums and FcBool as int,
// as in its ABI. These are the calls of Qt 5.15's plugins that read the
// configuration on first use or match fonts.
#define LUMO_UNWATCHED(Result, name, params, args)                       \
    extern "C" __attribute__((visibility("default"))) Result name params \
    {                                                                    \
        static const auto own = fontconfigOwn<Result(*) params>(#name);  \
        __lsan::ScopedDisabler notLeaks;                                 \
        return own args;                                                 \
    }

LUMO_UNWATCHED(int, FcInit, (), ())
LUMO_UNWATCHED(void*, FcConfigGetCurrent, (), ())
LUMO_UNWATCHED(void*, FcConfigGetFonts, (void* config, int set), (config, set))
LUMO_UNWATCHED(int, FcConfigAppFontAddFile, (void* config, const unsigned char* file), (config, file))
LUMO_UNWATCHED(int, FcConfigSubstitute, (void* config, void* pattern, int kind), (config, pattern, kind))
LUMO_UNWATCHED(void*, FcFontList, (void* config, void* pattern, void* objects), (config, pattern, objects))
LUMO_UNWATCHED(void*, FcFontMatch, (void* config, void* pattern, int* result), (config, pattern, result))
LUMO_UNWATCHED(void*, FcFontSort, (void* config, void* pattern, int trim, void** charsets, int* result),
               (config, pattern, trim, charsets, result))

#undef LUMO_UNWATCHED

#endif
