/*
 * Runs a test's child program with posix_spawn, in a process group of its own, with stdin on
 * /dev/null and stdout and stderr on pipes. Both streams are drained in one poll loop until each
 * reaches end of file or the time-out passes. On the way, one signal can be sent the first time
 * the caller's predicate returns true. On time-out the whole group is killed and the exit code is
 * -1, as it is after a death by signal. LastLine gives the line the tests compare against.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_folders.h"

// Declared so the child gets this process's environment, which lets tests steer it with setenv.
extern char** environ;

namespace lumio::test {

std::string CliResult::LastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    // Example: "a\nb\n\n" trims to end 3, finds the line break at 1 and returns "b".
    const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

CliResult RunCli(const std::vector<std::string>& arguments, const std::function<bool()>& signalWhen,
                 int signal, std::chrono::seconds timeout) {
    // The test executables live beside the programs in build/bin.
    return RunProgram(platform::ExecutableFolder() + "/lumio-cli", arguments, signalWhen, signal,
                      timeout);
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::function<bool()>& signalWhen, int signal,
                     std::chrono::seconds timeout) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    CliResult result;
    // Both pipes are close-on-exec; the dup2 actions give the child descriptors 1 and 2 without
    // that flag, so it keeps those while the pipe descriptors themselves close at the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A group of its own, so that a child that overruns its time is killed with whatever it
    // started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends at once, so read returns 0 when the child and whatever it
    // started have closed theirs.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool signalled = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // Checked about every 20 ms, the poll's wait; the signal goes to the child alone, at most
        // once.
        if (!signalled && signalWhen && signalWhen()) {
            kill(pid, signal);
            signalled = true;
        }
        if (poll(fds, 2, 20) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is taken as well, so a closed pipe is read, returns 0 and is retired.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    // Streams still open mean the deadline passed; -pid names the group that setpgroup(0) created
    // with the child's pid as its id.
    if (open > 0) {
        kill(-pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = open > 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CliResult RunCliThroughProxy(const std::string& saveDir, int proxyPort, const std::string& user,
                             const std::string& password, const std::string& url) {
    return RunCli({"-q", "-o", saveDir, "-f", "0", "--proxy",
                   "127.0.0.1:" + std::to_string(proxyPort), "--proxy-user", user,
                   "--proxy-password", password, url});
}

}  // namespace lumio::test
