#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/registry_file.h"
#include "core/settings/registry_store.h"

namespace lumio {

// The application profile: options under
// HKEY_CURRENT_USER\Software\<registry key>\<application name>\<section>, one value per option,
// integers as DWORD values and texts as string values. A missing or wrongly typed value reads
// as the default given.
class AppProfile {
public:
    AppProfile(RegistryStore store, std::string registryKey, std::string appName);

    // The store of the current user, registry key "Lumio Software" and the executable's base
    // name as the application name.
    static AppProfile ForThisProgram();

    // "HKEY_CURRENT_USER\Software\<registry key>\<application name>\<section>"
    std::string SectionPath(std::string_view section) const;

    int32_t GetProfileInt(std::string_view section, std::string_view entry,
                          int32_t defaultValue) const;
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue) const;
    bool WriteProfileInt(std::string_view section, std::string_view entry, int32_t value);
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value);

    // Reads every value from one look at the store (independent of this object's lifetime).
    class Snapshot {
    public:
        int32_t GetProfileInt(std::string_view section, std::string_view entry,
                              int32_t defaultValue) const;
        std::string GetProfileString(std::string_view section, std::string_view entry,
                                     std::string_view defaultValue) const;

    private:
        friend class AppProfile;
        Snapshot(std::string keyPrefix, RegistryTree tree);
        std::string keyPrefix_;
        RegistryTree tree_;
    };
    Snapshot TakeSnapshot() const;

    // Collects writes and stores them with one rewrite of the store, so that a crash leaves
    // either all of them or none.
    class Batch {
    public:
        void WriteProfileInt(std::string_view section, std::string_view entry, int32_t value);
        void WriteProfileString(std::string_view section, std::string_view entry,
                                std::string_view value);
        bool Commit();

    private:
        friend class AppProfile;
        Batch(RegistryStore store, std::string keyPrefix);
        RegistryStore store_;
        std::string keyPrefix_;
        struct Write {
            std::string path;
            std::string name;
            RegistryValue value;
        };
        std::vector<Write> writes_;
    };
    Batch BeginBatch() const;

private:
    RegistryStore store_;
    std::string keyPrefix_;  // "HKEY_CURRENT_USER\Software\<registry key>\<app name>\"
};

}  // namespace lumio
