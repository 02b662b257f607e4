#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/proxy_config.h"
#include "core/settings/settings_profile.h"

namespace lumio {

// Every option's value until the user picks one: what a store without it reads, what a new
// settings object holds and what Preferences' "Reset to defaults" puts back. Texts (proxy
// server, user, password) start empty.
struct OptionDefaults {
    static constexpr int32_t kPlaySound = 1;
    static constexpr int32_t kShowPopup = 1;
    static constexpr int32_t kOpenExplorer = 0;
    static constexpr int32_t kAutoCheckUpdate = 1;
    static constexpr int32_t kUseProxy = 0;
    static constexpr int32_t kProxyLogin = 0;
    static constexpr int32_t kProxyPort = 8080;
    static constexpr int32_t kTheme = 0;
    static constexpr int32_t kOutputFormat = 0;
    static constexpr int32_t kSelectedLanguage = -1;  // none: the language file decides
    static constexpr int32_t kDownloadsAtOnce = 1;
    static constexpr int32_t kResumeAtStart = 1;
    static constexpr int32_t kRateLimit = 0;     // bytes per second; 0: none
    static constexpr int32_t kChooseStream = 0;  // the output format picks the stream
    static constexpr int32_t kCloseToTray = 0;
    static constexpr int32_t kShowTaskList = 0;
};

// The main window's options: held by the window logic, loaded once when the window
// initialises and written back as one block when an option is toggled and at close. The
// window pulls the save directory (and anything else the user edited) out of its controls into
// these fields before SaveSettings, and pushes them into its controls after LoadSettings.
class MainWindowSettings {
public:
    // Section and value names of the profile. The value name of the Explorer option ends with
    // one blank; stored settings depend on that spelling.
    static constexpr std::string_view kOutputFormat = "Output Format";
    static constexpr std::string_view kPlaySound = "Play a sound";
    static constexpr std::string_view kDisplayPopup = "Display pop up notification in Sys tray";
    static constexpr std::string_view kOpenExplorer = "Open Explorer ";
    static constexpr std::string_view kProxySettings = "Proxy Settings";
    static constexpr std::string_view kLoginToProxyServer = "Login to Proxy Server";
    static constexpr std::string_view kDownloadsSection = "Downloads";
    static constexpr std::string_view kDownloadsAtOnce = "Downloads at once";
    static constexpr std::string_view kResumeAtStart = "Resume unfinished downloads at start";
    static constexpr std::string_view kRateLimit = "Rate limit";
    static constexpr std::string_view kChooseStream = "Choose the stream after analysis";
    static constexpr std::string_view kShowTaskList = "Show downloads list";

    // This program's profile and its data folder (where Languages/ lives).
    MainWindowSettings();
    MainWindowSettings(AppProfile profile, std::string programFolder);

    // Reads every option (defaults for what is missing), fills the process-wide proxy record
    // and sets the process-wide language file path from the stored "Language Path" tail.
    void LoadSettings();
    // Writes every option in one atomic change of the store; false when it could not be
    // stored (the previous settings then stay intact). The proxy password is stored
    // protected.
    bool SaveSettings() const;
    // Copies the six proxy options into the process-wide proxy record.
    // The proxy the options describe.
    ProxyConfig Proxy() const;
    void ApplyProxyConfig() const;

    // The stored values replace these at LoadSettings.
    int32_t playSound = OptionDefaults::kPlaySound;
    int32_t showPopup = OptionDefaults::kShowPopup;
    int32_t openExplorer = OptionDefaults::kOpenExplorer;
    int32_t autoCheckUpdate = OptionDefaults::kAutoCheckUpdate;
    int32_t useProxy = OptionDefaults::kUseProxy;
    int32_t proxyLogin = OptionDefaults::kProxyLogin;
    std::string proxyServer;
    int32_t proxyPort = OptionDefaults::kProxyPort;
    std::string proxyUser;
    std::string proxyPassword;  // clear text in memory only, never traced or shown
    int32_t theme = OptionDefaults::kTheme;
    std::string saveDirectory;
    int32_t outputFormat = OptionDefaults::kOutputFormat;
    int32_t selectedLanguage = OptionDefaults::kSelectedLanguage;
    int32_t downloadsAtOnce = OptionDefaults::kDownloadsAtOnce;  // 1-5
    int32_t resumeAtStart = OptionDefaults::kResumeAtStart;
    int32_t rateLimit = OptionDefaults::kRateLimit;
    int32_t chooseStream = OptionDefaults::kChooseStream;  // 1: the user picks after analysis
    int32_t closeToTray = OptionDefaults::kCloseToTray;    // closing hides the window to the tray
    // The list of downloads stays shown with a single task too.
    int32_t showTaskList = OptionDefaults::kShowTaskList;

private:
    // What to store for the proxy password; nothing when it cannot be stored protected.
    std::optional<std::string> StoredPassword() const;

    AppProfile profile_;
    std::string programFolder_;
};

}  // namespace lumio
