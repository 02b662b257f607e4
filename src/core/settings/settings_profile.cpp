/*
 * Reads and writes typed profile options in a RegistryStore under one key prefix built from the
 * registry key and the application name. Each single Get or Write goes to the store on its own: a
 * Load, or an Update with one SetValue. Snapshot answers many reads from one loaded tree, and
 * Batch queues writes and applies them in one Update. IntFrom and StringFrom turn a missing or
 * wrongly typed value into the caller's default.
 */
#include "core/settings/settings_profile.h"

#include <utility>

#include "core/settings/registry_key.h"
#include "platform/user_folders.h"

namespace lumio {
namespace {

int32_t IntFrom(const RegistryTree& tree, const std::string& path, std::string_view entry,
                int32_t defaultValue) {
    const RegistryValue* value = tree.FindValue(path, entry);
    const auto number = value ? value->AsDword() : std::nullopt;
    // The DWORD is reinterpreted as signed, the reverse of DwordOf. For example, -1 is stored as
    // 0xFFFFFFFF and reads back as -1.
    return number ? static_cast<int32_t>(*number) : defaultValue;
}

std::string StringFrom(const RegistryTree& tree, const std::string& path, std::string_view entry,
                       std::string_view defaultValue) {
    const RegistryValue* value = tree.FindValue(path, entry);
    // Only a string value counts, so a DWORD stored under the same entry reads as the default.
    return value && value->type == RegistryType::String ? value->data : std::string(defaultValue);
}

RegistryValue DwordOf(int32_t value) {
    return RegistryValue::FromDword(static_cast<uint32_t>(value));
}

}  // namespace

AppProfile::AppProfile(RegistryStore store, std::string registryKey, std::string appName)
    : store_(std::move(store)),
      keyPrefix_(std::string(RegistryKey::kCurrentUser) + "\\Software\\" + registryKey + "\\" +
                 appName + "\\") {}

AppProfile AppProfile::ForThisProgram() {
    return AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software",
                      platform::ExecutableBaseName());
}

std::string AppProfile::SectionPath(std::string_view section) const {
    return keyPrefix_ + std::string(section);
}

int32_t AppProfile::GetProfileInt(std::string_view section, std::string_view entry,
                                  int32_t defaultValue) const {
    // Loads the whole store on every call; TakeSnapshot serves many reads from a single load.
    return IntFrom(store_.Load(), SectionPath(section), entry, defaultValue);
}

std::string AppProfile::GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const {
    return StringFrom(store_.Load(), SectionPath(section), entry, defaultValue);
}

bool AppProfile::WriteProfileInt(std::string_view section, std::string_view entry, int32_t value) {
    const std::string path = SectionPath(section);
    return store_.Update(
        [&](RegistryTree& tree) { return tree.SetValue(path, entry, DwordOf(value)); });
}

bool AppProfile::WriteProfileString(std::string_view section, std::string_view entry,
                                    std::string_view value) {
    const std::string path = SectionPath(section);
    return store_.Update([&](RegistryTree& tree) {
        return tree.SetValue(path, entry, RegistryValue::FromString(std::string(value)));
    });
}

AppProfile::Snapshot::Snapshot(std::string keyPrefix, RegistryTree tree)
    : keyPrefix_(std::move(keyPrefix)), tree_(std::move(tree)) {}

AppProfile::Snapshot AppProfile::TakeSnapshot() const {
    return Snapshot(keyPrefix_, store_.Load());
}

AppProfile::Batch::Batch(RegistryStore store, std::string keyPrefix)
    : store_(std::move(store)), keyPrefix_(std::move(keyPrefix)) {}

AppProfile::Batch AppProfile::BeginBatch() const {
    // The batch gets its own copy of the store object and of the prefix.
    return Batch(store_, keyPrefix_);
}

int32_t AppProfile::Snapshot::GetProfileInt(std::string_view section, std::string_view entry,
                                            int32_t defaultValue) const {
    return IntFrom(tree_, keyPrefix_ + std::string(section), entry, defaultValue);
}

std::string AppProfile::Snapshot::GetProfileString(std::string_view section, std::string_view entry,
                                                   std::string_view defaultValue) const {
    return StringFrom(tree_, keyPrefix_ + std::string(section), entry, defaultValue);
}

void AppProfile::Batch::WriteProfileInt(std::string_view section, std::string_view entry,
                                        int32_t value) {
    // Nothing touches the store until Commit; the full section path is fixed at this point.
    writes_.push_back({keyPrefix_ + std::string(section), std::string(entry), DwordOf(value)});
}

void AppProfile::Batch::WriteProfileString(std::string_view section, std::string_view entry,
                                           std::string_view value) {
    writes_.push_back({keyPrefix_ + std::string(section), std::string(entry),
                       RegistryValue::FromString(std::string(value))});
}

bool AppProfile::Batch::Commit() {
    // A value that cannot be stored does not hold back the others.
    bool all = true;
    const bool stored = store_.Update([&](RegistryTree& tree) {
        for (const Write& write : writes_) {
            // SetValue is evaluated before "&& all", so an earlier failure does not short-circuit
            // the later writes.
            all = tree.SetValue(write.path, write.name, write.value) && all;
        }
        // The lambda always reports success, so the values that could be set are stored; any
        // failure is carried out in all.
        return true;
    });
    // writes_ is not cleared, so a second Commit stores the same values again.
    return stored && all;
}

}  // namespace lumio
