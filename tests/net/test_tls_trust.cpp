// Which certificates a TLS context trusts, and that a hashed folder is read only when a
// handshake asks for an issuer.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "net/socket_connection.h"
#include "net/tls_session.h"
#include "net/tls_trust.h"
#include "support/environment_override.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace lumio {
namespace {

using test::EnvironmentOverride;
using test::TempDir;
using test::TestCertificates;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Reads the first PEM certificate of the file. It yields a null pointer when the file cannot be
// opened or holds no readable certificate. The file handle closes when the function returns, which
// is after the read.
X509Ptr ReadCertificate(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"),
                                                            std::fclose);
    return X509Ptr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr,
                   X509_free);
}

// The test CA under the name OpenSSL's folder lookup asks for, in a folder of its own.
class HashedFolder {
public:
    explicit HashedFolder(const TestCertificates& certificates) {
        const X509Ptr ca = ReadCertificate(certificates.CaFile());
        char name[16];
        // A hashed folder is searched for a file named by the subject-name hash, written as eight
        // lower-case hex digits plus ".0". A hash of 0x1a2b3c4d gives "1a2b3c4d.0", which is 11
        // bytes with the terminator and fits the buffer.
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca.get()));
        test::WriteWholeFile(dir_.file(name), test::ReadWholeFile(certificates.CaFile()));
    }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

class TlsTrustTest : public ::testing::Test {
protected:
    // This member must stay declared before hashed_, because members are built in declaration
    // order and hashed_ reads the CA file from certificates_.
    TestCertificates certificates_;
    HashedFolder hashed_{certificates_};
    TempDir plain_;  // certificates, but none under a hashed name
    TempDir empty_;
    void SetUp() override {
        test::WriteWholeFile(plain_.file("ca.pem"), test::ReadWholeFile(certificates_.CaFile()));
    }
};

