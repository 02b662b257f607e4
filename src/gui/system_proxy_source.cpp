/*
 * Finds the desktop's proxy setting. The proxy environment variables come first; after that,
 * GNOME's settings are read by running gsettings. Each found value goes to the ProxyText helpers
 * for formatting. A gsettings call that cannot be found, runs past two seconds or exits with an
 * error yields empty text, and SystemProxyText reads empty text as no proxy.
 */
#include "gui/system_proxy_source.h"

#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

#include "ui/system_proxy.h"

namespace lumio::gui {
namespace {

constexpr int kGsettingsWaitMs = 2000;

// One value of gsettings as it prints it; empty when gsettings is missing or fails.
std::string Gsettings(const QString& schema, const QString& key) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) {
        return "";
    }
    QProcess process;
    process.start(program, {QStringLiteral("get"), schema, key});
    if (!process.waitForFinished(kGsettingsWaitMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // A process that timed out or failed is killed and waited for, so it is not left running
        // past this call.
        process.kill();
        process.waitForFinished(kGsettingsWaitMs);
        return "";
    }
    // The value is returned unparsed as gsettings prints it; trimming removes only surrounding
    // whitespace such as the final newline.
    return process.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace

std::string SystemProxyText() {
    // The lower-case name is tried first. An empty value counts as unset, so the next variable,
    // and then GNOME, is consulted.
    for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return ProxyTextFromUrl(value);
        }
    }
    const std::string mode =
        Gsettings(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"));
    // Without a mode there is nothing to interpret, so the host and port are not read at all.
    if (mode.empty()) {
        return "";
    }
    return ProxyTextFromGnome(
        mode, Gsettings(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host")),
        Gsettings(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port")));
}

}  // namespace lumio::gui
