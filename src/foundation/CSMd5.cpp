/*
 * Computes MD5 through OpenSSL's EVP calls and returns it raw or as hex. The constructor runs
 * Init, Update adds data, and the digest getters run Final themselves; Init must run again before
 * the object can hash new data. A failed step clears m_ok, and the result then comes out empty.
 */
#include "foundation/CSMd5.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

void md5Replace(std::string& text, bool upper, int times)
{
    CSMd5 md5(upper);
    // The text is fed again, not its digest: "ab" with times 3 gives the MD5 of "ababab".
    for (int i = 0; i < times; ++i)
        md5.Update(text.data(), text.size());
    md5.HexDigest(&text);
}

}  // namespace

void CSMd5::ContextFree::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

CSMd5::CSMd5(bool upper) : upperHex(upper)
{
    Init();
}

void CSMd5::Init()
{
    if (!m_context)
        m_context.reset(EVP_MD_CTX_new());
    memset(m_digest, 0, sizeof(m_digest));
    m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) == 1;
    finalized = false;
}

void CSMd5::Update(const void* data, size_t length)
{
    if (finalized || !m_ok || !data || length == 0)
        return;
    m_ok = EVP_DigestUpdate(m_context.get(), data, length) == 1;
}

void CSMd5::UpdateString(const std::string& text)
{
    Update(text.data(), text.size());
}

void CSMd5::Final()
{
    if (finalized)
        return;
    unsigned int length = 0;
    m_ok = m_ok && EVP_DigestFinal_ex(m_context.get(), m_digest, &length) == 1 && length == sizeof(m_digest);
    // Set even on failure, so later getters repeat the same outcome and a finished context is not
    // finalised twice.
    finalized = true;
}

void CSMd5::Digest(std::string* out)
{
    if (!out)
        return;
    Final();
    out->clear();
    if (m_ok)
        out->assign(reinterpret_cast<const char*>(m_digest), sizeof(m_digest));
}

void CSMd5::HexDigest(std::string* out)
{
    if (!out)
        return;
    std::string raw;
    Digest(&raw);
    const char* digits = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
    out->clear();
    for (unsigned char byte : raw) {
        // High half first: byte 0xAF gives "af", or "AF" in upper case.
        out->push_back(digits[byte >> 4]);
        out->push_back(digits[byte & 0x0F]);
    }
}

void md5HexUpper(std::string& text)
{
    md5Replace(text, true, 1);
}

void md5HexLower(std::string& text)
{
    md5Replace(text, false, 1);
}

void md5HexLowerTriple(std::string& text)
{
    md5Replace(text, false, 3);
}
