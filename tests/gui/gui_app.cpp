#include "gui_app.h"

#include <QApplication>

namespace lumio::test {

QApplication& GuiApp() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The news of a finished file goes to the session bus's notification server: never
        // the desktop's of whoever runs the tests (tests that want one start a private bus).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumio-test-session-bus");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace lumio::test

// fontconfig keeps its caches for the life of the process; the leak checker must not count
// them against the widgets under test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
