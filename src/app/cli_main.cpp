// lumio-cli: the console face of the main window. It does what START does in the window, with
// the stored settings and the command line's overrides, and prints the result.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/address_list.h"
#include "app/console_batch.h"
#include "app/console_options.h"
#include "app/console_outcome.h"
#include "app/console_view.h"
#include "app/task_listing.h"
#include "core/files/output_format.h"
#include "core/lang/lang_catalogue.h"
#include "core/settings/proxy_config.h"
#include "core/settings/settings_profile.h"
#include "net/http_address.h"
#include "net/tls_warm_up.h"
#include "peek/site_address.h"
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
        // Relative to where the command runs: the printed path is whole, as any other.
        std::error_code ignored;
        const std::filesystem::path absolute =
            std::filesystem::absolute(*options.saveDirectory, ignored);
        settings.saveDirectory =
            absolute.empty() ? *options.saveDirectory : absolute.lexically_normal().string();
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
        // The options took the password from the command line or LUMIO_PROXY_PASSWORD.
        settings.proxyPassword = options.proxyPassword.value_or("");
    }
    settings.ApplyProxyConfig();
}

// A failed conversion may name what the media libraries stumbled on, in one line of their own
// words, before the failure text (which stays the last line).
void PrintLibraryError(const FailedFact& failure) {
    if (failure.reason == FailureReason::kConvertFailed && !failure.detail.empty()) {
        std::fprintf(stderr, "The media libraries report: %s\n", failure.detail.c_str());
    }
}

// The last word of a run a signal ended, so that a Ctrl-C never looks like a crash.
void PrintStopped(const ConsoleOptions& options) {
    std::fputs(options.keep ? "Paused.\n" : "Stopped.\n", stderr);
}

// --list-streams: one line a stream, tab-separated: tag, container, resolution, bytes (when
// the page tells); the designed pick first.
void PrintStreams(const std::vector<StreamSummary>& streams) {
    for (const StreamSummary& stream : streams) {
        std::printf("%d\t%s\t%s", stream.formatTag, stream.container.c_str(),
                    stream.resolution.c_str());
        if (stream.size >= 0) {
            std::printf("\t%lld", static_cast<long long>(stream.size));
        }
        std::printf("\n");
    }
}

// The addresses of the command line, then those of the input file.
bool CollectAddresses(const ConsoleOptions& options, std::vector<std::string>& addresses,
                      std::string& error) {
    addresses = options.urls;
    return !options.inputFile || ReadAddressList(*options.inputFile, addresses, error);
}

// Several addresses, or the store's unfinished tasks: each a task of its own, as many at once
// as the jobs allow.
void RunBatch(const ConsoleOptions& options, const std::vector<std::string>& addresses,
              LumioApplication& app, ConsoleView& view, ConsoleBatch& batch) {
    CLumioDownloaderDlg& window = app.Window();
    if (!window.ValidateSaveDirectory(window.SaveDirectory())) {
        batch.Refuse(window.SaveDirectory(), view.LastError());
        return;
    }
    if (options.resume) {
        for (const TaskId id :
             app.Engine().RestoreUnfinished(window.DownloadRequestFor(""), true)) {
            const auto stored = app.Store().Find(id);
            batch.Add(id, stored ? stored->address : std::to_string(id));
        }
    }
    const std::string refused = LangText("MAINDLGSTATUS", "IDS_URLINVALIDWARNING");
    for (const std::string& address : addresses) {
        std::string checked = address;  // the check rewrites a site's other forms
        if (!IsSupportedAddress(checked)) {
            batch.Refuse(address, refused);
            continue;
        }
        batch.Add(app.Engine().Submit(window.DownloadRequestFor(checked)), address);
    }
}

// What the user should hear about the task store, once; returns it.
std::string PrintStoreNotice(LumioApplication& app, const std::string& told = {}) {
    const std::string notice = app.Store().Notice();
    if (!notice.empty() && notice != told) {
        std::fprintf(stderr, "lumio-cli: %s\n", notice.c_str());
    }
    return notice;
}

// True when the run will open secure connections: an https address, or stored tasks taken up
// again, whose addresses are read later.
bool WillSpeakTls(const ConsoleOptions& options, const std::vector<std::string>& addresses) {
    return options.action == ConsoleOptions::Action::kDownload &&
           (options.resume ||
            std::any_of(addresses.begin(), addresses.end(), [](const std::string& address) {
                return AddressScheme(address) == "https";
            }));
}

int ListTasks() {
    const TaskStore store(TaskStore::DefaultFolder());
    if (const std::string notice = store.Notice(); !notice.empty()) {
        std::fprintf(stderr, "lumio-cli: %s\n", notice.c_str());
    }
    std::fputs(TaskListing(store.List()).c_str(), stdout);
    return store.Available() ? 0 : kExitFailure;
}

