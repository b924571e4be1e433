/*
 * Keeps a server-resource body as text and, once Parse has run, hands out copies of its fields.
 */
#pragma once

#include <string>

// A server-resource body.
class CSServerResourceJson {
public:
    explicit CSServerResourceJson(std::string text) : jsonText(std::move(text)) {}
    // False only for an empty or unparsable text; a key that is not a string is skipped.
    bool Parse();

    std::string GetAttributes() const { return attributes; }
    std::string GetExpiration() const { return expiration; }
    std::string GetHost() const { return host; }
    std::string GetPort() const { return port; }
    std::string GetProtocal() const { return protocal; }
    std::string GetResourceType() const { return resource_type; }

private:
    std::string jsonText;
    std::string attributes;
    std::string expiration;
    std::string host;
    std::string port;
    std::string protocal;
    std::string resource_type;
};
