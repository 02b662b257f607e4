#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

// Tests never touch the real user's settings, cache or instance socket: every process gets
// its own home.
class PrivateHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string root = home_.path();
        std::filesystem::create_directories(root + "/config");
        std::filesystem::create_directories(root + "/cache");
        // The runtime folder must be private (0700) to be used at all.
        std::filesystem::create_directory(root + "/runtime");
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    }

private:
    lumio::test::TempDir home_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);
    return RUN_ALL_TESTS();
}
