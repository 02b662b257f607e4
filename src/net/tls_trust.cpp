/*
 * Works out which certificate bundle and which hash-named folders a TLS context trusts, then loads
 * them into the context's store. DefaultTlsTrust passes ChooseTlsTrust the environment variables
 * OpenSSL names and OpenSSL's compiled-in paths. ChooseTlsTrust uses SystemFolderIsListed and
 * HoldsHashedCertificates to decide whether the system bundle can be left out. LoadTlsTrust then
 * adds a file lookup, only when a bundle is named, and a hash-folder lookup to the store.
 */
#include "net/tls_trust.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace lumio {
namespace {

// "<8 hex digits>.<digits>", the name OpenSSL's folder lookup asks for.
bool IsHashedName(const char* name) {
    // Only exactly eight hex digits, a dot and at least one digit pass: "1a2b3c4d.0" passes, while
    // "1a2b3c4d." and "1a2b3c4d.r0" fail. A shorter name stops at its terminating zero, which is
    // not a hex digit.
    int at = 0;
    for (; at < 8; ++at) {
        if (!std::isxdigit(static_cast<unsigned char>(name[at]))) {
            return false;
        }
    }
    if (name[at++] != '.' || name[at] == '\0') {
        return false;
    }
    for (; name[at] != '\0'; ++at) {
        if (!std::isdigit(static_cast<unsigned char>(name[at]))) {
            return false;
        }
    }
    return true;
}

// Lets unique_ptr close the directory stream on every return from HoldsHashedCertificates.
struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};

// An empty variable counts as unset, so an empty folder variable falls back to the system folder
// rather than naming no folder.
bool IsSet(const char* variable) {
    return variable != nullptr && *variable != '\0';
}

// True when the list names the system folder, also under another name for it (Debian's
// /usr/lib/ssl/certs is a link to /etc/ssl/certs).
bool SystemFolderIsListed(const std::string& folders, const std::string& systemFolder) {
    std::istringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        std::error_code failure;
        // Entries are compared by file identity and empty entries are skipped. An entry that does
        // not exist sets failure and compares unequal instead of throwing.
        if (!folder.empty() && std::filesystem::equivalent(folder, systemFolder, failure)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool HoldsHashedCertificates(const std::string& folder) {
    // A folder that cannot be opened counts as holding none, which makes ChooseTlsTrust keep the
    // system bundle.
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir) {
        return false;
    }
    // Stops at the first hashed name without checking that the entry is a readable certificate.
    while (const dirent* entry = readdir(dir.get())) {
        if (IsHashedName(entry->d_name)) {
            return true;
        }
    }
    return false;
}

TlsTrustPaths ChooseTlsTrust(const char* fileVariable, const char* folderVariable,
                             const std::string& systemFile, const std::string& systemFolder) {
    TlsTrustPaths paths;
    paths.folders = IsSet(folderVariable) ? folderVariable : systemFolder;
    // A set file variable is always used. Otherwise the system bundle is added unless the listed
    // folders include the system folder and it holds hashed names; in that one case file stays
    // empty.
    if (IsSet(fileVariable)) {
        paths.file = fileVariable;
    } else if (!SystemFolderIsListed(paths.folders, systemFolder) ||
               !HoldsHashedCertificates(systemFolder)) {
        paths.file = systemFile;
    }
    return paths;
}

TlsTrustPaths DefaultTlsTrust() {
    return ChooseTlsTrust(std::getenv(X509_get_default_cert_file_env()),
                          std::getenv(X509_get_default_cert_dir_env()),
                          X509_get_default_cert_file(), X509_get_default_cert_dir());
}

bool LoadTlsTrust(SSL_CTX* context, const TlsTrustPaths& paths) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (!paths.file.empty()) {
        // The file lookup is added only when a bundle is named, so with an empty file the store
        // reads certificates from folders alone.
        X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (file == nullptr) {
            return false;
        }
        // A bundle that cannot be read or parsed adds nothing and only leaves errors on the queue,
        // which are cleared below.
        X509_LOOKUP_load_file(file, paths.file.c_str(), X509_FILETYPE_PEM);
    }
    // The folder lookup is added even when no folder is named. Failing to add it is the only other
    // way this returns false.
    X509_LOOKUP* folders = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (folders == nullptr) {
        return false;
    }
    if (!paths.folders.empty()) {
        X509_LOOKUP_add_dir(folders, paths.folders.c_str(), X509_FILETYPE_PEM);
    }
    // What could not be read stays out of the store; its errors must not reach a handshake.
    ERR_clear_error();
    return true;
}

}  // namespace lumio
