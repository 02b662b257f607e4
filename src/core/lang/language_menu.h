#pragma once

#include <string>
#include <vector>

namespace lumio {

// Commands of the Language submenu: the file at position i has command 40001 + i; only the
// first forty are handled, files beyond them are listed but do nothing when chosen.
inline constexpr int kFirstLanguageCommand = 40001;
inline constexpr int kLastLanguageCommand = 40040;

struct LanguageItem {
    std::string fileName;     // e.g. "Deutsch.ini"
    std::string baseName;     // file name up to its last '.', e.g. "Deutsch"
    std::string displayName;  // the file's [LANGUAGE] LANGUAGE value, else the base name
    int command = 0;
};

// The language list and its menu, toolkit-free: the window builds its submenu from items()
// and marks selectedIndex().
class LanguageMenu {
public:
    // Lists the *.ini files of <programFolder>/Languages in the order the file system returns
    // them, once per start. A missing or empty folder gives an empty list.
    void Discover(const std::string& programFolder);

    // With storedIndex -1, selects the first item (in menu order) whose display name equals,
    // without regard to case, the display name of the active language file ("English" when it
    // names none); no match leaves -1. Any other stored index is kept as it is.
    void DetermineSelection(int storedIndex, const std::string& activeLanguagePath);

    // Handles a menu command: for a listed file within the handled range, selects it and makes
    // its file the process-wide active language file, then returns true (the window applies
    // its texts again). Any other command changes nothing and returns false.
    bool Choose(int command);

    const std::vector<LanguageItem>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    int selectedIndex() const { return selectedIndex_; }

private:
    std::string programFolder_;
    std::vector<LanguageItem> items_;
    int selectedIndex_ = -1;
};

}  // namespace lumio
