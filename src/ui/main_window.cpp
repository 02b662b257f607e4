/*
 * Holds the main window's logic apart from any toolkit. It turns the user's commands into task
 * requests for the engine, and it turns the engine's facts about the followed task into pane,
 * status, progress and button updates on a MainWindowView. AttachEngine subscribes with a poster
 * that sends each engine callback through view_.Post. Only the task in currentTask_ is followed,
 * and idle_, stopping_, converting_, finishPending_ and shuttingDown_ track where it stands, so
 * that late facts and queued work do not undo a stop or a close.
 */
#include "ui/main_window.h"

#include <cinttypes>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "convert/output_profiles.h"
#include "core/files/file_naming.h"
#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "core/lang/lang_text.h"
#include "engine/task_engine.h"
#include "peek/site_address.h"
#include "platform/user_folders.h"
#include "ui/save_directory.h"

namespace lumio {
namespace {

// Hours are not wrapped at 24: 90061 seconds gives "25:01:01".
std::string ElapsedText(uint64_t seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}

std::string DownloadTimeNA() {
    return LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " N/A";
}
std::string ConvertTimeNA() {
    return LangText("MAINDLGPANE", "IDS_CONVERTTIME") + " N/A";
}

struct QualityRow {
    const char* statusKey;
    const char* label;
    const char* nameKey;
};

// Indexed by VideoInfo::qualityRow from 0 to 4. The 360P and 480P rows share their status and name
// keys.
constexpr QualityRow kQualityRows[] = {
    {"IDS_NORMALQUALITYAVAILABLE", "[240P]", "IDS_NORMALQUALITY"},
    {"IDS_HIGHQUALITYAVAILABLE", "[360P]", "IDS_HIGHQUALITY"},
    {"IDS_HIGHQUALITYAVAILABLE", "[480P]", "IDS_HIGHQUALITY"},
    {"IDS_HDQUALITYAVAILABLE", "[720P]", "IDS_HDQUALITY"},
    {"IDS_BESTQUALITYAVAILABLE", "[1080P]", "IDS_BESTQUALITY"},
};

constexpr std::size_t kShownNameCharacters = 38;

}  // namespace

CLumioDownloaderDlg::CLumioDownloaderDlg(MainWindowView& view, MainWindowSettings settings)
    : view_(view), settings_(std::move(settings)) {}

CLumioDownloaderDlg::~CLumioDownloaderDlg() = default;

void CLumioDownloaderDlg::AttachEngine(TaskEngine& engine) {
    engine_ = &engine;
    // The poster passed with the subscription hands each engine callback to view_.Post, so the
    // handlers run from the view's queue rather than from the engine's thread.
    engine.Subscribe(*this, [this](std::function<void()> work) { view_.Post(std::move(work)); });
}

void CLumioDownloaderDlg::Initialize() {
    settings_.LoadSettings();
    // A format outside the list falls back to entry 0.
    if (!IsOutputFormat(settings_.outputFormat)) {
        settings_.outputFormat = 0;  // a hand-edited store names no entry of the list
    }
    tempFolder_ = platform::TempDownloadFolder();
    view_.ShowPane(kVersionPane, LangText("MAINDLGPANE", "IDS_VERSION") + " " + kVersionNumber);
    ResetPanes();
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_STANDINGBY"));
    view_.ShowTitleLine("[N/A]");
    view_.ShowQualityLabel(QualityLabelText());
    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    view_.EnableOpenButton(false);
}

// ---------------------------------------------------------------------------------------------
// Commands

void CLumioDownloaderDlg::OnStartStop() {
    // idle_ decides what the button does: Start when no task is followed, Stop otherwise.
    if (idle_.load()) {
        Start();
    } else {
        Stop();
    }
}

bool CLumioDownloaderDlg::Start() {
    // The placeholder, empty-folder and unsupported-address refusals re-enable the inputs. A
    // failed folder check leaves them as they were and shows ValidateSaveDirectory's own error.
    if (url_ == LangText("MESSAGE", "IDS_DEFAULTURL")) {
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_URLINVALIDWARNING"));
        SetInputsEnabled(true);
        return false;
    }
    if (settings_.saveDirectory.empty()) {
        SetInputsEnabled(true);
        view_.ShowError(LangText("MESSAGE", "IDS_ENTERORSELECTDIR"), kProductName);
        return false;
    }
    if (!ValidateSaveDirectory(settings_.saveDirectory)) {
        return false;
    }
    SetInputsEnabled(false);
    view_.EnableOpenButton(false);
    if (!IsSupportedAddress(url_)) {
        view_.ShowError(LangText("MAINDLGSTATUS", "IDS_URLINVALIDWARNING"), kProductName);
        SetInputsEnabled(true);
        return false;
    }
    view_.ShowProgress(0, kDownloadingColors);
    ResetPanes();
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_RETRIEVINGDOWNLOADLINK"));
    view_.ShowTitleLine("[N/A]");
    TaskRequest request = NewRequest(TaskKind::kDownload);
    // With listStreamsOnly_ the task only lists streams. With the choose-stream option on and no
    // stream picked yet, the full request is kept in pickRequest_ and a list-only task runs first,
    // so SubmitPickedStream can later send the kept request with the chosen tag.
    if (listStreamsOnly_) {
        request.streamsOnly = true;
    } else if (settings_.chooseStream != 0 && streamTag_ == 0) {
        pickRequest_ = request;
        request.streamsOnly = true;
    }
    // Cleared so that streams from an earlier task are never offered for this one.
    offeredStreams_.clear();
    Submit(request);
    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"));
    return true;
}

// Queues a task without following it: currentTask_, idle_ and the panes are left alone, and every
// refusal returns 0.
TaskId CLumioDownloaderDlg::AddToQueue() {
    if (url_ == LangText("MESSAGE", "IDS_DEFAULTURL") || !IsSupportedAddress(url_)) {
        view_.ShowError(LangText("MAINDLGSTATUS", "IDS_URLINVALIDWARNING"), kProductName);
        return 0;
    }
    if (settings_.saveDirectory.empty()) {
        view_.ShowError(LangText("MESSAGE", "IDS_ENTERORSELECTDIR"), kProductName);
        return 0;
    }
    if (!ValidateSaveDirectory(settings_.saveDirectory) || engine_ == nullptr) {
        return 0;
    }
    return engine_->Submit(DownloadRequestFor(url_));
}

bool CLumioDownloaderDlg::StartConversion(const std::string& file) {
    if (!ValidateSaveDirectory(settings_.saveDirectory)) {
        return false;
    }
    // The inputs stay disabled until a fact about this task returns the window to idle.
    SetInputsEnabled(false);
    TaskRequest request = NewRequest(TaskKind::kConvertFile);
    request.sourceFile = file;
    Submit(request);
    return true;
}

TaskRequest CLumioDownloaderDlg::NewRequest(TaskKind kind) const {
    TaskRequest request;
    request.kind = kind;
    request.address = url_;
    request.outputFormat = settings_.outputFormat;
    request.saveDirectory = settings_.saveDirectory;
    request.partialFolder = tempFolder_;
    request.proxy = settings_.Proxy();
    request.streamTag = streamTag_;
    return request;
}

TaskRequest CLumioDownloaderDlg::DownloadRequestFor(const std::string& address) const {
    TaskRequest request = NewRequest(TaskKind::kDownload);
    request.address = address;
    return request;
}

void CLumioDownloaderDlg::Submit(const TaskRequest& request) {
    // The format and folder are kept for the facts, since settings may change while the task runs:
    // OnAnalysed tests taskFormat_ and ShowSuccess opens taskSaveDirectory_.
    taskFormat_ = request.outputFormat;
    taskSaveDirectory_ = request.saveDirectory;
    idle_ = false;
    if (engine_ != nullptr) {
        // Without an engine, currentTask_ keeps its old value while idle_ is still set to false.
        currentTask_ = engine_->Submit(request);
    }
}

void CLumioDownloaderDlg::Stop() {
    if (finishPending_) {
        return;  // the task has ended: nothing is left to stop, its end shows in a moment
    }
    view_.SetBusyCursor(true);
    view_.EnableButton(false);
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_PREPARESTOP"));
    // stopping_ makes OnAnalysed ignore an analysis that arrives before the stop is acknowledged.
    // FinishStop clears it.
    stopping_ = true;
    if (engine_ != nullptr) {
        engine_->Stop(currentTask_);
    } else {
        // With no engine there is no StoppedFact to wait for, so the stop is finished through the
        // view's queue instead.
        view_.Post([this] { FinishStop(); });
    }
}

void CLumioDownloaderDlg::FinishStop() {
    stopping_ = false;
    converting_ = false;
    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    idle_ = true;
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_STOP"));
    view_.EnableButton(true);
    SetInputsEnabled(true);
    view_.SetBusyCursor(false);
    view_.OnStopped();
}

void CLumioDownloaderDlg::ShutdownServices(std::function<void()> done,
                                           std::function<void()> afterServices) {
    // Set first so that update notices already queued or posted later are dropped and OnAnalysed
    // ignores late analyses.
    shuttingDown_ = true;
    auto then = [this, done = std::move(done), afterServices = std::move(afterServices)] {
        if (afterServices) {
            afterServices();
        }
        // afterServices runs wherever the engine calls back, and only done is posted to the view's
        // queue. With no engine, afterServices runs at once on the caller's thread and done is
        // still posted.
        view_.Post(done);
    };
    if (engine_ != nullptr) {
        engine_->Shutdown(std::move(then));
    } else {
        then();
    }
}

// Returns true only for kUsable. Every other verdict shows its own message key under a common
// title and returns false.
bool CLumioDownloaderDlg::ValidateSaveDirectory(std::string path) {
    const SaveDirectoryVerdict verdict = CheckSaveDirectory(std::move(path));
    if (verdict == SaveDirectoryVerdict::kUsable) {
        return true;
    }
    view_.ShowError(LangText("MESSAGE", SaveDirectoryMessageKey(verdict)),
                    LangText("MESSAGE", "IDS_CHECKDIRNAME"));
    return false;
}

void CLumioDownloaderDlg::OnUrlEdited() {
    // Posted, so the reset runs from the view's queue after any work already waiting there.
    view_.Post([this] {
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_STANDINGBY"));
        view_.EnableOpenButton(false);
        view_.ShowTitleLine("[N/A]");
        ResetPanes();
        view_.ShowProgress(0, kDownloadingColors);
    });
}

void CLumioDownloaderDlg::OnUpdateAvailable() {
    view_.Post([this] {
        // An announcement still queued at close is dropped, never waited for.
        if (!shuttingDown_) {
            view_.ShowUpdateNotice();
        }
    });
}

void CLumioDownloaderDlg::ResetPanes() {
    view_.ShowPane(kDownloadTimePane, DownloadTimeNA());
    view_.ShowPane(kConvertTimePane, ConvertTimeNA());
}

void CLumioDownloaderDlg::ReturnToIdle() {
    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    idle_ = true;
    SetInputsEnabled(true);
}

// The result sound and the face's end of task come after everything the task's last fact
// shows.
void CLumioDownloaderDlg::ResultSound(bool completed) {
    view_.Post([this, completed] {
        if (settings_.playSound != 0) {
            view_.PlayResultSound(completed);
        }
        view_.OnResult(completed);
    });
}

// ---------------------------------------------------------------------------------------------
// Facts

void CLumioDownloaderDlg::OnTaskFact(const TaskFact& fact) {
    // Facts about queued tasks, or about a task replaced by a later Submit, are dropped here.
    if (fact.task != currentTask_) {
        return;  // a task this window no longer follows
    }
    std::visit(
        [this](const auto& what) {
            using Fact = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<Fact, AnalysedFact>) {
                OnAnalysed(what);
            } else if constexpr (std::is_same_v<Fact, ProgressFact>) {
                OnProgress(what);
            } else if constexpr (std::is_same_v<Fact, DownloadedFact>) {
                OnDownloaded(what);
            } else if constexpr (std::is_same_v<Fact, ConversionStartedFact>) {
                OnConversionStarted();
            } else if constexpr (std::is_same_v<Fact, ConvertingFact>) {
                OnConverting(what);
            } else if constexpr (std::is_same_v<Fact, FinishedFact>) {
                OnFinished(what);
            } else if constexpr (std::is_same_v<Fact, FailedFact>) {
                OnFailed(what);
            } else if constexpr (std::is_same_v<Fact, StoppedFact> ||
                                 std::is_same_v<Fact, PausedFact>) {
                // A paused task (from the list or the tray) leaves the form as a STOP would;
                // its partial file waits in the list.
                FinishStop();
            }
        },
        fact.what);
}

