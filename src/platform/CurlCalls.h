#pragma once

// The loaded libcurl's functions that take a variable argument, called with
// that argument already read by its type (CurlVarargs.c reads it, C
// linkage both ways).
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

CURLcode lumoCurlSetoptLong(CURL* handle, CURLoption option, long value);
CURLcode lumoCurlSetoptOffset(CURL* handle, CURLoption option, curl_off_t value);
CURLcode lumoCurlSetoptPointer(CURL* handle, CURLoption option, void* value);
CURLcode lumoCurlGetinfo(CURL* handle, CURLINFO info, void* out);

#ifdef __cplusplus
}
#endif
