#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/convert_events.h"
#include "download/download_events.h"

namespace lumio {

// The status-bar panes, left to right.
enum StatusPane : int { kVersionPane = 0, kDownloadTimePane = 1, kConvertTimePane = 2 };

// Colours of the progress bar, as 0xBBGGRR values.
struct ProgressColors {
    uint32_t textOverEmpty = 0x000000;
    uint32_t textOverFilled = 0xFFFFFF;
    uint32_t gradientTop = 0xFFAD6A;
    uint32_t gradientBottom = 0x954300;
};

inline constexpr ProgressColors kDownloadingColors{0x000000, 0xFFFFFF, 0xFFAD6A, 0x954300};
inline constexpr ProgressColors kConvertingColors{0x000000, 0xFF0000, 0x00FFFF, 0x289696};

// One face of the main window: the Qt window or the console. The window logic decides what is
// shown; a view only shows it, and runs the logic's work on its own (window) thread.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // Runs task on the window thread after what was posted before it.
    virtual void Post(std::function<void()> task) = 0;
    // Runs task on the window thread once what the window shows now has stayed on screen for
    // pause. A face with nothing on screen to hold (the console) runs it as Post does.
    virtual void PostAfterPause(std::chrono::milliseconds pause, std::function<void()> task) = 0;

    virtual void ShowStatusLine(const std::string& text) = 0;
    virtual void ShowPane(StatusPane pane, const std::string& text) = 0;
    virtual void ShowButtonCaption(const std::string& caption) = 0;
    virtual void EnableButton(bool enable) = 0;  // START/STOP
    virtual void ShowTitleLine(const std::string& text) = 0;
    virtual void ShowQualityLabel(const std::string& text) = 0;
    virtual void ShowProgress(int percent, const ProgressColors& colors) = 0;
    virtual void EnableInputs(bool enable) = 0;
    virtual void EnableOpenButton(bool enable) = 0;
    // A message box with the error icon.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // The task ended, completed or failed.
    virtual void OnResult(bool completed) = 0;
    // The same, while the play-sound option is on.
    virtual void PlayResultSound(bool /*completed*/) {}
    // The update server names another version.
    virtual void ShowUpdateNotice() {}
    // The STOP steps have ended and the window is idle again.
    virtual void OnStopped() {}
    // After a success, as the options say.
    virtual void ShowCompletionPopup(const std::string& /*fileName*/) {}
    // "Choose the stream after analysis": asks which of the streams to download (modal, on the
    // window thread); preselected is the one the output format would pick. The index chosen, or
    // -1 when the user cancelled. A face without a chooser takes the preselected one.
    virtual int ChooseStream(const std::vector<StreamSummary>& /*streams*/, int preselected) {
        return preselected;
    }
    virtual void OpenFolder(const std::string& /*directory*/) {}

    // The raw figures behind the progress handlers (for faces that show more than a bar).
    virtual void OnDownloadProgress(const DownloadProgress& /*progress*/) {}
    virtual void OnConvertProgress(const ConvertProgress& /*progress*/) {}
};

}  // namespace lumio
