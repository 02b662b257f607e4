#pragma once

#include <optional>
#include <string>

namespace lumio::test {

// Sets an environment variable (or removes it, for nullopt) for the object's lifetime; the
// old value, or its absence, comes back at the end.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const std::optional<std::string>& value);
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace lumio::test
