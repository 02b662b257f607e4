#pragma once

#include <openssl/types.h>

#include <string>

namespace lumio {

// Where a TLS context finds the certificates it trusts.
struct TlsTrustPaths {
    // A bundle, read whole when the context is made; empty for none.
    std::string file;
    // Folders (':' between them) whose certificates are named by their subject's hash and read
    // one at a time, when a handshake asks for that issuer.
    std::string folders;
};

// OpenSSL's own choice (SSL_CERT_FILE and SSL_CERT_DIR, else the system's bundle and folder),
// save one thing: without SSL_CERT_FILE, the system bundle is left out when the system folder
// is among the folders and holds hashed names, as the system keeps the same certificates in
// both. Reading the bundle costs every start of a secure download about 20 ms of CPU for some
// 140 certificates, of which a handshake needs one.
TlsTrustPaths ChooseTlsTrust(const char* fileVariable, const char* folderVariable,
                             const std::string& systemFile, const std::string& systemFolder);

// ChooseTlsTrust for this process's environment and OpenSSL's compiled-in paths.
TlsTrustPaths DefaultTlsTrust();

// True when the folder holds a certificate under a hashed name ("1a2b3c4d.0").
bool HoldsHashedCertificates(const std::string& folder);

// Gives the context those certificates. A file or folder that cannot be read adds nothing, as
// with OpenSSL's defaults; false only when the context could not take them at all.
bool LoadTlsTrust(SSL_CTX* context, const TlsTrustPaths& paths);

}  // namespace lumio
