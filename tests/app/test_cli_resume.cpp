// lumio-cli killed at any moment, then run again: the download continues from what was kept
// and the file comes out whole, never spliced from two versions.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "cli_process.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The body bytes nginx sent, from its access log (combined format: the tenth field).
uint64_t BytesServed(const std::string& log) {
    std::ifstream file(log);
    uint64_t total = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line.substr(line.find('"', line.find('"') + 1) + 1));
        int status = 0;
        uint64_t bytes = 0;
        fields >> status >> bytes;
        total += bytes;
    }
    return total;
}

class CliResumeTest : public ::testing::Test {
protected:
    void Serve(const std::string& bytes) { WriteWholeFile(root_.file("big.mp4"), bytes); }
    std::unique_ptr<NginxServer> Start(const std::string& rate = "8m") {
        return std::make_unique<NginxServer>(root_.path(), rate,
                                             "access_log " + logDir_.file("access.log") + ";");
    }
    CliResult Run(const std::string& url, const std::function<bool()>& killWhen = {}) {
        return RunCli({"-q", "-o", saveDir_.path(), "-f", "0", url}, killWhen, SIGKILL);
    }

    TempDir root_, logDir_, saveDir_;
};

TEST_F(CliResumeTest, KilledAtRandomMomentsTheSameCommandEndsWithTheWholeFile) {
    const std::string bytes = RandomBytes(64u << 20, 7);
    Serve(bytes);
    // 512 KiB/s per request, five requests: the download takes about 26 s, longer than
    // twenty runs killed at moments up to a second into them.
    const auto server = Start("512k");
    ASSERT_TRUE(server->IsRunning()) << server->Error();
    const std::string url = server->Url("/slow/big.mp4");
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> moment(200, 1000);
    int kills = 0;
    for (; kills < 20; ++kills) {
        const auto start = Clock::now();
        const auto at = std::chrono::milliseconds(moment(random));
        const CliResult run = Run(url, [&] { return Clock::now() - start > at; });
        if (run.exitCode == 0) {
            break;  // it finished before its moment came
        }
    }
    // Without -q: the run says what it took over.
    const CliResult last = RunCli({"-o", saveDir_.path(), "-f", "0", url});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_TRUE(ReadWholeFile(CliResult::LastLine(last.out)) == bytes) << "the file differs";
    EXPECT_NE(last.err.find("continued from"), std::string::npos) << last.err;
    // nginx logs a request once it notices its client gone.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t served = BytesServed(logDir_.file("access.log"));
    std::printf("%d kills; bytes fetched in all: %llu for a file of %zu (%.2fx)\n", kills,
                static_cast<unsigned long long>(served), bytes.size(),
                double(served) / double(bytes.size()));
    EXPECT_EQ(kills, 20);
}

TEST_F(CliResumeTest, AFileThatChangedOnTheServerIsFetchedAgainFromTheStart) {
    const std::string before = RandomBytes(24u << 20, 1);
    Serve(before);
    const auto server = Start();
    ASSERT_TRUE(server->IsRunning()) << server->Error();
    const std::string url = server->Url("/slow/big.mp4");
    const auto start = Clock::now();
    const CliResult killed =
        Run(url, [&] { return Clock::now() - start > std::chrono::milliseconds(400); });
    ASSERT_NE(killed.exitCode, 0) << "the download ended before it could be cut";

    // A new version of the same size: only its validators (ETag, Last-Modified, from the
    // time of the change) tell it from the old one.
    const std::string after = RandomBytes(24u << 20, 2);
    Serve(after);
    const std::string file = root_.file("big.mp4");
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
    const CliResult again = Run(url);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(ReadWholeFile(CliResult::LastLine(again.out)) == after)
        << "the file is not the new version";
}

}  // namespace
}  // namespace lumio::test
