#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lumio::test {

// A program (lumio-cli, a script) run as a child process with its output captured.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The last non-empty line of a stream.
    static std::string LastLine(const std::string& text);
};

// Runs program with the arguments in the test's environment, its stdin on /dev/null. When
// signalWhen is given, it is polled while the child runs and the signal is sent once it returns
// true. Killed with its process group and reported as exit code -1 after the time-out.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::function<bool()>& signalWhen = {}, int signal = 0,
                     std::chrono::seconds timeout = std::chrono::seconds(120));

// Runs the lumio-cli beside the test executable (build/bin) with the arguments in the test's
// environment. When signalWhen is given, it is polled while the child runs and the signal is sent
// once it returns true. Killed and reported as exit code -1 after the time-out.
CliResult RunCli(const std::vector<std::string>& arguments,
                 const std::function<bool()>& signalWhen = {}, int signal = 0,
                 std::chrono::seconds timeout = std::chrono::seconds(120));

// Saves url with lumio-cli into saveDir, unconverted and quiet, through the proxy at
// 127.0.0.1:proxyPort with the login user and password.
CliResult RunCliThroughProxy(const std::string& saveDir, int proxyPort, const std::string& user,
                             const std::string& password, const std::string& url);

}  // namespace lumio::test
