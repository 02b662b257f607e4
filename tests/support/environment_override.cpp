/*
 * The constructor copies the current value (nullopt when unset) before changing the variable. The
 * destructor passes that copy back through SetOrRemove, so a variable that was unset is removed
 * again.
 */
#include "support/environment_override.h"

#include <cstdlib>

namespace lumio::test {
namespace {

void SetOrRemove(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

EnvironmentOverride::EnvironmentOverride(const char* name, const std::optional<std::string>& value)
    : name_(name) {
    // Copied into a string before SetOrRemove, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) {
        saved_ = old;
    }
    SetOrRemove(name_, value);
}

EnvironmentOverride::~EnvironmentOverride() {
    SetOrRemove(name_, saved_);
}

}  // namespace lumio::test
