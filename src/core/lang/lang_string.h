#pragma once

#include <string>
#include <string_view>

namespace lumio {

// Every text the user sees, looked up at the moment it is shown: the value of key in section
// of the language file at filePath, or defaultText when the file, the section or the key is
// missing; at most 259 characters. Keys are passed exactly as the caller spells them (two
// keys end with a blank: "IDS_URL_MAIN " and "IDS_BTBROWSE_MAIN ").
std::string LoadLangString(std::string_view section, std::string_view key,
                           std::string_view defaultText, const std::string& filePath);

// "<program folder>/Languages/<baseName>.ini", the program folder being the data folder.
std::string LanguageFilePath(std::string_view baseName);
std::string LanguageFilePath(std::string_view baseName, const std::string& programFolder);

// "<program folder>/Languages": the folder the language files are discovered in.
std::string LanguagesFolder(const std::string& programFolder);

// The full path of the active language file, one for the whole process (services read it from
// their own threads). Empty until the settings are loaded; a path naming no file gives the
// built-in texts.
std::string GetLanguageFilePath();
void SetLanguageFilePath(std::string path);

}  // namespace lumio
