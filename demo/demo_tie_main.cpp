// lumio-demo-tie PARENT_PID PROGRAM [ARGUMENT...]
// Runs PROGRAM (looked up in PATH) in place of itself so that it receives SIGTERM when the
// process that started it ends, whichever way: scripts/demo.sh killed outright (SIGKILL runs
// none of its traps) must not leave a download, a conversion or a window running. PARENT_PID
// is the starter's process id, to tell whether it already ended before the tie was made.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: lumio-demo-tie PARENT_PID PROGRAM [ARGUMENT...]\n";
constexpr int kUsageStatus = 2;
constexpr int kCannotRunStatus = 127;  // as a shell says it

bool ParsePid(const char* text, pid_t& pid) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 1) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    pid_t parent = 0;
    if (argc < 3 || !ParsePid(argv[1], parent)) {
        std::fputs(kUsage, stderr);
        return kUsageStatus;
    }
    // The signal survives exec (the demo's programs set no user or group id of their own).
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::perror("lumio-demo-tie: prctl");
        return kCannotRunStatus;
    }
    if (::getppid() != parent) {
        return 128 + SIGTERM;  // the starter is gone already: the signal would never come
    }
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "lumio-demo-tie: %s: %s\n", argv[2], std::strerror(errno));
    return kCannotRunStatus;
}
