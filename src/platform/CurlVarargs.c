// libcurl's two entry points with a variable argument after an enumeration.
// They are C: there an enumeration is compatible with its integer type, so
// va_start after it is well defined, where in C++ (a distinct type that
// promotes to int) it is not.
#include "platform/CurlCalls.h"

#include <stdarg.h>

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    // The option's number says the type of its one argument, as libcurl
    // itself reads it.
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = lumoCurlSetoptLong(handle, option, va_arg(args, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = lumoCurlSetoptOffset(handle, option, va_arg(args, curl_off_t));
    else
        result = lumoCurlSetoptPointer(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    // Every kind of information is answered through one pointer.
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return lumoCurlGetinfo(handle, info, out);
}
