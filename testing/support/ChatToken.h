#pragma once

#include <string>

namespace lumo::testing {

// The credential a test account signs in to chat with, as the directory
// hands it out; the chat server is given its SASL form
// (XmppIMClient::SaslPassword) when the account is added.
inline std::string chatToken(const std::string& token, const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"" + token + "\",\n   \"uid\" : " + uid + "\n}\n";
}

// The usual one: token "tk<uid>", which the file-server double can be told
// to require.
inline std::string chatToken(const std::string& uid)
{
    return chatToken("tk" + uid, uid);
}

}  // namespace lumo::testing
