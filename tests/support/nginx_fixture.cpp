/*
 * Runs a real nginx as a child process with a generated configuration in a temporary prefix. A
 * port is found by binding loopback port 0, the configuration is written, nginx is spawned in the
 * foreground and polled until it accepts connections or exits. Reload rewrites the configuration,
 * sends SIGHUP and waits for a worker whose pid was not there before; Stop sends SIGTERM and
 * escalates to SIGKILL. pid_ above 0 marks a running master, and Stop resets it so repeated stops
 * do nothing.
 */
#include "support/nginx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace lumio::test {

namespace {

// Returns 0 on any failure. The port is free again after close, so another process can take it
// before nginx binds, which the constructor's retries allow for.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The processes whose parent is parent (nginx's workers).
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // Only numeric /proc entries are processes.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so read after its ')'.
        const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos &&
            std::atoi(stat.c_str() + std::min(stat.size(), close + 4)) == parent)
            children.push_back(pid_t(std::atoi(name.c_str())));
    }
    return children;
}

// A completed connect means the listener is up.
bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

std::string TlsConfig(const CertificateFiles& tls) {
    if (tls.certificate.empty())
        return "";
    return " ssl;\n    ssl_certificate " + tls.certificate + ";\n    ssl_certificate_key " +
           tls.key;
}

std::string Config(const std::string& prefix, uint16_t port, const std::string& root,
                   const std::string& slowRate, const std::string& extra,
                   const CertificateFiles& tls) {
    std::string config;
    if (geteuid() == 0)
        config += "user root;\n";  // workers must read files in our private folders
    config += "worker_processes 1;\n";
    config += "error_log " + prefix + "/error.log warn;\n";
    config += "pid " + prefix + "/nginx.pid;\n";
    config += "events { worker_connections 256; }\n";
    config += "http {\n";
    config += "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 5;\n";
    config +=
        "  types { video/mp4 mp4; video/x-flv flv; }\n  default_type application/octet-stream;\n";
    // All temporary paths go under the prefix so nginx writes nowhere else.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        config += std::string("  ") + kind + "_temp_path " + prefix + "/" + kind + ";\n";
    config += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + TlsConfig(tls) + ";\n";
    config += "    root " + root + ";\n";
    // /slow/ aliases the same root, so each file is reachable at full speed and rate-limited.
    if (!slowRate.empty())
        config += "    location /slow/ { alias " + root + "/; limit_rate " + slowRate + "; }\n";
    config += extra;
    config += "  }\n}\n";
    return config;
}

}  // namespace

std::string NginxServer::Binary() {
    // A set but empty LUMIO_NGINX falls through to the other choices.
    if (const char* configured = std::getenv("LUMIO_NGINX");
        configured != nullptr && *configured != '\0')
        return configured;
    if (access("/usr/sbin/nginx", X_OK) == 0)
        return "/usr/sbin/nginx";
    return "nginx";
}

NginxServer::NginxServer(const std::string& root, const std::string& slowRate,
                         const std::string& extraServerConfig, const CertificateFiles& tls)
    : root_(root), slowRate_(slowRate), extra_(extraServerConfig), tls_(tls) {
    // Up to 5 starts, each on a newly found port, stopping at the first that runs.
    for (int attempt = 0; attempt < 5 && !IsRunning(); ++attempt)
        StartOnFreePort();
}

NginxServer::~NginxServer() {
    Stop();
}

std::string NginxServer::Url(const std::string& path) const {
    const char* scheme = tls_.certificate.empty() ? "http" : "https";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

void NginxServer::WriteConfig() const {
    WriteWholeFile(prefix_.file("nginx.conf"),
                   Config(prefix_.path(), port_, root_, slowRate_, extra_, tls_));
}

bool NginxServer::StartOnFreePort() {
    port_ = FreePort();
    if (port_ == 0) {
        error_ = "no free port";
        return false;
    }
    WriteConfig();
    const std::string conf = prefix_.file("nginx.conf");
    const std::string binary = Binary();
    // "daemon off;" keeps nginx in the foreground, so pid_ is the master and waitpid can see it
    // exit.
    std::vector<std::string> args = {binary, "-p", prefix_.path(), "-c", conf, "-g", "daemon off;"};
    // argv points into the strings of args, which therefore must outlive the spawn call.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        error_ = "cannot run " + binary;
        return false;
    }
    // Polls every 20 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: usually the port was taken
            pid_ = -1;
            // The error log becomes the reason shown by Error().
            error_ = ReadWholeFile(prefix_.file("error.log"));
            return false;
        }
        if (Accepts(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    error_ = "nginx did not accept connections in time";
    return false;
}

bool NginxServer::Reload(const CertificateFiles& tls) {
    if (pid_ <= 0)
        return false;
    tls_ = tls;
    WriteConfig();
    // Workers present before the signal are remembered, so only one started afterwards counts as
    // running the new configuration.
    const std::vector<pid_t> before = ChildrenOf(pid_);
    kill(pid_, SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (pid_t child : ChildrenOf(pid_)) {
            if (std::find(before.begin(), before.end(), child) == before.end())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "nginx started no worker with the new configuration";
    return false;
}

void NginxServer::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits up to 250 × 20 ms, 5 seconds, for the master to exit before SIGKILL and a blocking
    // wait.
    for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string ProxyPassConfig(uint16_t port) {
    // Unbuffered proxying passes the backend's pacing and breaks through; Host keeps the client's
    // value.
    return "    location / {\n      proxy_pass http://127.0.0.1:" + std::to_string(port) +
           ";\n      proxy_buffering off;\n      proxy_set_header Host $http_host;\n    }\n";
}

}  // namespace lumio::test
