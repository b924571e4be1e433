// The redirect rule of a Get with a redirect check (foundation/RedirectRule)
// over a chain of answers. The first byte picks which servers the check
// allows; the rest is lines: the first address, then one answer a line, its
// status in the first three digits (302 without them) and the rest its
// Location. Whatever the bytes: no more than kMaxRedirects are followed, each
// followed address is one the check was asked about and allowed, it is http
// or https, and libcurl reads it as the address the check read (the same
// text, host and port).
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RedirectRule.h"
#include "foundation/StringUtil.h"
#include "platform/CurlCalls.h"

namespace {

struct Server {
    const char* host;
    int port;
};
const Server kServers[] = {{"files.lumo.im", 443}, {"files.lumo.im", 80}, {"127.0.0.1", 8080}, {"::1", 8443}};

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text)
        return std::string();
    std::string out(text);
    curl_free(text);
    return out;
}

// The address as libcurl reads it when it is the request's own address.
struct AsFetched {
    bool ok = false;
    std::string url, scheme, host;
    int port = 0;
};

AsFetched asFetched(const std::string& address)
{
    AsFetched out;
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return out;
    out.url = part(url.get(), CURLUPART_URL);
    out.scheme = part(url.get(), CURLUPART_SCHEME);
    out.host = part(url.get(), CURLUPART_HOST);
    toLowerAscii(out.host);
    if (out.host.size() > 1 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    out.port = std::atoi(part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    out.ok = true;
    return out;
}

std::vector<std::string> lines(const char* data, size_t size)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            out.emplace_back();
        else
            out.back() += data[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned allowed = data[0];
    const std::vector<std::string> chain = lines(reinterpret_cast<const char*>(data + 1), size - 1);

    struct Asked {
        std::string url;
        bool allowed = false;
        std::string host;
        int port = 0;
    };
    std::vector<Asked> asked;
    // The account's file-server check, over the servers the first byte allows.
    const CSHttpClient::AddressCheck check = [&](const std::string& url) {
        Asked one;
        one.url = url;
        if (webHostAndPort(url, one.host, one.port)) {
            for (size_t i = 0; i < sizeof kServers / sizeof kServers[0]; ++i)
                if ((allowed & (1u << i)) && one.host == kServers[i].host && one.port == kServers[i].port)
                    one.allowed = true;
        }
        asked.push_back(one);
        return one.allowed;
    };

    std::string current = chain[0];
    int followed = 0;
    for (size_t i = 1; i < chain.size(); ++i) {
        const std::string& line = chain[i];
        long status = 302;
        std::string location = line;
        if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
            status = std::atol(line.substr(0, 3).c_str());
            location = line.substr(3);
        }
        const size_t askedBefore = asked.size();
        const RedirectStep step = NextRedirect(current, status, location, followed, check);
        const size_t askedNow = asked.size() - askedBefore;
        if (askedNow > 1)
            std::abort();
        // At the limit nothing more is asked, nor followed.
        if (followed >= CSHttpClient::kMaxRedirects && (askedNow != 0 || step.kind == RedirectStep::Kind::Follow))
            std::abort();
        if (step.kind == RedirectStep::Kind::Done) {
            if (askedNow != 0 ||
                (status >= 300 && status < 400 && location.find_first_not_of(" \t\r\n") != std::string::npos))
                std::abort();
            break;
        }
        if (step.kind == RedirectStep::Kind::Refuse) {
            if (step.why.empty())
                std::abort();
            break;
        }
        // Followed: asked about exactly this address, and allowed.
        if (askedNow != 1 || asked.back().url != step.next || !asked.back().allowed)
            std::abort();
        const AsFetched fetched = asFetched(step.next);
        if (!fetched.ok || (fetched.scheme != "http" && fetched.scheme != "https"))
            std::abort();
        // libcurl fetches what the check read: the same text, host and port.
        if (fetched.url != step.next || fetched.host != asked.back().host || fetched.port != asked.back().port)
            std::abort();
        current = step.next;
        ++followed;
    }
    if (followed > CSHttpClient::kMaxRedirects)
        std::abort();
    return 0;
}
