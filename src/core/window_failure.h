#pragma once

namespace lumio {

class WindowNotify;

// What every task that ends in failure leaves in the window: its status text shown in the
// status line, the download time reset, the failure sound, START on the button, the window
// idle, "Open..." disabled and the inputs enabled again.
void ShowTaskFailure(WindowNotify& window);

}  // namespace lumio
