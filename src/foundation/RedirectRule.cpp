#include "foundation/RedirectRule.h"

#include "platform/CurlCalls.h"

#include <memory>

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string trimmed(const std::string& text)
{
    const char* const kSpace = " \t\r\n";
    const size_t from = text.find_first_not_of(kSpace);
    if (from == std::string::npos)
        return std::string();
    return text.substr(from, text.find_last_not_of(kSpace) - from + 1);
}

std::string part(CURLU* url, CURLUPart which)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text)
        return std::string();
    std::string out(text);
    curl_free(text);
    return out;
}

// The address libcurl reports for a Location (CURLINFO_REDIRECT_URL) when
// it does not follow it itself: parsed as the request's own address was,
// the Location over it. "" when either does not parse; libcurl would hand
// on the Location as it came, unchecked by its parser.
std::string resolve(const std::string& current, const std::string& location)
{
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, current.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string();
    std::string scheme = part(url.get(), CURLUPART_SCHEME);
    for (char& c : scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The request takes no other scheme anyway; the check need not know of them.
    if (scheme != "http" && scheme != "https")
        return std::string();
    return part(url.get(), CURLUPART_URL);
}

RedirectStep refuse(const char* why)
{
    RedirectStep step;
    step.kind = RedirectStep::Kind::Refuse;
    step.why = why;
    return step;
}

}  // namespace

RedirectStep NextRedirect(const std::string& current, long status, const std::string& location, int followed,
                          const CSHttpClient::AddressCheck& check)
{
    // libcurl reads a Location only on a 3xx answer, and an empty one as none.
    const std::string to = trimmed(location);
    if (status < 300 || status >= 400 || to.empty())
        return RedirectStep();
    if (followed >= CSHttpClient::kMaxRedirects)
        return refuse("too many redirects");
    RedirectStep step;
    step.next = resolve(current, to);
    if (step.next.empty() || !check || !check(step.next))
        return refuse("redirect to an address not allowed");
    step.kind = RedirectStep::Kind::Follow;
    return step;
}