void CLumioDownloaderDlg::OnAnalysed(const AnalysedFact& fact) {
    // A stop or close in progress drops the analysis, so the stream list and the title stay as
    // they were.
    if (stopping_ || shuttingDown_) {
        return;
    }
    const VideoInfo& video = fact.video;
    offeredStreams_ = video.streams;
    outputFile_ = video.title;
    // A row outside 0 to 4 leaves statusText_ and qualityLabelText_ as last set, and outputFile_
    // is the bare title.
    if (video.qualityRow >= 0 && video.qualityRow <= 4) {
        const QualityRow& quality = kQualityRows[video.qualityRow];
        statusText_ = LangText("MAINDLGSTATUS", quality.statusKey);
        qualityLabelText_ = quality.label;
        // The entries up to AVI name the quality in the title line.
        if (video.namesQuality && taskFormat_ >= 0 && taskFormat_ <= kOutputFormatAvi) {
            // Row 0 takes its quality name from a different section than the other rows.
            const char* section = video.qualityRow == 0 ? "MAINDLGCOMBODQ" : "MAINDLGSTATUS";
            std::string named = "[";  // appended piece by piece: GCC 12 misreads the + chain
            named.append(LangText(section, quality.nameKey)).append("]: ").append(video.title);
            outputFile_ = named;
        }
    }
    view_.ShowStatusLine(statusText_);
    view_.ShowTitleLine(outputFile_);
    view_.ShowQualityLabel(qualityLabelText_);
}

