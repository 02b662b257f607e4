#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>

class QApplication;

namespace lumio::gui {

// The program's look: the designed NormalBlue skin (the default), or the desktop's own look
// ("System"), light or dark as the desktop prefers. The choice is the stored "theme" option.
class AppTheme : public QObject {
    Q_OBJECT

public:
    enum Kind : int { kNormalBlue = 0, kSystem = 1 };

    // Notes the desktop's style and palette before any skin is applied. stylesFolder holds the
    // skin's files. The desktop portal is asked for its colour scheme on the session bus once
    // the System look is chosen, never before.
    AppTheme(QApplication& app, QString stylesFolder);

    // Applies kind (an unknown value counts as the skin); the skin falls back to the
    // desktop's look when its files are missing. Nothing happens when kind is already shown.
    void Apply(int kind);
    int Current() const { return current_; }

    // The portal's colour-scheme value: 0 no preference, 1 dark, 2 light.
    static constexpr uint kNoPreference = 0;
    static constexpr uint kPreferDark = 1;
    static constexpr uint kPreferLight = 2;
    // The palette the System look shows for the desktop's palette and preference.
    static QPalette SystemPalette(const QPalette& desktop, uint preference);
    static bool IsDark(const QPalette& palette);

private slots:
    void OnPortalSettingChanged(const QString& group, const QString& key,
                                const QDBusVariant& value);

private:
    void AskPortal();
    void ShowSystemLook();

    QApplication& app_;
    QString stylesFolder_;
    QString desktopStyle_;
    QPalette desktopPalette_;
    uint preference_ = kNoPreference;
    bool portalAsked_ = false;
    int current_ = -1;
};

}  // namespace lumio::gui
