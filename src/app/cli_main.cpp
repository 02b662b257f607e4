// lumio-cli: the console face of the main window. It does what START does in the window, with
// the stored settings and the command line's overrides, and prints the result.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/console_options.h"
#include "app/console_view.h"
#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "core/settings/proxy_config.h"
#include "core/settings/settings_profile.h"
#include "platform/data_folder.h"
#include "ui/application.h"

namespace lumio {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Signals arrive on a thread of their own (they are blocked everywhere else) and act as STOP.
class SignalWatcher {
public:
    SignalWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1);  // our own wake-up at exit
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    ~SignalWatcher() {
        if (thread_.joinable()) {
            pthread_kill(thread_.native_handle(), SIGUSR1);
            thread_.join();
        }
    }

    template <typename OnSignal>
    void Start(OnSignal onSignal) {
        thread_ = std::thread([this, onSignal] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set_, &signal) != 0 || signal == SIGUSR1) {
                    return;
                }
                received_ = signal;
                onSignal();
            }
        });
    }
    int Received() const { return received_.load(); }

private:
    sigset_t set_{};
    std::atomic<int> received_{0};
    std::thread thread_;
};

void ApplyOverrides(const ConsoleOptions& options, CLumioDownloaderDlg& window) {
    MainWindowSettings& settings = window.Settings();
    if (options.saveDirectory) {
        settings.saveDirectory = *options.saveDirectory;
    }
    if (options.outputFormat) {
        settings.outputFormat = *options.outputFormat;
    }
    if (options.proxy) {
        settings.useProxy = 1;
        SplitHostPort(*options.proxy, settings.proxyServer, settings.proxyPort);
    }
    if (options.proxyUser) {
        settings.proxyLogin = 1;
        settings.proxyUser = *options.proxyUser;
        const char* fromEnvironment = std::getenv("LUMIO_PROXY_PASSWORD");
        settings.proxyPassword = options.proxyPassword ? *options.proxyPassword
                                 : fromEnvironment     ? fromEnvironment
                                                       : "";
    }
    settings.ApplyProxyConfig();
}

// A copy of file in the temporary folder, handed to the window as a finished download would
// be, so that the user's own file is never moved or wiped.
bool ConvertLocalFile(const std::string& file, CLumioDownloaderDlg& window, std::string& error) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        error = "cannot read " + file;
        return false;
    }
    std::string directory, name, copy, twin;
    SplitPath(file, directory, name);
    CreateDirectoryTree(window.TempDownloadFolder());
    MakeUniqueNamePair(JoinPath(window.TempDownloadFolder(), name), copy, twin);
    if (!std::filesystem::copy_file(file, copy, failure)) {
        error = "cannot copy " + file + ": " + failure.message();
        return false;
    }
    if (!window.ValidateSaveDirectory(window.SaveDirectory())) {
        std::filesystem::remove(copy, failure);
        return false;
    }
    window.SetIdle(false);
    window.SetInputsEnabled(false);
    window.OnDownloadFinished(copy, file);
    return true;
}

// A failed conversion may name what the media libraries stumbled on, in one line of their own
// words, before the window's failure text (which stays the last line).
void PrintLibraryError(const CConvertService& convert) {
    const std::string text = convert.LastLibraryError();
    if (!text.empty()) {
        std::fprintf(stderr, "The media libraries report: %s\n", text.c_str());
    }
}

int Run(int argc, char** argv) {
    std::string usageError;
    const auto options = ParseConsoleOptions(argc, argv, usageError);
    if (!options) {
        std::fprintf(stderr, "lumio-cli: %s\n%s", usageError.c_str(), kConsoleUsage);
        return kExitUsage;
    }
    if (options->action == ConsoleOptions::Action::kHelp) {
        std::fputs(kConsoleUsage, stdout);
        return 0;
    }
    if (options->action == ConsoleOptions::Action::kVersion) {
        std::puts(kVersionNumber);
        return 0;
    }

    SignalWatcher signals;  // before any other thread exists, so they all inherit the mask
    ConsoleView view(!options->quiet && isatty(STDERR_FILENO));
    // The console is a face of the window: it reads the window program's options.
    LumioApplication app(view, MainWindowSettings(AppProfile(RegistryStore::ForCurrentUser(),
                                                             "Lumio Software", "lumio"),
                                                  platform::DataFolder()));
    app.Startup();
    CLumioDownloaderDlg& window = app.Window();
    ApplyOverrides(*options, window);

    signals.Start([&] {
        view.Post([&] {
            if (window.IsIdle()) {
                view.SetOutcome(ConsoleView::Outcome::kStopped);
                view.Finish();
            } else {
                window.Stop();
            }
        });
    });

    bool started = false;
    std::string error;
    if (options->action == ConsoleOptions::Action::kConvert) {
        started = ConvertLocalFile(options->convertFile, window, error);
    } else {
        window.SetUrl(options->url);
        started = window.Start();
    }
    if (started) {
        view.RunUntilFinished();
    } else if (error.empty()) {
        error = !view.LastError().empty() ? view.LastError() : view.LastStatus();
    }

    app.Shutdown([&] { view.Finish(); });
    view.RunUntilFinished();
    view.StopPumping();

    // A signal that came while the result was put in place did not stop that: the file is
    // whole under its name and is reported as any other.
    const std::string finished = window.FinishedFilePath();
    if (started && (view.outcome() == ConsoleView::Outcome::kSucceeded || !finished.empty())) {
        std::printf("%s\n", finished.c_str());
        return 0;
    }
    if (signals.Received() != 0) {
        return 128 + signals.Received();
    }
    if (error.empty()) {
        error = view.LastStatus();
    }
    PrintLibraryError(app.ConvertService());
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitFailure;
}

}  // namespace
}  // namespace lumio

int main(int argc, char** argv) {
    return lumio::Run(argc, argv);
}
