/*
 * Binds a store to a full key path under HKEY_CURRENT_USER and turns each operation into a
 * whole-store read or a locked update. Open and Create build and check the path with FullPath.
 * Query loads and searches the tree on every call, while Set and Delete go through
 * RegistryStore::Update, which writes the file only when the edit returns true.
 */
#include "core/settings/registry_key.h"

#include <utility>

namespace lumio {
namespace {

// An empty subKey leaves a trailing backslash and fails validation.
std::optional<std::string> FullPath(std::string_view subKey) {
    return RegistryTree::NormalizeKeyPath(std::string(RegistryKey::kCurrentUser) + "\\" +
                                          std::string(subKey));
}

}  // namespace

RegistryKey::RegistryKey(RegistryStore store, std::string path)
    : store_(std::move(store)), path_(std::move(path)) {}

std::optional<RegistryKey> RegistryKey::Open(const RegistryStore& store, std::string_view subKey) {
    auto path = FullPath(subKey);
    if (!path || !store.Load().HasKey(*path)) {
        return std::nullopt;
    }
    return RegistryKey(store, std::move(*path));
}

std::optional<RegistryKey> RegistryKey::Create(const RegistryStore& store,
                                               std::string_view subKey) {
    auto path = FullPath(subKey);
    if (!path) {
        return std::nullopt;
    }
    // Update is not const, so the edit goes through a copy of the store; the returned key holds
    // its own copy as well.
    RegistryStore writable = store;
    const bool created = writable.Update([&](RegistryTree& tree) { return tree.CreateKey(*path); });
    if (!created) {
        return std::nullopt;
    }
    return RegistryKey(store, std::move(*path));
}

std::optional<RegistryValue> RegistryKey::Query(std::string_view name) const {
    const RegistryTree tree = store_.Load();
    const RegistryValue* value = tree.FindValue(path_, name);
    return value ? std::optional(*value) : std::nullopt;
}

bool RegistryKey::Set(std::string_view name, const RegistryValue& value) {
    return store_.Update([&](RegistryTree& tree) { return tree.SetValue(path_, name, value); });
}

bool RegistryKey::Delete(std::string_view name) {
    return store_.Update([&](RegistryTree& tree) { return tree.DeleteValue(path_, name); });
}

}  // namespace lumio
