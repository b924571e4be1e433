#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

// The parts of a chat address "uid@domain/resource", for every layer that
// reads them.
namespace chatcore::jid {

// Without the resource.
inline std::string bare(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

// The node: text before the first "@"; empty when there is none. It names
// a room by its node; a person is read from an address by personUid alone.
inline std::string uid(const std::string& jid)
{
    size_t at = jid.find('@');
    return at == std::string::npos ? std::string() : jid.substr(0, at);
}

// The number a uid stands for: a decimal number from 1 to 4294967295 written
// the one way it is written (digits only, no sign, blank or leading zero).
// Any other text names nobody and gives 0, so "2002abc", "002002", "2002.5"
// and 4294969298 (2002 past 2^32) never stand for 2002.
inline std::uint32_t uidNumber(const std::string& uid)
{
    if (uid.empty() || uid.size() > 10 || uid[0] == '0')
        return 0;
    std::uint64_t value = 0;
    for (char c : uid) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

// The number of the person an address "uid@domain/resource" names; 0 for
// nobody.
inline std::uint32_t uidNumberOf(const std::string& jid)
{
    return uidNumber(uid(jid));
}

// Whether two domains are one for the chat server: letters compared without
// case, and an empty last label ("lumo.im.") is the domain itself, as the
// server prepares a domain. Any other difference (a blank, a subdomain such
// as conference.lumo.im, a character outside ASCII) is another domain.
inline bool sameDomain(std::string domain, const std::string& chatDomain)
{
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    if (domain.empty() || domain.size() != chatDomain.size())
        return false;
    for (size_t i = 0; i < domain.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(domain[i]);
        const unsigned char b = static_cast<unsigned char>(chatDomain[i]);
        if (a >= 0x80 || b >= 0x80 || a <= ' ')
            return false;
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// The uid of the person an address names, or empty for nobody. Only a bare
// address on the user's own chat domain (chatDomain, "lumo.im") whose node
// is a uid written the one way (uidNumber) names a person: "2002@lumo.im"
// is 2002; "2002@evil.example", "2002@conference.lumo.im",
// "2002@lumo.im/pc", "2002@lumo.im " and "02002@lumo.im" are nobody, and so
// is anything when the chat domain is not known.
inline std::string personUid(const std::string& address, const std::string& chatDomain)
{
    const size_t at = address.find('@');
    if (at == std::string::npos || chatDomain.empty() || address.find('/') != std::string::npos ||
        address.find('@', at + 1) != std::string::npos)
        return std::string();
    std::string node = address.substr(0, at);
    if (uidNumber(node) == 0 || !sameDomain(address.substr(at + 1), chatDomain))
        return std::string();
    return node;
}

// The person who sent a stanza, from his full or bare address: personUid
// of the address without its resource.
inline std::string senderUid(const std::string& address, const std::string& chatDomain)
{
    return personUid(bare(address), chatDomain);
}

// Text before the first "@"; the whole address when there is none (a room
// or server name given without a domain stays as it is).
inline std::string uidOrWhole(const std::string& jid)
{
    size_t at = jid.find('@');
    return at == std::string::npos ? jid : jid.substr(0, at);
}

// A peer's address as a caller gave it, made whole: a bare uid gets
// atDomain ("@" and the chat domain); an address with an "@" stays as it is.
inline std::string completed(const std::string& address, const std::string& atDomain)
{
    return address.find('@') == std::string::npos ? address + atDomain : address;
}

// The domain of the bare address; the bare address itself when it has no "@".
inline std::string domain(const std::string& jid)
{
    std::string b = bare(jid);
    size_t at = b.find('@');
    return at == std::string::npos ? b : b.substr(at + 1);
}

// The resource: the text after the first "/"; empty when there is none.
inline std::string resource(const std::string& jid)
{
    const size_t slash = jid.find('/');
    return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}

// Whether the address names no resource (a user's or a room's own address).
inline bool isBare(const std::string& jid)
{
    return jid.find('/') == std::string::npos;
}

// Whether a room's node can name the room's conversation. A person's
// conversation is named by their uid (a number of at most ten digits) and an
// organisation's bulletins by "bulletin" and its id, so a room named like
// either would be read as that conversation. The rooms this client makes are
// named by 32 hexadecimal digits, which are neither.
inline bool roomNodeUsable(const std::string& node)
{
    if (node.empty())
        return false;
    const bool digits = std::all_of(node.begin(), node.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits && node.size() < 32)
        return false;
    static const std::string kBulletin = "bulletin";
    if (node.size() >= kBulletin.size() &&
        std::equal(kBulletin.begin(), kBulletin.end(), node.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return false;
    return true;
}

}  // namespace chatcore::jid