// The table pins the rule. A named file is used as given, and an empty variable counts as unset.
// The bundle is dropped only when the system folder has hashed names and is among the folders in
// effect, whether by default, through a link, or as one entry of a colon list. A hashed folder
// that is not the system folder keeps the bundle.
TEST_F(TlsTrustTest, TheSystemBundleIsLeftOutOnlyForTheHashedSystemFolder) {
    const std::string bundle = "/system/bundle.pem";
    const std::string hashed = hashed_.path();
    const std::string plain = plain_.path();
    const std::string link = empty_.file("certs");
    std::filesystem::create_directory_symlink(hashed, link);
    // The hashed system folder still drops the bundle when it comes second in a list, after a
    // folder with no certificates.
    const std::string withSystem = empty_.path() + ":" + hashed;
    // The hashed folder is listed here, but the system folder is the plain one, so the bundle
    // stays.
    const std::string withPlainSystem = hashed + ":" + plain;
    struct Case {
        const char* what;
        // Null means the variable is unset; an empty string means it is set but empty.
        const char* fileVariable;
        const char* folderVariable;
        std::string systemFolder;
        TlsTrustPaths expected;
    };
    const Case cases[] = {
        {"hashed system folder", nullptr, nullptr, hashed, {"", hashed}},
        {"system folder without hashed names", nullptr, nullptr, plain, {bundle, plain}},
        {"no system folder", nullptr, nullptr, "/nonexistent", {bundle, "/nonexistent"}},
        {"a named file is always read", "/mine.pem", nullptr, hashed, {"/mine.pem", hashed}},
        {"an empty variable names nothing", "", "", hashed, {"", hashed}},
        {"a folder of one's own keeps the bundle",
         nullptr,
         hashed.c_str(),
         plain,
         {bundle, hashed}},
        {"a list naming the hashed system folder",
         nullptr,
         withSystem.c_str(),
         hashed,
         {"", withSystem}},
        {"the system folder under another name", nullptr, link.c_str(), hashed, {"", link}},
        {"a list naming a system folder without hashed names",
         nullptr,
         withPlainSystem.c_str(),
         plain,
         {bundle, withPlainSystem}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TlsTrustPaths chosen =
            ChooseTlsTrust(c.fileVariable, c.folderVariable, bundle, c.systemFolder);
        EXPECT_EQ(chosen.file, c.expected.file);
        EXPECT_EQ(chosen.folders, c.expected.folders);
    }
}

// The bundle's certificate lands in the store's object list at load time, giving a count of 1,
// while the folder adds nothing there, giving 0. The lookup by subject then finds the CA either
// way; for the folder it reads the hashed file on demand.
TEST_F(TlsTrustTest, AFolderIsReadOneIssuerAtATimeAndABundleAtOnce) {
    const X509Ptr ca = ReadCertificate(certificates_.CaFile());
    for (const bool fromFolder : {true, false}) {
        SCOPED_TRACE(fromFolder ? "folder" : "bundle");
        // Each round gets a fresh context, so one round's loads never show in the other's count.
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                  SSL_CTX_free);
        const TlsTrustPaths paths = fromFolder ? TlsTrustPaths{"", hashed_.path()}
                                               : TlsTrustPaths{certificates_.CaFile(), ""};
        ASSERT_TRUE(LoadTlsTrust(context.get(), paths));
        X509_STORE* store = SSL_CTX_get_cert_store(context.get());
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), fromFolder ? 0 : 1);

        std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> lookup(X509_STORE_CTX_new(),
                                                                               X509_STORE_CTX_free);
        // The context is set up with no target certificate or chain, only so that the store's
        // lookup can be called.
        ASSERT_EQ(X509_STORE_CTX_init(lookup.get(), store, nullptr, nullptr), 1);
        // The caller owns the returned object, hence the deleter; null means no certificate with
        // that subject was found.
        std::unique_ptr<X509_OBJECT, decltype(&X509_OBJECT_free)> found(
            X509_STORE_CTX_get_obj_by_subject(lookup.get(), X509_LU_X509,
                                              X509_get_subject_name(ca.get())),
            X509_OBJECT_free);
        ASSERT_NE(found, nullptr);
        // A result of 0 means the certificate found matches the test CA, not merely one with the
        // same subject.
        EXPECT_EQ(X509_cmp(X509_OBJECT_get0_X509(found.get()), ca.get()), 0);
    }
}

TEST_F(TlsTrustTest, UnreadablePathsAddNothingAndFailNothing) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
    // Neither path exists, yet loading still reports success and adds no object to the store.
    ASSERT_TRUE(LoadTlsTrust(context.get(), {"/nonexistent.pem", "/nonexistent"}));
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()))),
              0);
}

// A local server presents a certificate from the test set. The handshake is expected to succeed
// with the hashed folder in SSL_CERT_DIR and to fail with the plain one.
TEST_F(TlsTrustTest, AHashedFolderVerifiesAServer) {
    TempDir root;
    test::WriteWholeFile(root.file("clip.bin"), "clip");
    test::NginxServer nginx(root.path(), "", "", certificates_.Server());
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error();
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "hashed folder" : "folder without hashed names");
        // SSL_CERT_FILE is unset so that no file from the surrounding environment can vouch for
        // the server; both overrides are held only for this round.
        const EnvironmentOverride file("SSL_CERT_FILE", std::nullopt);
        const EnvironmentOverride folder("SSL_CERT_DIR", trusted ? hashed_.path() : plain_.path());
        // Without hashed names only the system bundle can vouch, and it lacks the test CA.
        const auto context = TlsContext::Create();
        ASSERT_NE(context, nullptr);
        SocketConnection rec;
        // The connection opens without TLS, and the handshake follows on it; on failure, its text
        // is in lastError.
        ASSERT_TRUE(SockConnect(rec, "127.0.0.1", nginx.port()));
        EXPECT_EQ(SockStartTls(10, rec, "127.0.0.1", context.get()), trusted) << rec.lastError;
        SockClose(rec);
    }
}

}  // namespace
}  // namespace lumio
