/*
 * Checks two Base64 codecs against the same vectors and against each other. CSBase64 returns C
 * blocks that the caller frees, can break lines and skips foreign characters when decoding;
 * CSBase64Text works on strings and refuses such input. Text from one is decoded by the other
 * where both accept it.
 */
#include "foundation/CSBase64.h"
#include "foundation/CSBase64Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The blocks are given back with free, so the default deleter of unique_ptr would not fit.
struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};
using CBlock = std::unique_ptr<char, FreeDeleter>;

// Encodes with CSBase64 and checks that the reported length leaves out the terminator. The
// returned string is a copy, made before the block is freed.
std::string encode(const std::string& bytes, bool lineBreaks, int* length = nullptr)
{
    // Starts at -1, so a length that was never set cannot pass for an empty text.
    int outLength = -1;
    CBlock text(CSBase64::Encode(bytes.data(), static_cast<unsigned>(bytes.size()), lineBreaks, &outLength));
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(static_cast<size_t>(outLength), strlen(text.get()));
    if (length)
        *length = outLength;
    return text.get();
}

// The step of 37 is odd, so no byte value repeats within 256 bytes. Values above 0x7F come up
// early, and a zero byte at index 145, so the 150-byte case covers both.
std::string bytesOf(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
}

}  // namespace

TEST(CSBase64, EncodeRfc4648Vectors)
{
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        // Line breaks are asked for, but texts this short must not get one.
        EXPECT_EQ(encode(c.bytes, true), c.text) << c.bytes;
        EXPECT_EQ(CSBase64Text::Encode(c.bytes, strlen(c.bytes)), c.text) << c.bytes;
        std::string decoded;
        EXPECT_TRUE(CSBase64Text::Decode(c.text, strlen(c.text), &decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
}

TEST(CSBase64, LineBreaksEvery64Characters)
{
    // 48 bytes make exactly 64 characters, so one line without a break. 49 bytes make 68, split
    // into 64 and 4; 150 bytes make 200, which is three full lines and 8.
    struct Case {
        size_t bytes;
        std::vector<size_t> lines;  // characters per line
    } cases[] = {
        {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {97, {64, 64, 4}}, {150, {64, 64, 64, 8}},
    };
    for (const Case& c : cases) {
        std::string bytes = bytesOf(c.bytes);
        int length = 0;
        std::string text = encode(bytes, true, &length);
        // Two characters for each break between lines and none after the last: 49 bytes give 2 +
        // 64 + 4 = 70.
        size_t expectedLength = 2 * (c.lines.size() - 1);
        for (size_t n : c.lines)
            expectedLength += n;
        EXPECT_EQ(static_cast<size_t>(length), expectedLength) << c.bytes;
        size_t start = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            size_t end = text.find("\r\n", start);
            if (i + 1 == c.lines.size()) {
                EXPECT_EQ(end, std::string::npos) << "text ends with a line break";
                end = text.size();
            }
            EXPECT_EQ(end - start, c.lines[i]) << c.bytes << " line " << i;
            start = end + 2;
        }
        // Without line breaks: one line; the lenient decoder reads both forms.
        std::string flat = encode(bytes, false);
        EXPECT_EQ(flat.find('\r'), std::string::npos);
        int decodedLength = 0;
        // With -1 the decoder finds the end by the terminator.
        CBlock decoded(CSBase64::Decode(text.c_str(), -1, &decodedLength));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::string(decoded.get(), decodedLength), bytes);
        EXPECT_EQ(CSBase64Text::Decode(flat.data(), flat.size()), bytes);
    }
    EXPECT_EQ(encode(bytesOf(49), true).substr(64, 2), "\r\n");
    // The break takes places 64 and 65, the last two data characters 66 and 67, which leaves the
    // padding at 68.
    EXPECT_EQ(encode(bytesOf(49), true).substr(68), "==");
}

TEST(CSBase64, EmptyInputGivesEmptyTerminatedText)
{
    int length = -1;
    // A null pointer is allowed when the length is zero, and the result is still a block to free.
    CBlock text(CSBase64::Encode(nullptr, 0, true, &length));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text.get()[0], '\0');
    // Filled beforehand, to show that decoding nothing empties the output.
    std::string out = "x";
    EXPECT_TRUE(CSBase64Text::Decode("", 0, &out));
    EXPECT_EQ(out, "");
}

TEST(CSBase64, TextDecodeStopsAtPadding)
{
    // Unpadded tails decode too; decoding ends at the first "=" of a group.
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zg==", "f"}, {"Zg", "f"}, {"Zm8", "fo"}, {"Zm8=ignored", "fo"}, {"Zg==Zm9v", "f"},
    };
    // "Zg" holds 12 bits, one byte and four spare; "Zm8" holds 18, two bytes and two spare. The
    // spare bits are dropped.
    for (const Case& c : cases)
        EXPECT_EQ(CSBase64Text::Decode(c.text.data(), c.text.size()), c.bytes) << c.text;
}

TEST(CSBase64, TextDecodeRefusesBadInput)
{
    const char* cases[] = {
        "Zm9vY",         // a lone last character
        "Z",             // one character
        "Zm9v\r\nYmFy",  // a line break
        "Zm 9",          // a blank
        "Zm9v\xC3\xA9",  // a byte above 0x7F
        "=Zm9",          // padding in the first place
        "Z=m9",          // padding in the second place
        "Zm-_",          // URL-safe alphabet is not this one
    };
    for (const char* text : cases) {
        // The output must be emptied on failure, even where whole groups came before the bad part,
        // as in "Zm9vY".
        std::string out = "untouched";
        EXPECT_FALSE(CSBase64Text::Decode(text, strlen(text), &out)) << text;
        EXPECT_EQ(out, "") << text;
        // This form reports failure as an empty string, the same as it gives for empty input.
        EXPECT_EQ(CSBase64Text::Decode(text, strlen(text)), "") << text;
    }
    std::string out;
    // The null pointer is refused whatever length comes with it.
    EXPECT_FALSE(CSBase64Text::Decode(nullptr, 4, &out));
}

TEST(CSBase64, LenientDecodeSkipsForeignCharacters)
{
    // The literal is split because a hex escape takes in every hex digit after it: the F would
    // become part of \xA9.
    const char text[] =
        "Zm9v\r\nYm\xC3\xA9"
        "Fy==";
    int length = 0;
    CBlock bytes(CSBase64::Decode(text, -1, &length));
    ASSERT_NE(bytes, nullptr);
    // What remains is "ZmMvYmFy" in full groups, so the padding after it adds nothing.
    EXPECT_EQ(std::string(bytes.get(), length), "foobar");
}
