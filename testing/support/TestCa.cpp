/*
 * Builds a small certificate chain with OpenSSL and writes it out as PEM files. The constructor
 * makes a self-signed CA, then a server certificate signed with the CA's key; both come from
 * makeCert, which treats a null issuer as a request for a CA. Any checked step that fails throws,
 * and the smart pointers release what was made so far.
 */
#include "support/TestCa.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace lumo::testing {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("TestCa: ") + what);
}

// P-256 keys: quick to make, and every TLS stack we test against takes them.
KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates that "hash" and "keyid" are worked out from.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "bad extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new failed");
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    // Random serials: two CAs made in one test must not look alike.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the serial is encoded as a positive number without an extra leading
    // byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so a clock slightly behind still accepts it, and for seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lumo Tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // A CA is its own issuer, so its subject name must be filled in before it is copied here.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        // The hash is taken over the public key, which therefore has to be set already. The server
        // certificate's "keyid" below copies this identifier from the CA.
        addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth,clientAuth");
        // Clients match the host they connect to against these names, so both the address and
        // localhost are listed.
        addExtension(cert.get(), issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension above. X509_sign
    // returns the signature's length, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing failed");
    return cert;
}

FilePtr openFile(const std::string& path)
{
    FilePtr f(std::fopen(path.c_str(), "w"));
    check(f != nullptr, "cannot write a file");
    return f;
}

}  // namespace

TestCa::TestCa(const std::string& commonName)
    : m_caFile(m_dir.file("ca.pem")),
      m_certFile(m_dir.file("server.pem")),
      m_keyFile(m_dir.file("server.key")),
      m_chainFile(m_dir.file("chain.pem"))
{
    // The CA key is never written to disk and is freed when the constructor returns, so nothing
    // further can be signed by this CA.
    KeyPtr caKey = makeKey();
    CertPtr caCert = makeCert(caKey.get(), commonName, nullptr, nullptr);
    KeyPtr serverKey = makeKey();
    CertPtr serverCert = makeCert(serverKey.get(), "127.0.0.1", caCert.get(), caKey.get());

    // Each temporary file handle closes at the end of its statement, which flushes the PEM text.
    check(PEM_write_X509(openFile(m_caFile).get(), caCert.get()) == 1, "writing the CA failed");
    check(PEM_write_X509(openFile(m_certFile).get(), serverCert.get()) == 1, "writing the certificate failed");
    check(PEM_write_PrivateKey(openFile(m_keyFile).get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key failed");
    // One handle serves both writes, since opening again with "w" would erase the first. The
    // server certificate goes first, as TLS servers expect their own certificate at the head of a
    // chain file.
    FilePtr chain = openFile(m_chainFile);
    check(PEM_write_X509(chain.get(), serverCert.get()) == 1 && PEM_write_X509(chain.get(), caCert.get()) == 1,
          "writing the chain failed");
}

}  // namespace lumo::testing
