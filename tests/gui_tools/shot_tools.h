#pragma once

#include <QString>
#include <QTest>
#include <QWidget>
#include <cstdio>

#include "ui/main_window_settings.h"

namespace lumio::test {

// Saves a picture of widget (after its last repaint) at path; says so on stderr, naming tool,
// when it cannot.
inline bool SaveGrab(QWidget& widget, const QString& path, const char* tool) {
    QTest::qWait(100);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    return true;
}

// The proxy options the pictures of Preferences show: on, with a login.
inline void ShowAProxy(MainWindowSettings& settings) {
    settings.useProxy = 1;
    settings.proxyServer = "proxy.example.lan";
    settings.proxyPort = 3128;
    settings.proxyLogin = 1;
    settings.proxyUser = "ann";
    settings.proxyPassword = "secret";
}

}  // namespace lumio::test
