/*
 * Checks that isPasswordHash accepts 32 lower-case hex digits, the form md5HexLowerTriple leaves
 * in its argument, and rejects near misses.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/CSMd5.h"
#include "foundation/PasswordHash.h"

TEST(PasswordHash, TellsAStoredHashFromATypedPassword)
{
    std::string hash = "secret";
    md5HexLowerTriple(hash);
    // The near misses are 31 digits, 33 digits, and 32 characters with one g among them.
    const struct {
        std::string text;
        bool isHash;
    } cases[] = {
        {hash, true},
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789ABCDEF", false},  // upper case is no hash the server took
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"secret", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPasswordHash(c.text), c.isHash) << c.text;
}
