#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.h"
#include "support/test_certificates.h"

// A real nginx serving a directory on 127.0.0.1, started with a configuration of ours in a
// temporary prefix (sendfile on, byte ranges as nginx does them) and stopped on destruction.
// nginx cannot listen on port 0, so a free port is found by binding port 0 first; a start that
// loses that port to another process is retried on a new one.
namespace lumio::test {

class NginxServer {
public:
    // Serves root at "/". Under "/slow/" the same files come with limit_rate slowRate
    // (an nginx rate such as "4m"; empty: no such location). extraServerConfig is pasted into
    // the server block. With a certificate in tls the server speaks only HTTPS.
    explicit NginxServer(const std::string& root, const std::string& slowRate = "",
                         const std::string& extraServerConfig = "",
                         const CertificateFiles& tls = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when no nginx binary is installed or it did not come up (the reason is in Error()).
    bool IsRunning() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" + path ("https://" with a certificate)
    std::string Url(const std::string& path) const;

    // Serves with other certificates from now on (nginx reloads its configuration): requests
    // already running finish on the old workers, new connections meet the new certificates.
    // False when no new worker came up.
    bool Reload(const CertificateFiles& tls);

    // The nginx binary used: $LUMIO_NGINX, else /usr/sbin/nginx, else nginx on the PATH.
    static std::string Binary();

private:
    bool StartOnFreePort();
    void WriteConfig() const;
    void Stop();

    TempDir prefix_;
    std::string root_;
    std::string slowRate_;
    std::string extra_;
    CertificateFiles tls_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string error_;
};

// An extraServerConfig that hands every request to the plain HTTP server on 127.0.0.1:port,
// unbuffered, so that nginx with a certificate puts TLS in front of it.
std::string ProxyPassConfig(uint16_t port);

}  // namespace lumio::test
