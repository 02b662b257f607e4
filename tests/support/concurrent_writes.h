#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace lumio::test {

// Limits the size of every file this process writes for one scope, so that each write past
// bytes fails (EFBIG, the signal ignored) while those below it succeed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit previous_{};
    bool active_ = false;
};

// Runs call(writer, round) on `writers` threads at once, `rounds` times on each; returns, per
// writer, how many of its calls came back false (a result other than the one wanted).
inline std::vector<int> CountWrongResults(int writers, int rounds,
                                          const std::function<bool(int, int)>& call) {
    std::vector<int> wrong(static_cast<size_t>(writers), 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int round = 0; round < rounds; ++round) {
                if (!call(w, round)) {
                    ++wrong[static_cast<size_t>(w)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return wrong;
}

}  // namespace lumio::test
