/*
 * Builds a small certificate setup in a private temporary folder by running the openssl command
 * line: two self-signed P-256 CAs, then four server certificates that differ in names, issuer and
 * lifetime. Pair maps a base name to its .pem and .key files, so each accessor just recomputes
 * paths. Every openssl run writes its output to one log, which is attached to the exception when
 * the command exits non-zero.
 */
#include "support/test_certificates.h"

#include <cstdlib>
#include <stdexcept>

namespace lumio::test {

namespace {

// subjectAltName entries for the loopback names that clients connect with.
constexpr char kLocalNames[] = "DNS:localhost,IP:127.0.0.1";

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// Both CAs are made before any server certificate, because MakeServer reads the issuer's key and
// certificate files.
TestCertificates::TestCertificates() : caFile_(dir_.file("ca.pem")) {
    MakeCa("ca");
    MakeCa("otherca");
    MakeServer("server", "ca", kLocalNames, 2);
    MakeServer("expired", "ca", kLocalNames, -1);
    MakeServer("wronghost", "ca", "DNS:wrong.example", 2);
    MakeServer("unknownca", "otherca", kLocalNames, 2);
}

CertificateFiles TestCertificates::Pair(const std::string& name) const {
    return {dir_.file(name + ".pem"), dir_.file(name + ".key")};
}

void TestCertificates::Run(const std::string& arguments) const {
    const std::string command =
        "openssl " + arguments + " >" + Quoted(dir_.file("openssl.log")) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl failed: " + command + "\n" +
                                 ReadWholeFile(dir_.file("openssl.log")));
    }
}

void TestCertificates::MakeCa(const std::string& name) const {
    const CertificateFiles ca = Pair(name);
    Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" + name +
        " -keyout " + Quoted(ca.key) + " -out " + Quoted(ca.certificate));
}

// A negative count of days gives a certificate whose validity has already ended.
void TestCertificates::MakeServer(const std::string& name, const std::string& ca,
                                  const std::string& names, int days) const {
    const CertificateFiles server = Pair(name);
    const CertificateFiles issuer = Pair(ca);
    const std::string request = dir_.file(name + ".csr");
    const std::string extensions = dir_.file(name + ".ext");
    WriteWholeFile(extensions, "subjectAltName=" + names + "\n");
    Run("req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" + name + " -keyout " +
        Quoted(server.key) + " -out " + Quoted(request));
    // -CAserial gives each issuer one serial file, which the first signing creates and later
    // signings reuse; -days is passed through unchanged, so -1 yields an already expired
    // certificate.
    Run("x509 -req -in " + Quoted(request) + " -CA " + Quoted(issuer.certificate) + " -CAkey " +
        Quoted(issuer.key) + " -CAcreateserial -CAserial " + Quoted(dir_.file(ca + ".srl")) +
        " -days " + std::to_string(days) + " -extfile " + Quoted(extensions) + " -out " +
        Quoted(server.certificate));
}

}  // namespace lumio::test
