// What the user sees and hears when a task ends without the wanted file. The engine only
// reports why; the texts, the caption and the panes are chosen here.

#include "core/files/output_format.h"
#include "core/lang/lang_catalogue.h"
#include "ui/main_window.h"

namespace lumio {
namespace {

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

// The status-line key of a reason; nullptr: the text shown before stays. 401 and 407 have no
// text of their own; a failure must never leave the quality line ("... Video Available!")
// standing as its last word, so they borrow the nearest failure text.
const char* StatusKeyFor(FailureReason reason, int format) {
    switch (reason) {
        case FailureReason::kConnectionSetup:
            return "IDS_CONNECTIONSETUPFAILED";
        case FailureReason::kUrlNotAvailable:
            return "IDS_URLAVAILABLE";
        case FailureReason::kHostRejected:
        case FailureReason::kUnauthorized:
            return "IDS_HOSTREJECTDOWNLOAD";
        case FailureReason::kProxyConnect:
        case FailureReason::kProxyAuth:
            return "IDS_PROXYCONNECTFAILED";
        case FailureReason::kNoWantedFormat:
            return NoWantedFormatKey(format);
        case FailureReason::kNoMediaAddress:
            return "IDS_UNABLE_TO_FIND_VIDEO_URL";
        case FailureReason::kFileWrite:
            return "IDS_FILEWRITEFAILED";
        case FailureReason::kCertificate:
            return "IDS_CERTIFICATEFAILED";
        case FailureReason::kSecureSetup:
            return "IDS_SECURECONNECTIONFAILED";
        case FailureReason::kPageNotFound:
            return "IDS_PAGENOTFOUND";
        case FailureReason::kNotMedia:
            return "IDS_NOTVIDEOPAGEORMEDIA";
        case FailureReason::kConvertFailed:
            return "IDS_CONVERTFAILED";
        case FailureReason::kCannotConvert:
            return "IDS_VIDEOCANNOTCONVERTED";
        case FailureReason::kAlreadyRunning:
            return "IDS_TASKALREADYRUNNING";
        case FailureReason::kSaveFolderMissing:
        case FailureReason::kSourceUnreadable:
        case FailureReason::kStreamsListed:
            break;
    }
    return nullptr;
}

}  // namespace

std::string CLumioDownloaderDlg::FailureStatusText(const FailedFact& fact) {
    switch (fact.reason) {
        case FailureReason::kSaveFolderMissing:
            return LangText("MESSAGE", "IDS_CANNOTFINDPATH");
        case FailureReason::kSourceUnreadable:
            return fact.detail;
        default:
            break;
    }
    const char* key = StatusKeyFor(fact.reason, fact.outputFormat);
    return key != nullptr ? LangText("MAINDLGSTATUS", key) : std::string();
}

void CLumioDownloaderDlg::OnFailed(const FailedFact& fact) {
    converting_ = false;
    if (fact.reason == FailureReason::kStreamsListed) {
        if (listStreamsOnly_) {
            ReturnToIdle();  // what was asked for is done: the streams are in the facts
            view_.Post([this] { view_.OnResult(true); });
        } else if (!stopping_ && !shuttingDown_) {
            SubmitPickedStream();
        }
        return;
    }
    const std::string text = FailureStatusText(fact);
    if (fact.reason == FailureReason::kCannotConvert) {
        // Nothing was lost: the download is kept, the panes stay.
        view_.ShowStatusLine(text);
        ResultSound(false);
        ReturnToIdle();
        return;
    }
    if (!text.empty()) {
        statusText_ = text;
    }
    ShowTaskFailure();
}

// Its status text shown in the status line, the download time reset, the failure sound, START
// on the button, the window idle, "Open..." disabled and the inputs enabled again.
void CLumioDownloaderDlg::ShowTaskFailure() {
    view_.ShowStatusLine(statusText_);
    view_.ShowPane(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " N/A");
    ResultSound(false);
    view_.ShowButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    idle_ = true;
    view_.EnableOpenButton(false);
    SetInputsEnabled(true);
}

}  // namespace lumio