int Run(int argc, char** argv) {
    std::string usageError;
    const auto options = ParseConsoleOptions(argc, argv, usageError);
    std::vector<std::string> addresses;
    if (!options || !CollectAddresses(*options, addresses, usageError)) {
        std::fprintf(stderr, "lumio-cli: %s\n%s", usageError.c_str(), kConsoleUsage);
        return kExitUsage;
    }
    if (options->action == ConsoleOptions::Action::kList) {
        return ListTasks();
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
    // OpenSSL's first context is made while the store and the settings are read.
    std::optional<TlsWarmUp> tlsWarmUp;
    if (WillSpeakTls(*options, addresses)) {
        tlsWarmUp.emplace();
    }
    ConsoleView view(!options->quiet && isatty(STDERR_FILENO));
    // The console is a face of the window: it reads the window program's options.
    LumioApplication app(view, MainWindowSettings(AppProfile(RegistryStore::ForCurrentUser(),
                                                             "Lumio Software", "lumio"),
                                                  platform::DataFolder()));
    ConsoleOutcome outcome(options->quiet ? nullptr : stderr);
    app.Engine().Subscribe(outcome,
                           [&view](std::function<void()> work) { view.Post(std::move(work)); });
    const bool several = options->action == ConsoleOptions::Action::kDownload &&
                         (addresses.size() != 1 || options->resume);
    ConsoleBatch batch(view, !options->quiet && isatty(STDERR_FILENO));
    if (several) {
        app.Engine().Subscribe(batch,
                               [&view](std::function<void()> work) { view.Post(std::move(work)); });
    }
    app.Startup();
    const std::string storeNotice = PrintStoreNotice(app);
    CLumioDownloaderDlg& window = app.Window();
    ApplyOverrides(*options, window);
    window.ChooseStreamByTag(options->streamTag);
    if (options->action == ConsoleOptions::Action::kConvert && !options->outputFormat &&
        KeepsDownloadUnconverted(window.Settings().outputFormat)) {
        // Quietly copying the file would look like a conversion that did nothing.
        std::fprintf(stderr,
                     "lumio-cli: --convert needs a format to convert to: the stored output format "
                     "keeps files as they are; pick one with -f (4-12 or a name)\n%s",
                     kConsoleUsage);
        return kExitUsage;
    }
    if (options->jobs) {
        app.Engine().SetDownloadsAtOnce(*options->jobs);
    }
    app.Engine().SetRateLimit(
        options->limitRate.value_or(uint64_t(std::max(window.Settings().rateLimit, 0))));

    signals.Start([&] {
        view.Post([&] {
            if (options->keep) {
                app.Engine().PauseAll();  // the partial files stay for the next run
            } else if (several) {
                app.Engine().StopAll();
            } else if (window.IsIdle()) {
                view.SetOutcome(ConsoleView::Outcome::kStopped);
                view.Finish();
            } else {
                window.Stop();
            }
        });
    });

    bool started = false;
    if (several) {
        RunBatch(*options, addresses, app, view, batch);
        batch.FinishWhenDone();
        view.RunUntilFinished();
    } else if (options->action == ConsoleOptions::Action::kConvert) {
        started = window.StartConversion(options->convertFile);
    } else {
        window.ListStreamsOnly(options->listStreams);
        window.SetUrl(addresses.front());
        started = window.Start();
    }
    std::string error;
    if (started) {
        view.RunUntilFinished();
    } else if (!several) {
        // A check before the start refused the request, in a message box or the status line.
        error = !view.LastError().empty() ? view.LastError() : view.LastStatus();
    }

    app.Shutdown([&] { view.Finish(); });
    view.RunUntilFinished();
    view.StopPumping();
    PrintStoreNotice(app, storeNotice);

    if (several) {
        if (signals.Received() != 0) {
            PrintStopped(*options);
            return 128 + signals.Received();
        }
        return batch.ExitCode();
    }

    // A signal that came while the result was put in place did not stop that: the file is
    // whole under its name and is reported as any other.
    const std::string finished = outcome.FinishedPath();
    if (started && !finished.empty()) {
        std::printf("%s\n", finished.c_str());
        return 0;
    }
    if (signals.Received() != 0) {
        PrintStopped(*options);
        return 128 + signals.Received();
    }
    if (const auto failure = outcome.Failure();
        started && failure && failure->reason == FailureReason::kStreamsListed) {
        PrintStreams(outcome.Streams());
        return 0;
    }
    if (const auto failure = outcome.Failure()) {
        PrintLibraryError(*failure);
        error = CLumioDownloaderDlg::FailureStatusText(*failure);
    }
    if (error.empty()) {
        error = view.LastStatus();
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitFailure;
}

}  // namespace
}  // namespace lumio

int main(int argc, char** argv) {
    return lumio::Run(argc, argv);
}
