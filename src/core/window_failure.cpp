/*
 * Puts the window in its shared failure state through WindowNotify: status line, download-time
 * pane, failure sound, START caption, idle, Open disabled, inputs enabled.
 */
#include "core/window_failure.h"

#include "core/lang_catalogue.h"
#include "core/window_notify.h"

namespace lumio {

void ShowTaskFailure(WindowNotify& window) {
    window.SetStatusLine(window.StatusText());
    window.SetPaneText(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " N/A");
    window.PostMessage(WM_PLAY_RESULT_SOUND, 0);
    window.SetButtonCaption(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    window.SetIdle(true);
    window.EnableOpenButton(false);
    window.SetInputsEnabled(true);
}

}  // namespace lumio
