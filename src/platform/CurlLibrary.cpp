// libcurl's functions as the program calls them, over libcurl loaded the
// first time a transfer needs it. Linked directly, libcurl and the twenty
// or so libraries it brings (TLS, Kerberos, LDAP, IDN, SSH) are all mapped
// and relocated before main, on the way to the first window. Loaded here,
// they come on the thread that makes the first request.
//
// A global init before the load is only counted; the library's own init runs
// as many times, with the first one's flags, once it is loaded and before any
// other of its functions. A library that cannot be loaded fails each call the
// way libcurl reports a failed init. The two functions with a variable
// argument come in through CurlVarargs.c.
#include "platform/CurlCalls.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    void (*globalCleanup)() = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    char* (*easyEscape)(CURL*, const char*, int) = nullptr;
    void (*free)(void*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    curl_mime* (*mimeInit)(CURL*) = nullptr;
    curl_mimepart* (*mimeAddpart)(curl_mime*) = nullptr;
    CURLcode (*mimeName)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mimeFiledata)(curl_mimepart*, const char*) = nullptr;
    void (*mimeFree)(curl_mime*) = nullptr;
    CURLHcode (*easyHeader)(CURL*, const char*, size_t, unsigned int, int, curl_header**) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
};

// The global inits asked for before the load, and whether it has happened.
std::mutex initMutex;
int pendingInits = 0;
long pendingFlags = CURL_GLOBAL_DEFAULT;
std::atomic<bool> loaded{false};
std::once_flag loadOnce;
Curl curl;
bool usable = false;

template <typename F>
bool bind(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

void load()
{
    // Never closed: handles and callbacks it made may live until the end.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "libcurl cannot be loaded: %s\n", dlerror());
        return;
    }
    Curl found;
    const bool complete =
        bind(library, found.globalInit, "curl_global_init") &&
        bind(library, found.globalCleanup, "curl_global_cleanup") && bind(library, found.easyInit, "curl_easy_init") &&
        bind(library, found.easySetopt, "curl_easy_setopt") && bind(library, found.easyPerform, "curl_easy_perform") &&
        bind(library, found.easyGetinfo, "curl_easy_getinfo") &&
        bind(library, found.easyCleanup, "curl_easy_cleanup") &&
        bind(library, found.easyStrerror, "curl_easy_strerror") &&
        bind(library, found.easyEscape, "curl_easy_escape") && bind(library, found.free, "curl_free") &&
        bind(library, found.slistAppend, "curl_slist_append") &&
        bind(library, found.slistFreeAll, "curl_slist_free_all") && bind(library, found.mimeInit, "curl_mime_init") &&
        bind(library, found.mimeAddpart, "curl_mime_addpart") && bind(library, found.mimeName, "curl_mime_name") &&
        bind(library, found.mimeFiledata, "curl_mime_filedata") && bind(library, found.mimeFree, "curl_mime_free") &&
        bind(library, found.easyHeader, "curl_easy_header") && bind(library, found.url, "curl_url") &&
        bind(library, found.urlCleanup, "curl_url_cleanup") && bind(library, found.urlSet, "curl_url_set") &&
        bind(library, found.urlGet, "curl_url_get");
    if (!complete) {
        std::fprintf(stderr, "libcurl lacks a function the program uses\n");
        return;
    }
    // The library's init before any other call; without one asked for, the
    // default, which its first easy handle would run by itself.
    for (int i = 0; i < std::max(pendingInits, 1); ++i) {
        if (found.globalInit(pendingFlags) != CURLE_OK) {
            std::fprintf(stderr, "libcurl's global init failed\n");
            return;
        }
    }
    curl = found;
    usable = true;
}

// The loaded library's functions, or null when it cannot be used.
const Curl* library()
{
    std::call_once(loadOnce, [] {
        // An init asked for meanwhile is either counted before or forwarded after.
        std::lock_guard<std::mutex> hold(initMutex);
        load();
        loaded.store(true);
    });
    return usable ? &curl : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    {
        std::lock_guard<std::mutex> hold(initMutex);
        if (!loaded.load()) {
            if (pendingInits++ == 0)
                pendingFlags = flags;
            return CURLE_OK;
        }
    }
    const Curl* c = library();
    return c ? c->globalInit(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup()
{
    {
        // Before the load, one init fewer to run.
        std::lock_guard<std::mutex> hold(initMutex);
        if (!loaded.load()) {
            if (pendingInits > 0)
                --pendingInits;
            return;
        }
    }
    if (const Curl* c = library())
        c->globalCleanup();
}

CURL* curl_easy_init()
{
    const Curl* c = library();
    return c ? c->easyInit() : nullptr;
}

CURLcode lumoCurlSetoptLong(CURL* handle, CURLoption option, long value)
{
    const Curl* c = library();
    return c ? c->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
}

CURLcode lumoCurlSetoptOffset(CURL* handle, CURLoption option, curl_off_t value)
{
    const Curl* c = library();
    return c ? c->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
}

CURLcode lumoCurlSetoptPointer(CURL* handle, CURLoption option, void* value)
{
    const Curl* c = library();
    return c ? c->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* handle)
{
    const Curl* c = library();
    return c ? c->easyPerform(handle) : CURLE_FAILED_INIT;
}

CURLcode lumoCurlGetinfo(CURL* handle, CURLINFO info, void* out)
{
    const Curl* c = library();
    return c ? c->easyGetinfo(handle, info, out) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle)
{
    if (const Curl* c = library())
        c->easyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code)
{
    const Curl* c = library();
    return c ? c->easyStrerror(code) : "libcurl cannot be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length)
{
    const Curl* c = library();
    return c ? c->easyEscape(handle, text, length) : nullptr;
}

void curl_free(void* pointer)
{
    if (const Curl* c = library())
        c->free(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    const Curl* c = library();
    return c ? c->slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (const Curl* c = library())
        c->slistFreeAll(list);
}

curl_mime* curl_mime_init(CURL* handle)
{
    const Curl* c = library();
    return c ? c->mimeInit(handle) : nullptr;
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    const Curl* c = library();
    return c ? c->mimeAddpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name)
{
    const Curl* c = library();
    return c ? c->mimeName(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* path)
{
    const Curl* c = library();
    return c ? c->mimeFiledata(part, path) : CURLE_FAILED_INIT;
}

void curl_mime_free(curl_mime* mime)
{
    if (const Curl* c = library())
        c->mimeFree(mime);
}

CURLHcode curl_easy_header(CURL* handle, const char* name, size_t index, unsigned int origin, int request,
                           curl_header** out)
{
    const Curl* c = library();
    return c ? c->easyHeader(handle, name, index, origin, request, out) : CURLHE_NOT_BUILT_IN;
}

CURLU* curl_url()
{
    const Curl* c = library();
    return c ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
    if (const Curl* c = library())
        c->urlCleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    const Curl* c = library();
    return c ? c->urlSet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    const Curl* c = library();
    return c ? c->urlGet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
