#pragma once

// MD5 digests (RFC 1321) and the hexadecimal texts the client names things by.

#include <cstddef>
#include <cstdint>
#include <string>

class CSMd5 {
public:
    explicit CSMd5(bool upperHex = false);
    virtual ~CSMd5() = default;

    void Init();
    void Update(const void* data, size_t length);
    void UpdateString(const std::string& text);
    // Adds padding and length; does nothing once finalized.
    void Final();
    // 32 hexadecimal characters (finalizes first when needed).
    void HexDigest(std::string* out);
    // The 16 raw digest bytes (finalizes first when needed).
    void Digest(std::string* out);

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_count[2];  // bit count, low word first
    uint32_t m_state[4];
    uint8_t m_buffer[64];
    bool finalized;
    bool upperHex;
};

// Replace the text by the hex MD5 of its bytes.
void md5HexUpper(std::string& text);
void md5HexLower(std::string& text);
// Lower-case hex MD5 of the text written three times in a row.
void md5HexLowerTriple(std::string& text);
