#pragma once

#include "support/TempDir.h"

#include <string>

namespace lumo::testing {

// A certificate authority made at test time, with one server certificate it
// signed for 127.0.0.1 and localhost. All files are PEM in a folder of their
// own that goes away with the object. Clients trust the CA by naming caFile()
// in their CA-file setting; nothing ever turns verification off.
class TestCa {
public:
    // `commonName` names the CA, so two CAs in one test are told apart.
    explicit TestCa(const std::string& commonName = "Lumo Test CA");
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& caFile() const { return m_caFile; }      // CA certificate
    const std::string& certFile() const { return m_certFile; }  // server certificate
    const std::string& keyFile() const { return m_keyFile; }    // server private key (unencrypted)
    // Server certificate followed by the CA certificate, for servers that
    // want the whole chain in one file.
    const std::string& chainFile() const { return m_chainFile; }
    const std::string& folder() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::string m_caFile;
    std::string m_certFile;
    std::string m_keyFile;
    std::string m_chainFile;
};

}  // namespace lumo::testing
