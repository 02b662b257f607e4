#include "ui/main_window_settings.h"

#include <optional>
#include <utility>

#include "core/lang/lang_string.h"
#include "core/settings/proxy_config.h"
#include "core/settings/secret_box.h"
#include "platform/data_folder.h"
#include "platform/path_parts.h"
#include "platform/user_folders.h"

namespace lumio {
namespace {

constexpr std::string_view kQualityAndFormat = "QualityAndFormat";
constexpr std::string_view kOptionsMenu = "OptionsMenu";
constexpr std::string_view kUpdate = "Update";
constexpr std::string_view kCheckUpdate = "Corvex Check Update";
constexpr std::string_view kProxyServerSection = "Proxy Server";
constexpr std::string_view kProxyServer = "Corvex Proxy Server";
constexpr std::string_view kProxyPortSection = "Proxy Port";
constexpr std::string_view kProxyPort = "Corvex Proxy Port";
constexpr std::string_view kProxyUserSection = "Proxy User";
constexpr std::string_view kProxyUser = "Corvex Proxy User";
constexpr std::string_view kProxyPasswordSection = "Proxy Password";
constexpr std::string_view kProxyPassword = "Corvex Proxy Password";
constexpr std::string_view kCloseToTray = "Close To Tray";
constexpr std::string_view kThemeSection = "Theme";
constexpr std::string_view kTheme = "Corvex Theme";
constexpr std::string_view kSaveDirectorySection = "SaveDirectory";
constexpr std::string_view kSaveDirectory = "Corvex Save Dir";
constexpr std::string_view kLanguageSection = "Language";
constexpr std::string_view kLanguagePath = "Language Path";
constexpr std::string_view kSelectedLanguage = "Selected Language";

// A stored password that does not open as a protected text is a plain one from an older
// store: it is used as it is and goes back protected at the next save.
std::string PasswordFromStore(const std::string& stored) {
    return UnprotectSecret(stored).value_or(stored);
}

// The part of the active language file path from its last separator on ("/Deutsch.ini").
std::string LanguagePathTail(const std::string& fullPath) {
    const std::size_t start = platform::FileNameStart(fullPath);
    return start == 0 ? fullPath : fullPath.substr(start - 1);
}

}  // namespace

MainWindowSettings::MainWindowSettings()
    : MainWindowSettings(AppProfile::ForThisProgram(), platform::DataFolder()) {}

MainWindowSettings::MainWindowSettings(AppProfile profile, std::string programFolder)
    : profile_(std::move(profile)), programFolder_(std::move(programFolder)) {}

void MainWindowSettings::LoadSettings() {
    const AppProfile::Snapshot store = profile_.TakeSnapshot();
    outputFormat =
        store.GetProfileInt(kQualityAndFormat, kOutputFormat, OptionDefaults::kOutputFormat);
    playSound = store.GetProfileInt(kOptionsMenu, kPlaySound, OptionDefaults::kPlaySound);
    showPopup = store.GetProfileInt(kOptionsMenu, kDisplayPopup, OptionDefaults::kShowPopup);
    openExplorer = store.GetProfileInt(kOptionsMenu, kOpenExplorer, OptionDefaults::kOpenExplorer);
    closeToTray = store.GetProfileInt(kOptionsMenu, kCloseToTray, OptionDefaults::kCloseToTray);
    autoCheckUpdate = store.GetProfileInt(kUpdate, kCheckUpdate, OptionDefaults::kAutoCheckUpdate);
    useProxy = store.GetProfileInt(kProxySettings, kProxySettings, OptionDefaults::kUseProxy);
    proxyLogin =
        store.GetProfileInt(kLoginToProxyServer, kLoginToProxyServer, OptionDefaults::kProxyLogin);
    proxyServer = store.GetProfileString(kProxyServerSection, kProxyServer, "");
    proxyPort = store.GetProfileInt(kProxyPortSection, kProxyPort, OptionDefaults::kProxyPort);
    proxyUser = store.GetProfileString(kProxyUserSection, kProxyUser, "");
    proxyPassword =
        PasswordFromStore(store.GetProfileString(kProxyPasswordSection, kProxyPassword, ""));
    ApplyProxyConfig();
    theme = store.GetProfileInt(kThemeSection, kTheme, OptionDefaults::kTheme);
    saveDirectory = store.GetProfileString(kSaveDirectorySection, kSaveDirectory,
                                           platform::DefaultSaveFolder());
    SetLanguageFilePath(LanguagesFolder(programFolder_) +
                        store.GetProfileString(kLanguageSection, kLanguagePath, ""));
    selectedLanguage =
        store.GetProfileInt(kLanguageSection, kSelectedLanguage, OptionDefaults::kSelectedLanguage);
    downloadsAtOnce =
        store.GetProfileInt(kDownloadsSection, kDownloadsAtOnce, OptionDefaults::kDownloadsAtOnce);
    resumeAtStart =
        store.GetProfileInt(kDownloadsSection, kResumeAtStart, OptionDefaults::kResumeAtStart);
    rateLimit = store.GetProfileInt(kDownloadsSection, kRateLimit, OptionDefaults::kRateLimit);
    chooseStream =
        store.GetProfileInt(kDownloadsSection, kChooseStream, OptionDefaults::kChooseStream);
    showTaskList =
        store.GetProfileInt(kDownloadsSection, kShowTaskList, OptionDefaults::kShowTaskList);
}

bool MainWindowSettings::SaveSettings() const {
    AppProfile::Batch batch = profile_.BeginBatch();
    batch.WriteProfileInt(kQualityAndFormat, kOutputFormat, outputFormat);
    batch.WriteProfileInt(kOptionsMenu, kPlaySound, playSound);
    batch.WriteProfileInt(kOptionsMenu, kDisplayPopup, showPopup);
    batch.WriteProfileInt(kOptionsMenu, kOpenExplorer, openExplorer);
    batch.WriteProfileInt(kOptionsMenu, kCloseToTray, closeToTray);
    batch.WriteProfileInt(kUpdate, kCheckUpdate, autoCheckUpdate);
    batch.WriteProfileInt(kProxySettings, kProxySettings, useProxy);
    batch.WriteProfileInt(kLoginToProxyServer, kLoginToProxyServer, proxyLogin);
    batch.WriteProfileString(kProxyServerSection, kProxyServer, proxyServer);
    batch.WriteProfileInt(kProxyPortSection, kProxyPort, proxyPort);
    batch.WriteProfileString(kProxyUserSection, kProxyUser, proxyUser);
    if (const auto stored = StoredPassword()) {
        batch.WriteProfileString(kProxyPasswordSection, kProxyPassword, *stored);
    }
    batch.WriteProfileString(kSaveDirectorySection, kSaveDirectory, saveDirectory);
    batch.WriteProfileInt(kThemeSection, kTheme, theme);
    batch.WriteProfileInt(kLanguageSection, kSelectedLanguage, selectedLanguage);
    batch.WriteProfileInt(kDownloadsSection, kDownloadsAtOnce, downloadsAtOnce);
    batch.WriteProfileInt(kDownloadsSection, kResumeAtStart, resumeAtStart);
    batch.WriteProfileInt(kDownloadsSection, kRateLimit, rateLimit);
    batch.WriteProfileInt(kDownloadsSection, kChooseStream, chooseStream);
    batch.WriteProfileInt(kDownloadsSection, kShowTaskList, showTaskList);
    batch.WriteProfileString(kLanguageSection, kLanguagePath,
                             LanguagePathTail(GetLanguageFilePath()));
    return batch.Commit();
}

std::optional<std::string> MainWindowSettings::StoredPassword() const {
    if (proxyPassword.empty()) {
        return std::string();
    }
    // The stored text of an unchanged password stays as it is: no needless rewrite.
    const std::string current =
        profile_.GetProfileString(kProxyPasswordSection, kProxyPassword, "");
    if (UnprotectSecret(current) == proxyPassword) {
        return current;
    }
    // Never stored in clear: when it cannot be protected the stored value stays as it was.
    return ProtectSecret(proxyPassword);
}

ProxyConfig MainWindowSettings::Proxy() const {
    ProxyConfig config;
    config.useProxy = useProxy;
    config.server = proxyServer;
    config.port = proxyPort;
    config.useLogin = proxyLogin;
    config.user = proxyUser;
    config.password = proxyPassword;
    return config;
}

void MainWindowSettings::ApplyProxyConfig() const {
    SetProxyConfig(Proxy());
}

}  // namespace lumio
