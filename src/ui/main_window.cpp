#include "ui/main_window.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>

#include "convert/convert_service.h"
#include "convert/output_profiles.h"
#include "core/file_naming.h"
#include "core/file_ops.h"
#include "core/lang_catalogue.h"
#include "core/lang_string.h"
#include "core/lang_text.h"
#include "core/semaphore_lock.h"
#include "download/download_request.h"
#include "download/download_service.h"
#include "peek/site_address.h"
#include "platform/user_folders.h"
#include "ui/save_directory.h"

namespace lumio {
namespace {

std::string ElapsedText(uint64_t seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}

// truncate(min(done / total, 1) x 100); a total of 0 counts as 1, an unknown (negative) one
// shows no progress.
int Percent(double done, double total) {
    if (total < 0) {
        return 0;
    }
    const double ratio = done / (total == 0 ? 1.0 : total);
    return static_cast<int>((ratio > 1.0 ? 1.0 : ratio) * 100.0);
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

constexpr QualityRow kQualityRows[] = {
    {"IDS_NORMALQUALITYAVAILABLE", "[240P]", "IDS_NORMALQUALITY"},
    {"IDS_HIGHQUALITYAVAILABLE", "[360P]", "IDS_HIGHQUALITY"},
    {"IDS_HIGHQUALITYAVAILABLE", "[480P]", "IDS_HIGHQUALITY"},
    {"IDS_HDQUALITYAVAILABLE", "[720P]", "IDS_HDQUALITY"},
    {"IDS_BESTQUALITYAVAILABLE", "[1080P]", "IDS_BESTQUALITY"},
};

int RowOfLevel(int level) {
    constexpr int kRowByLevel[] = {0, 1, 1, 1, 2, 2, 3, 3, 4};
    return level >= 0 && level <= 8 ? kRowByLevel[level] : -1;
}

constexpr std::size_t kShownNameCharacters = 38;

// A failure code without a status text of its own: the text already set stays.
constexpr int kNoStatusText = -1;

}  // namespace

CLumioDownloaderDlg::CLumioDownloaderDlg(MainWindowView& view, MainWindowSettings settings)
    : view_(view), settings_(std::move(settings)) {}

CLumioDownloaderDlg::~CLumioDownloaderDlg() = default;

void CLumioDownloaderDlg::AttachServices(CDownloadService& download, CConvertService& convert) {
    download_ = &download;
    convert_ = &convert;
}

void CLumioDownloaderDlg::DetachServices() {
    blockingCalls_.Finish();
    download_ = nullptr;
    convert_ = nullptr;
}

void CLumioDownloaderDlg::Initialize() {
    settings_.LoadSettings();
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
    downloadProgressLock_.Release();
    convertProgressLock_.Release();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CLumioDownloaderDlg::OnStartStop() {
    if (idle_.load()) {
        Start();
    } else {
        Stop();
    }
}

bool CLumioDownloaderDlg::Start() {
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

    DownloadRequest request;
    request.url = url_;
    request.outputPath = JoinPath(tempFolder_, FileNameFromURL(url_));
    request.maxConnections = defaults_.maxConnections;
    request.maxRetries = defaults_.maxRetries;
    request.retryForever = defaults_.retryForever;

    view_.ShowProgress(0, kDownloadingColors);
    ResetPanes();
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_RETRIEVINGDOWNLOADLINK"));
    view_.ShowTitleLine("[N/A]");

    // Waits until a request still ending has let go of the service: off the window thread.
    CDownloadService* service = download_;
    blockingCalls_.Run([service, request] {
        if (service != nullptr) {
            service->SubmitRequest(std::make_unique<DownloadRequest>(request));
        }
    });

    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"));
    idle_ = false;
    return true;
}

void CLumioDownloaderDlg::Stop() {
    view_.SetBusyCursor(true);
    view_.EnableButton(false);
    view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_PREPARESTOP"));
    const bool converting = converting_.load();
    blockingCalls_.Run([this, converting] {
        if (!converting && download_ != nullptr) {
            download_->Cancel();
        }
        if (convert_ != nullptr) {
            convert_->RequestStop();
        }
        view_.Post([this] { FinishStop(); });
    });
}

void CLumioDownloaderDlg::FinishStop() {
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
    blockingCalls_.Run([this, done = std::move(done), afterServices = std::move(afterServices)] {
        if (download_ != nullptr) {
            download_->Shutdown();
        }
        if (convert_ != nullptr) {
            convert_->Shutdown();
        }
        if (afterServices) {
            afterServices();
        }
        view_.Post(done);
    });
}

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
    PostMessage(WM_URL_EDITED);
}

void CLumioDownloaderDlg::ResetPanes() {
    view_.ShowPane(kDownloadTimePane, DownloadTimeNA());
    view_.ShowPane(kConvertTimePane, ConvertTimeNA());
}

void CLumioDownloaderDlg::ReturnToIdle() {
    SetButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    idle_ = true;
    SetInputsEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Messages

void CLumioDownloaderDlg::PostMessage(uint32_t message, uint32_t wParam) {
    view_.Post([this, message, wParam] { HandleMessage(message, wParam); });
}

void CLumioDownloaderDlg::SendMessage(uint32_t message, uint32_t wParam) {
    view_.Send([this, message, wParam] { HandleMessage(message, wParam); });
}

void CLumioDownloaderDlg::HandleMessage(uint32_t message, uint32_t wParam) {
    switch (message) {
        case WM_DOWNLOAD_PROGRESS:
            OnDownloadProgressMessage();
            break;
        case WM_CONVERT_PROGRESS:
            OnConvertProgressMessage();
            break;
        case WM_TASK_SUCCEEDED:
            OnTaskSucceeded();
            break;
        case WM_VIDEO_INFO:
            OnVideoInfo();
            break;
        case WM_PLAY_RESULT_SOUND:
            if (settings_.playSound != 0 && wParam <= 1) {
                view_.PlayResultSound(wParam == 1);
            }
            view_.OnResult(wParam == 1);
            break;
        case WM_UPDATE_AVAILABLE:
            // An announcement still queued at close is dropped, never waited for.
            if (download_ == nullptr || !download_->IsShuttingDown()) {
                view_.ShowUpdateNotice();
            }
            break;
        case WM_URL_EDITED:
            view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_STANDINGBY"));
            view_.EnableOpenButton(false);
            view_.ShowTitleLine("[N/A]");
            ResetPanes();
            view_.ShowProgress(0, kDownloadingColors);
            break;
        default:
            break;
    }
}

void CLumioDownloaderDlg::PostDownloadProgress(const DownloadProgress& progress) {
    SemaphoreLock lock(downloadProgressLock_);
    downloadProgress_ = progress;
    PostMessage(WM_DOWNLOAD_PROGRESS);
}

void CLumioDownloaderDlg::PostConvertProgress(const ConvertProgress& progress) {
    SemaphoreLock lock(convertProgressLock_);
    convertProgress_ = progress;
    PostMessage(WM_CONVERT_PROGRESS);
}

void CLumioDownloaderDlg::OnDownloadProgressMessage() {
    SemaphoreLock lock(downloadProgressLock_);
    const DownloadProgress& p = downloadProgress_;
    view_.ShowPane(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " " +
                                          ElapsedText(p.elapsedSeconds));
    const int percent =
        Percent(static_cast<double>(p.downloaded), static_cast<double>(p.contentLength));
    if (percent != 100) {
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_DOWNLOADING"));
    }
    view_.ShowProgress(percent, kDownloadingColors);
    view_.OnDownloadProgress(p);
}

void CLumioDownloaderDlg::OnConvertProgressMessage() {
    SemaphoreLock lock(convertProgressLock_);
    const ConvertProgress& p = convertProgress_;
    view_.ShowPane(kConvertTimePane,
                   LoadLangString("MAINDLGPANE", "IDS_CONVERTTIME", kConvertTimeProgressText,
                                  GetLanguageFilePath()) +
                       " " + ElapsedText(p.elapsedSeconds));
    const int percent = Percent(static_cast<double>(p.done), static_cast<double>(p.total));
    view_.ShowProgress(percent, kConvertingColors);
    view_.OnConvertProgress(p);
    if (percent == 100) {
        converting_ = false;
        view_.ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_CONVERTINGCOMPLETED"));
        ReturnToIdle();
    }
}

void CLumioDownloaderDlg::OnTaskSucceeded() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        std::string directory;
        finishedFilePath_ = outputFile_;
        SplitPath(outputFile_, directory, name);
        if (name.empty()) {
            name = outputFile_;
        }
        outputFile_ = name;
    }
    // 38 characters or more: the first 38 and an ellipsis.
    const bool longName = CutToCodePoints(name, kShownNameCharacters - 1) != name;
    const std::string shown = longName ? CutToCodePoints(name, kShownNameCharacters) + "..." : name;
    const std::string text =
        LangText("MAINDLGSTATUS", "IDS_SUCCESS") + shown + LangText("MAINDLGSTATUS", "IDS_READY");
    SetStatusText(text);
    view_.EnableOpenButton(true);
    PostMessage(WM_PLAY_RESULT_SOUND, 1);
    view_.ShowStatusLine(text);
    if (settings_.showPopup) {
        view_.ShowCompletionPopup(name);
    }
    if (settings_.openExplorer) {
        view_.OpenFolder(settings_.saveDirectory);
    }
}

void CLumioDownloaderDlg::OnVideoInfo() {
    if (download_ != nullptr && (download_->IsCancelRequested() || download_->IsShuttingDown())) {
        return;
    }
    view_.ShowStatusLine(StatusText());
    view_.ShowTitleLine(OutputFile());
    view_.ShowQualityLabel(QualityLabelText());
}

// ---------------------------------------------------------------------------------------------
// Paths the services call on their own threads

void CLumioDownloaderDlg::OnDownloadFinished(const std::string& tempFilePath,
                                             const std::string& outputPath) {
    // The last progress tick may have come before the last bytes.
    view_.Post([this] { view_.ShowProgress(100, kDownloadingColors); });
    SetStatusLine(LangText("MAINDLGSTATUS", "IDS_DOWNLOADCOMPLETED"));
    const int format = OutputFormatIndex();
    if (IsConversionUnneeded(format, tempFilePath)) {
        std::string directory, name, finalPath, temporaryPath;
        SplitPath(outputPath, directory, name);
        MakeUniqueNamePair(JoinPath(SaveDirectory(), name), finalPath, temporaryPath);
        if (!MoveFileTo(tempFilePath, finalPath)) {
            // The download stays where it is; the user learns whether the save directory is
            // gone or cannot take the file (full, read-only, not ours to write).
            if (errno == ENOENT || errno == ENOTDIR) {
                SetStatusText(LangText("MESSAGE", "IDS_CANNOTFINDPATH"));
                OnDownloadFailed(kNoStatusText);
            } else {
                OnDownloadFailed(kDownloadErrorFileWrite);
            }
            return;
        }
        SetOutputFile(finalPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetPaneText(kConvertTimePane, LangText("MAINDLGPANE", "IDS_INITCONVERTTIME"));
        view_.Post([this] { view_.ShowProgress(100, kDownloadingColors); });
        ReturnToIdle();
        SendMessage(WM_TASK_SUCCEEDED);
        return;
    }
    // Shown before the service starts: what a conversion that ends at once reports must come
    // after it, never be overwritten by it.
    // The bar turns to the conversion first, so that the finished download's line is closed
    // with its own text.
    converting_ = true;
    view_.Post([this] { view_.ShowProgress(0, kConvertingColors); });
    SetStatusLine(LangText("MAINDLGSTATUS", "IDS_CONVERTING"));
    if (convert_ != nullptr && convert_->StartConvert(tempFilePath, format, outputPath)) {
        return;
    }
    converting_ = false;
    SetStatusLine(LangText("MAINDLGSTATUS", "IDS_VIDEOCANNOTCONVERTED"));
    PostMessage(WM_PLAY_RESULT_SOUND, 0);
    ReturnToIdle();
}

void CLumioDownloaderDlg::ShowVideoInfo(const std::string& title, int level) {
    SetOutputFile(title);
    const int row = RowOfLevel(level);
    if (row >= 0) {
        ApplyQuality(row, title, false);
    }
    PostMessage(WM_VIDEO_INFO);
}

void CLumioDownloaderDlg::ShowVideoInfo(const std::string& title, QualityClass qualityClass) {
    SetOutputFile(title);
    const int row = static_cast<int>(qualityClass);
    if (row >= 0 && row <= 4) {
        ApplyQuality(row, title, true);
    }
    PostMessage(WM_VIDEO_INFO);
}

void CLumioDownloaderDlg::ApplyQuality(int row, const std::string& title, bool withQualityName) {
    const QualityRow& quality = kQualityRows[row];
    SetStatusText(LangText("MAINDLGSTATUS", quality.statusKey));
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        qualityLabelText_ = quality.label;
    }
    const int format = OutputFormatIndex();
    // The entries up to AVI name the quality in the title line.
    if (withQualityName && format >= 0 && format <= kOutputFormatAvi) {
        const char* section = row == 0 ? "MAINDLGCOMBODQ" : "MAINDLGSTATUS";
        std::string named = "[";  // appended piece by piece: GCC 12 misreads the + chain
        named.append(LangText(section, quality.nameKey)).append("]: ").append(title);
        SetOutputFile(named);
    }
}

// ---------------------------------------------------------------------------------------------
// Window state

std::string CLumioDownloaderDlg::SaveDirectory() const {
    return settings_.saveDirectory;
}

void CLumioDownloaderDlg::SetStatusText(const std::string& text) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    statusText_ = text;
}

std::string CLumioDownloaderDlg::StatusText() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return statusText_;
}

std::string CLumioDownloaderDlg::QualityLabelText() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return qualityLabelText_;
}

std::string CLumioDownloaderDlg::FinishedFilePath() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return finishedFilePath_;
}

void CLumioDownloaderDlg::SetOutputFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    outputFile_ = path;
}

std::string CLumioDownloaderDlg::OutputFile() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return outputFile_;
}

void CLumioDownloaderDlg::SetStatusLine(const std::string& text) {
    view_.Post([this, text] { view_.ShowStatusLine(text); });
}

void CLumioDownloaderDlg::SetPaneText(StatusPane pane, const std::string& text) {
    view_.Post([this, pane, text] { view_.ShowPane(pane, text); });
}

void CLumioDownloaderDlg::SetButtonCaption(const std::string& caption) {
    view_.Post([this, caption] { view_.ShowButtonCaption(caption); });
}

void CLumioDownloaderDlg::EnableOpenButton(bool enable) {
    view_.Post([this, enable] { view_.EnableOpenButton(enable); });
}

void CLumioDownloaderDlg::SetInputsEnabled(bool enable) {
    view_.Post([this, enable] { view_.EnableInputs(enable); });
}

}  // namespace lumio