void CLumioDownloaderDlg::OnProgress(const ProgressFact& fact) {
    view_.ShowPane(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " " +
                                          ElapsedText(fact.progress.elapsedSeconds));
    // At 100 % the status line is left for OnDownloaded to set.
    if (fact.percent != 100) {
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_DOWNLOADING"));
    }
    view_.ShowProgress(fact.percent, kDownloadingColors);
    view_.OnDownloadProgress(fact.progress);
}

void CLumioDownloaderDlg::OnDownloaded(const DownloadedFact& fact) {
    // The last progress tick may have come before the last bytes.
    view_.ShowProgress(100, kDownloadingColors);
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_DOWNLOADCOMPLETED"));
    // convertNext tells ShowFinished whether a conversion still has to end the busy state.
    converting_ = fact.convertNext;
}

void CLumioDownloaderDlg::OnConversionStarted() {
    // The bar turns to the conversion first, so that the finished download's line is closed
    // with its own text.
    view_.ShowProgress(0, kConvertingColors);
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_CONVERTING"));
}

void CLumioDownloaderDlg::OnConverting(const ConvertingFact& fact) {
    // This pane's label is read through LoadLangString with GetLanguageFilePath and
    // kConvertTimeProgressText, not through LangText.
    view_.ShowPane(kConvertTimePane,
                   LoadLangString("MAINDLGPANE", "IDS_CONVERTTIME", kConvertTimeProgressText,
                                  GetLanguageFilePath()) +
                       " " + ElapsedText(fact.progress.elapsedSeconds));
    view_.ShowProgress(fact.percent, kConvertingColors);
    view_.OnConvertProgress(fact.progress);
    // Reaching 100 % ends the busy state before FinishedFact arrives, so ShowFinished then sees
    // converting_ false and skips its own ReturnToIdle.
    if (fact.percent == 100) {
        converting_ = false;
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_CONVERTINGCOMPLETED"));
        ReturnToIdle();
    }
}

