#pragma once

// MD5 digests (RFC 1321) and the hexadecimal texts the client names things by.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

class CSMd5 {
public:
    explicit CSMd5(bool upperHex = false);
    virtual ~CSMd5() = default;

    void Init();
    void Update(const void* data, size_t length);
    void UpdateString(const std::string& text);
    // Adds padding and length; does nothing once finalized.
    void Final();
    // 32 hexadecimal characters (finalizes first when needed); empty when
    // the digest could not be computed.
    void HexDigest(std::string* out);
    // The 16 raw digest bytes (finalizes first when needed); empty when the
    // digest could not be computed.
    void Digest(std::string* out);

private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const;
    };

    std::unique_ptr<EVP_MD_CTX, ContextFree> m_context;
    uint8_t m_digest[16];
    // False once a digest step failed: the result is then withheld, never guessed.
    bool m_ok;
    bool finalized;
    bool upperHex;
};

// Replace the text by the hex MD5 of its bytes.
void md5HexUpper(std::string& text);
void md5HexLower(std::string& text);
// Lower-case hex MD5 of the text written three times in a row.
void md5HexLowerTriple(std::string& text);
