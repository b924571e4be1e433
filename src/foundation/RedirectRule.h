#pragma once

#include "foundation/CSHttpClient.h"

#include <string>

// What a Get that follows redirects itself does after one answer: fetch the
// next address, stop with this answer, or fail with the reason. Nothing is
// fetched here; the Location is resolved against the address answered the
// way libcurl resolves it, so the check is asked about exactly the address
// that would be fetched.
struct RedirectStep {
    enum class Kind { Done, Follow, Refuse };
    Kind kind = Kind::Done;
    std::string next;  // Follow: the address to fetch, as the check was asked about it
    std::string why;   // Refuse: the error text of the Get
};

// `current` is the address that answered with `status`; `location` the
// answer's first Location header ("" for none); `followed` the redirects
// followed so far in this Get. The check is asked at most once, and only
// about an http or https address within the limit of kMaxRedirects.
RedirectStep NextRedirect(const std::string& current, long status, const std::string& location, int followed,
                          const CSHttpClient::AddressCheck& check);
