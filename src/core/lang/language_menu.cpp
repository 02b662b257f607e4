/*
 * Finds the language files, picks the item to mark, and turns a menu command into the active
 * language file. Discover fills items_ and remembers the program folder. DetermineSelection and
 * Choose both index items_, so they rely on Discover having run first. Choose stores the chosen
 * path process-wide through SetLanguageFilePath.
 */
#include "core/lang/language_menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "core/lang/lang_text.h"

namespace lumio {
namespace {

constexpr std::string_view kExtension = ".ini";

bool HasIniExtension(std::string_view name) {
    // The name must be longer than ".ini", so a file called only ".ini" is skipped. "X.INI" is
    // listed, because the extension ignores case.
    return name.size() > kExtension.size() &&
           EqualsIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is listed, while folders are not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// File names of <folder>/*.ini in the order the file system returns them.
std::vector<std::string> ListIniFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    // "." and ".." fail the extension test, so they are never listed.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (HasIniExtension(name) && IsRegularFile(folder + "/" + name)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

}  // namespace

void LanguageMenu::Discover(const std::string& programFolder) {
    programFolder_ = programFolder;
    items_.clear();
    const std::string folder = LanguagesFolder(programFolder);
    for (const std::string& fileName : ListIniFiles(folder)) {
        LanguageItem item;
        item.fileName = fileName;
        // A '.' is always found because the name ends in ".ini". "a.b.ini" gives "a.b".
        item.baseName = fileName.substr(0, fileName.rfind('.'));
        item.displayName =
            LoadLangString("LANGUAGE", "LANGUAGE", item.baseName, folder + "/" + fileName);
        // count() is read before the push, so the first file gets 40001 and the third gets 40003.
        item.command = kFirstLanguageCommand + count();
        items_.push_back(std::move(item));
    }
}

void LanguageMenu::DetermineSelection(int storedIndex, const std::string& activeLanguagePath) {
    selectedIndex_ = storedIndex;
    // A stored index is kept without checking it against count().
    if (storedIndex != -1) {
        return;
    }
    const std::string current =
        LoadLangString("LANGUAGE", "LANGUAGE", kActiveLanguageFallbackName, activeLanguagePath);
    for (int i = 0; i < count(); ++i) {
        // Display names are compared, not paths, so when two files carry the same name the first
        // one listed wins.
        if (EqualsIgnoringCase(items_[i].displayName, current)) {
            selectedIndex_ = i;
            return;
        }
    }
}

bool LanguageMenu::Choose(int command) {
    const int index = command - kFirstLanguageCommand;
    // With two items, command 40003 gives index 2, which is not below count(), so it is refused.
    // 40041 is refused even with 41 items.
    if (command < kFirstLanguageCommand || command > kLastLanguageCommand || index >= count()) {
        return false;
    }
    selectedIndex_ = index;
    // The file as found: on a case-sensitive file system "X.INI" is not "X.ini".
    SetLanguageFilePath(LanguagesFolder(programFolder_) + "/" + items_[index].fileName);
    return true;
}

}  // namespace lumio
