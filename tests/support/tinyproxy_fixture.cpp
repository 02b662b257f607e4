/*
 * Runs a private tinyproxy child process for proxy tests. Each attempt takes a port the kernel
 * just released, writes a configuration for it into the fixture's folder, spawns the proxy with
 * its output sent to a console log, and polls with connects until it accepts. Another process can
 * take the port before tinyproxy binds it, so the constructor makes up to three attempts before
 * throwing with the collected logs. Stop, also run by the destructor, ends and reaps the child and
 * resets pid_.
 */
#include "support/tinyproxy_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace lumio::test {

namespace {

using namespace std::chrono_literals;

constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";
constexpr int kStartAttempts = 3;
constexpr auto kStartWait = 10s;
constexpr auto kStopWait = 3s;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port the system just handed out and released again.
uint16_t FreePort() {
    // Binding to port 0 lets the kernel choose. If socket, bind or getsockname fails, the result
    // is 0, which StartOnFreePort counts as a failed attempt.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// A completed blocking connect proves something listens on the port; the connection is closed at
// once.
bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

}  // namespace

TinyproxyFixture::TinyproxyFixture(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (StartOnFreePort()) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not start:\n" + Log());
}

TinyproxyFixture::~TinyproxyFixture() {
    Stop();
}

bool TinyproxyFixture::StartOnFreePort() {
    port_ = FreePort();
    if (port_ == 0) {
        return false;
    }
    const std::string conf = dir_.file("tinyproxy.conf");
    // Listen and Allow keep the proxy on loopback; LogFile and PidFile point into the fixture's
    // folder.
    WriteWholeFile(conf, "Port " + std::to_string(port_) +
                             "\n"
                             "Listen 127.0.0.1\n"
                             "Timeout 30\n"
                             "MaxClients 20\n"
                             "LogLevel Info\n"
                             "LogFile \"" +
                             dir_.file("tinyproxy.log") +
                             "\"\n"
                             "PidFile \"" +
                             dir_.file("tinyproxy.pid") +
                             "\"\n"
                             "Allow 127.0.0.1\n"
                             "DisableViaHeader Yes\n"
                             "BasicAuth " +
                             user_ + " " + password_ + "\n");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string console = dir_.file("console.log");
    // stdout is opened on console.log and stderr is duplicated onto it, so all output of the
    // foreground child lands in the one file that Log reads.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* argv[] = {"tinyproxy", "-d", "-c", conf.c_str(), nullptr};
    const int spawned =
        posix_spawn(&pid_, kTinyproxy, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot run /usr/bin/tinyproxy (install it with scripts/deps.sh)");
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_)) {
            return true;
        }
        int status = 0;
        // An exited child has already been reaped here, so pid_ is cleared and Stop will not
        // signal it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it exited (the port was taken meanwhile?): try another
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    // After ten seconds without accepting, the child is stopped so the next attempt starts clean.
    Stop();
    return false;
}

void TinyproxyFixture::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    int status = 0;
    // WNOHANG returns 0 while the child runs; after three seconds it is killed and reaped with a
    // blocking wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

std::string TinyproxyFixture::Log() const {
    std::string text;
    // Any exception from reading is swallowed, so Log can feed a failure message at any point.
    for (const char* name : {"console.log", "tinyproxy.log"}) {
        try {
            text += ReadWholeFile(dir_.file(name));
        } catch (...) {
        }
    }
    return text;
}

}  // namespace lumio::test
