// What the user sees and hears when a task ends without the wanted file. The services only
// report why (a DownloadError); the texts, the caption and the panes are chosen here.

#include "core/lang_catalogue.h"
#include "core/output_format.h"
#include "ui/main_window.h"

namespace lumio {
namespace {

// 401 and 407 have no text of their own in the design; a failure must never leave the quality
// line ("... Video Available!") standing as its last word, so they borrow the nearest failure
// text. A code without a key keeps the status text already set.
constexpr const char* kKeyByCode[] = {"IDS_CONNECTIONSETUPFAILED",
                                      "IDS_URLAVAILABLE",
                                      "IDS_HOSTREJECTDOWNLOAD",
                                      "IDS_HOSTREJECTDOWNLOAD",
                                      "IDS_PROXYCONNECTFAILED",
                                      "IDS_PROXYCONNECTFAILED",
                                      nullptr,
                                      "IDS_CONVERTFAILED",
                                      "IDS_UNABLE_TO_FIND_VIDEO_URL",
                                      "IDS_FILEWRITEFAILED"};

// The wanted container is missing: only the formats that download as they stand say which.
const char* NoWantedFormatKey(int format) {
    switch (format) {
        case kOutputFormatMp4:
            return "IDS_SELECTFORMATFAILEDMP4";
        case kOutputFormatWebM:
            return "IDS_SELECTFORMATFAILEDWEBM";
        case kOutputFormatFlv:
            return "IDS_SELECTFORMATFAILEDFLV";
        default:
            return nullptr;
    }
}

const char* StatusKeyFor(int code, int format) {
    if (code == kDownloadErrorNoWantedFormat) {
        return NoWantedFormatKey(format);
    }
    return code >= 0 && code <= kDownloadErrorFileWrite ? kKeyByCode[code] : nullptr;
}

}  // namespace

void CLumioDownloaderDlg::OnDownloadFailed(int code) {
    const char* key = StatusKeyFor(code, OutputFormatIndex());
    if (code == kDownloadErrorConvertFailed) {
        converting_ = false;
    }
    if (key != nullptr) {
        SetStatusText(LangText("MAINDLGSTATUS", key));
    }
    ShowTaskFailure();
}

// Its status text shown in the status line, the download time reset, the failure sound, START
// on the button, the window idle, "Open..." disabled and the inputs enabled again.
void CLumioDownloaderDlg::ShowTaskFailure() {
    SetStatusLine(StatusText());
    SetPaneText(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " N/A");
    PostMessage(WM_PLAY_RESULT_SOUND, 0);
    SetButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    SetIdle(true);
    EnableOpenButton(false);
    SetInputsEnabled(true);
}

}  // namespace lumio
