/*
 * Switches the application between the NormalBlue skin and the desktop's own look. The constructor
 * records the desktop's style and palette before any skin replaces them; the System look restores
 * that style and sets a palette derived from them and the portal's colour-scheme preference. The
 * portal is read once, asynchronously, the first time the System look is shown (including as the
 * skin's fallback), and its SettingChanged signal keeps preference_ current afterwards.
 */
#include "gui/app_theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>

#include "gui/skin.h"

namespace lumio::gui {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
constexpr int kPortalWaitMs = 2000;

// Fusion's colours turned dark, for a desktop that prefers dark but gives Qt a light palette.
QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x2b, 0x2d, 0x30);
    const QColor base(0x1e, 0x1f, 0x22);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, disabled);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x40));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x40, 0x42, 0x46));
    dark.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x35));
    dark.setColor(QPalette::Dark, QColor(0x19, 0x1a, 0x1c));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xf0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, disabled);
    }
    return dark;
}

}  // namespace

AppTheme::AppTheme(QApplication& app, QString stylesFolder)
    : app_(app),
      stylesFolder_(std::move(stylesFolder)),
      desktopStyle_(QApplication::style()->name()),
      desktopPalette_(QApplication::palette()) {}

bool AppTheme::IsDark(const QPalette& palette) {
    // Lightness runs from 0 to 255; a window colour below the midpoint counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette AppTheme::SystemPalette(const QPalette& desktop, uint preference) {
    // Example: a light desktop with preference 1 gets DarkPalette; a dark desktop with preference
    // 2 gets Fusion's standard palette; no preference, or one the desktop already matches, keeps
    // the desktop's palette.
    if (preference == kPreferDark && !IsDark(desktop)) {
        return DarkPalette();
    }
    if (preference == kPreferLight && IsDark(desktop)) {
        QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        const QPalette light = fusion != nullptr ? fusion->standardPalette() : QPalette();
        // QStyleFactory::create hands back a style the caller owns, deleted once its palette is
        // copied; a null one falls back to a default QPalette.
        delete fusion;
        return light;
    }
    return desktop;
}

void AppTheme::Apply(int kind) {
    // current_ starts at -1, so the first call always acts. When ApplySkin fails, current_ still
    // says kNormalBlue but the desktop's look is shown.
    const int wanted = kind == kSystem ? kSystem : kNormalBlue;
    if (wanted == current_) {
        return;
    }
    current_ = wanted;
    if (wanted == kNormalBlue && ApplySkin(app_, stylesFolder_, QStringLiteral("NormalBlue"))) {
        return;
    }
    ShowSystemLook();
    AskPortal();
}

void AppTheme::ShowSystemLook() {
    // The skin's style sheet is cleared first, and the desktop style is recreated only when
    // another one is in use.
    app_.setStyleSheet(QString());
    if (QApplication::style()->name() != desktopStyle_) {
        if (QStyle* style = QStyleFactory::create(desktopStyle_)) {
            QApplication::setStyle(style);
        }
    }
    QApplication::setPalette(SystemPalette(desktopPalette_, preference_));
}

void AppTheme::AskPortal() {
    if (portalAsked_) {
        return;
    }
    // Set before the bus check, so a missing session bus is not tried again.
    portalAsked_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(OnPortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                       QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    // Never waited for: the desktop's palette shows until the answer comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalWaitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                // The watcher emits finished from itself, so it is deleted later rather than here.
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isError()) {
                    return;
                }
                // Read wraps the value once more than the signal does.
                QVariant value = reply.value().variant();
                if (value.canConvert<QDBusVariant>()) {
                    value = value.value<QDBusVariant>().variant();
                }
                OnPortalSettingChanged(kAppearance, kColorScheme, QDBusVariant(value));
            });
}

void AppTheme::OnPortalSettingChanged(const QString& group, const QString& key,
                                      const QDBusVariant& value) {
    // SettingChanged reports every portal setting; only the colour scheme matters here.
    if (group != kAppearance || key != kColorScheme) {
        return;
    }
    bool ok = false;
    const uint preference = value.variant().toUInt(&ok);
    // A value that is not a number, or the one already held, changes nothing.
    if (!ok || preference == preference_) {
        return;
    }
    preference_ = preference;
    // While the skin is shown the preference is only stored; the next switch to System uses it.
    if (current_ == kSystem) {
        ShowSystemLook();
    }
}

}  // namespace lumio::gui