void CLumioDownloaderDlg::OnFinished(const FinishedFact& fact) {
    if (fact.converted) {
        ShowFinished(fact);
        return;
    }
    // An unconverted result is shown only after kSavedFinishPause, and the fact is captured by
    // value for it. Meanwhile finishPending_ turns Stop into a no-op.
    finishPending_ = true;
    view_.PostAfterPause(kSavedFinishPause, [this, fact] {
        finishPending_ = false;
        ShowFinished(fact);
    });
}

void CLumioDownloaderDlg::ShowFinished(const FinishedFact& fact) {
    if (!fact.converted) {
        // For a plain download, the conversion pane shows its initial text, the bar is filled and
        // the window returns to idle.
        view_.ShowPane(kConvertTimePane, LangText("MAINDLGPANE", "IDS_INITCONVERTTIME"));
        view_.ShowProgress(100, kDownloadingColors);
        ReturnToIdle();
    } else if (converting_) {
        // A conversion whose length was never known shows no 100 %: the window must not stay
        // busy for ever.
        converting_ = false;
        ReturnToIdle();
    }
    finishedConverted_ = fact.converted;
    ShowSuccess(fact.path);
}

void CLumioDownloaderDlg::ShowSuccess(const std::string& path) {
    std::string directory, name;
    finishedFilePath_ = path;
    // When SplitPath yields no name, the whole path is shown instead.
    SplitPath(path, directory, name);
    if (name.empty()) {
        name = path;
    }
    outputFile_ = name;
    // 38 characters or more: the first 38 and an ellipsis.
    const bool longName = CutToCodePoints(name, kShownNameCharacters - 1) != name;
    const std::string shown = longName ? CutToCodePoints(name, kShownNameCharacters) + "..." : name;
    const std::string text =
        LangText("MAINDLGSTATUS", "IDS_SUCCESS") + shown + LangText("MAINDLGSTATUS", "IDS_READY");
    statusText_ = text;
    view_.EnableOpenButton(true);
    // The sound and OnResult are posted, so they come after the status line, popup and folder
    // shown below.
    ResultSound(true);
    view_.ShowStatusLine(text);
    if (settings_.showPopup) {
        view_.ShowCompletionPopup(name);
    }
    if (settings_.openExplorer) {
        view_.OpenFolder(taskSaveDirectory_);
    }
}

void CLumioDownloaderDlg::SubmitPickedStream() {
    TaskRequest request = pickRequest_;
    // With one stream or none, the kept request is sent with its original tag and no choice is
    // offered.
    if (offeredStreams_.size() > 1) {
        // The designed choice comes first in the list.
        const int chosen = view_.ChooseStream(offeredStreams_, 0);
        // A cancelled or out-of-range choice ends the task as a stop would.
        if (chosen < 0 || std::size_t(chosen) >= offeredStreams_.size()) {
            FinishStop();
            return;
        }
        request.streamTag = offeredStreams_[std::size_t(chosen)].formatTag;
    }
    // Submit makes this the followed task, replacing the list-only one in currentTask_.
    Submit(request);
}

}  // namespace lumio
