// lumio-demo-site --media FOLDER [--rate BYTES_PER_SECOND]
// Serves the demo site on 127.0.0.1 until SIGINT, SIGTERM or SIGHUP, or until its parent
// ends. Once it listens, it prints its announcement (see DemoSite) on stdout.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "demo_site.h"

namespace {

constexpr const char* kUsage = "usage: lumio-demo-site --media FOLDER [--rate BYTES_PER_SECOND]\n";

struct Options {
    std::string mediaFolder;
    uint64_t bytesPerSecond = 0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--media") {
            options.mediaFolder = value;
        } else if (name == "--rate") {
            char* end = nullptr;
            options.bytesPerSecond = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0') {
                return false;
            }
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.mediaFolder.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Blocked before the server's threads exist, so that they inherit the mask and only the
    // sigwait below takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A script killed outright cannot stop its server; the server then stops itself.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        return 0;
    }
    try {
        const lumio::demo::DemoSite site(options.mediaFolder, options.bytesPerSecond);
        for (const std::string& line : site.Announcement()) {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumio-demo-site: %s\n", error.what());
        return 1;
    }
    return 0;
}
