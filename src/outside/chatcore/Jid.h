#pragma once

#include <string>

// The parts of a chat address "uid@domain/resource", for every layer that
// reads them.
namespace chatcore::jid {

// Without the resource.
inline std::string bare(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

// The user id: text before the first "@"; empty when there is none.
inline std::string uid(const std::string& jid)
{
    size_t at = jid.find('@');
    return at == std::string::npos ? std::string() : jid.substr(0, at);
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

}  // namespace chatcore::jid
