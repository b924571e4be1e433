/*
 * Checks MD5 digests against known values and against each other, then checks generated GUID
 * texts. The md5Hex helpers replace the text in their argument with its digest, so the tests hash
 * a copy when they still need the input. A CSMd5 object takes its input in pieces through Update,
 * gives the result through Digest or HexDigest, and takes new input again after Init.
 */
#include "foundation/CSMd5.h"
#include "foundation/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

TEST(CSMd5, KnownDigests)
{
    // RFC 1321 test suite, plus lengths around the 56- and 64-byte padding edges.
    struct Case {
        std::string text;
        const char* lowerHex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"abcabcabc", "97ac82a5b825239e782d0339e2d7b910"},
    };
    for (const Case& c : cases) {
        std::string lower = c.text;
        md5HexLower(lower);
        EXPECT_EQ(lower, c.lowerHex) << c.text;

        std::string upper = c.text;
        md5HexUpper(upper);
        std::string expectedUpper = c.lowerHex;
        for (char& ch : expectedUpper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(upper, expectedUpper) << c.text;
    }
}

TEST(CSMd5, TripleIsTheTextThreeTimes)
{
    std::string triple = "abc";
    md5HexLowerTriple(triple);
    std::string thrice = "abcabcabc";
    md5HexLower(thrice);
    EXPECT_EQ(triple, thrice);

    std::string empty;
    md5HexLowerTriple(empty);
    EXPECT_EQ(empty, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CSMd5, IncrementalUpdatesMatchOneShot)
{
    std::string data(1000, '\0');
    // The cast keeps the low eight bits. As 7 is odd, 256 neighbouring bytes take 256 different
    // values, zero and those above 127 included.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string whole = data;
    md5HexLower(whole);

    CSMd5 md5(false);
    // The steps run 1, 3, 7 and so on up to 255, which covers 502 bytes; the next step of 511 is
    // cut to the 498 left. Pieces thus start and end at uneven places inside the 64-byte blocks.
    for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 2 + 1)
        md5.Update(data.data() + pos, std::min(step, data.size() - pos));
    std::string pieces;
    md5.HexDigest(&pieces);
    EXPECT_EQ(pieces, whole);

    // Final twice, and an update after it, change nothing.
    md5.Final();
    md5.UpdateString("more");
    std::string again;
    md5.HexDigest(&again);
    EXPECT_EQ(again, whole);

    std::string raw;
    md5.Digest(&raw);
    EXPECT_EQ(raw.size(), 16u);

    md5.Init();
    md5.UpdateString("abc");
    md5.HexDigest(&again);
    EXPECT_EQ(again, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CSMd5, LargeInputs)
{
    // One million 'a' (the classic long vector), streamed in pieces that never
    // line up with the 64-byte blocks, and in one piece.
    const std::string million(1000000, 'a');
    CSMd5 streamed(false);
    // 4097 is 64 * 64 + 1, so the start moves on by one byte within a block from piece to piece.
    // After 244 full pieces, 332 bytes are left for the last.
    for (size_t pos = 0; pos < million.size(); pos += 4097)
        streamed.Update(million.data() + pos, std::min<size_t>(4097, million.size() - pos));
    std::string hex;
    streamed.HexDigest(&hex);
    EXPECT_EQ(hex, "7707d6ae4e027c70eea2a935c2296f21");
    std::string whole = million;
    md5HexLower(whole);
    EXPECT_EQ(whole, "7707d6ae4e027c70eea2a935c2296f21");

    // The repeated-text hash over 9 MiB of patterned bytes.
    std::string text(3 * 1024 * 1024 + 5, '\0');
    // The pattern repeats after 251 bytes, which is no multiple of the block size. The length is 5
    // more than a multiple of 64, so the three copies start at block offsets 0, 5 and 10.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((i * 31 + 7) % 251);
    md5HexLowerTriple(text);
    EXPECT_EQ(text, "99e9631330ccec3224255779e5bc38ef");
}

TEST(Guid, FreshAndWellFormed)
{
    // The fixed 4 and the [89AB] are the version and variant digits of a random GUID. The 38
    // characters checked below are 32 digits, 4 dashes and 2 braces.
    const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string guid;
        newGuidString(&guid);
        ASSERT_EQ(guid.size(), 38u);
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);

    // The message id shape: 32 lower-case hex characters.
    std::string id = newGuidString();
    md5HexLower(id);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
}
