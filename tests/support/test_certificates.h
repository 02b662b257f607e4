#pragma once

#include <string>

#include "support/environment_override.h"
#include "support/temp_dir.h"

// A test certificate authority and server certificates, made by the openssl command line in a
// temporary folder when the object is built (throws std::runtime_error when that fails).
//
//     TestCertificates certificates;
//     TrustedCa trust(certificates);  // SSL_CERT_FILE names the test CA while it lives
//     NginxServer nginx(root, "", "", certificates.Server());
namespace lumio::test {

// A certificate and its private key, as PEM files.
struct CertificateFiles {
    std::string certificate;
    std::string key;
};

class TestCertificates {
public:
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The test CA's own certificate, the one a client is told to trust.
    const std::string& CaFile() const { return caFile_; }
    // For localhost and 127.0.0.1, signed by the test CA.
    CertificateFiles Server() const { return Pair("server"); }
    // As Server, but its validity ended yesterday.
    CertificateFiles Expired() const { return Pair("expired"); }
    // Signed by the test CA for wrong.example only.
    CertificateFiles WrongHost() const { return Pair("wronghost"); }
    // For localhost and 127.0.0.1, signed by a CA nobody trusts.
    CertificateFiles UnknownCa() const { return Pair("unknownca"); }

private:
    CertificateFiles Pair(const std::string& name) const;
    void Run(const std::string& arguments) const;
    void MakeCa(const std::string& name) const;
    void MakeServer(const std::string& name, const std::string& ca, const std::string& names,
                    int days) const;

    TempDir dir_;
    std::string caFile_;
};

// Points SSL_CERT_FILE at the test CA for as long as it lives, then restores the old value.
// Tests set it before they start threads of their own.
class TrustedCa {
public:
    explicit TrustedCa(const TestCertificates& certificates)
        : caFile_("SSL_CERT_FILE", certificates.CaFile()) {}

private:
    EnvironmentOverride caFile_;
};

}  // namespace lumio::test
