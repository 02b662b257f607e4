#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "ui/main_window_settings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumio::gui {

class DownloadOptionsGroup;

// A page of the Preferences dialog. Escape and Enter never leave a page, so they can neither
// cancel nor confirm the dialog while the focus is inside one.
class PreferencePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The General page (dialog 151): the after-completion options, the update option and the
// queue's options.
class CTabGeneral : public PreferencePage {
public:
    explicit CTabGeneral(QWidget* parent);

    void ApplyTexts();
    void PushValues();
    void PullValues();

    int32_t playSound = OptionDefaults::kPlaySound;
    int32_t showPopup = OptionDefaults::kShowPopup;
    int32_t openExplorer = OptionDefaults::kOpenExplorer;
    int32_t autoCheckUpdate = OptionDefaults::kAutoCheckUpdate;
    int32_t chooseStream = OptionDefaults::kChooseStream;

    QCheckBox* chooseStreamBox = nullptr;
    QCheckBox* playSoundBox = nullptr;    // 1049
    QCheckBox* popupBox = nullptr;        // 1050
    QCheckBox* explorerBox = nullptr;     // 1051
    QCheckBox* checkUpdateBox = nullptr;  // 1052
    DownloadOptionsGroup* queueGroup = nullptr;

private:
    // The template's places in rows and columns that grow with the texts
    // (preference_pages_layout.cpp).
    void BuildLayout();

    QGroupBox* updateGroup_ = nullptr;  // 1067
    QGroupBox* afterGroup_ = nullptr;   // 1068
    QGroupBox* downloadsGroup_ = nullptr;
};

// The Proxy page (dialog 152).
class CTabProxy : public PreferencePage {
public:
    explicit CTabProxy(QWidget* parent);

    void ApplyTexts();
    void PushValues();
    // Takes the controls' values in their order; false when the port box holds no integer
    // from 1 to 65535: the port then keeps its value and login, user and password are not
    // taken.
    bool PullValues();
    // Proxy off: every proxy control disabled. On: server, port and login enabled, user and
    // password by the login option, "Get from System" enabled.
    void ApplyEnabling();

    int32_t useProxy = OptionDefaults::kUseProxy;
    std::string server;
    int32_t port = OptionDefaults::kProxyPort;
    int32_t useLogin = OptionDefaults::kProxyLogin;
    std::string user;
    std::string password;

    QCheckBox* useProxyBox = nullptr;     // 1060
    QLineEdit* serverBox = nullptr;       // 1053
    QLineEdit* portBox = nullptr;         // 1054
    QPushButton* systemButton = nullptr;  // 1029
    QCheckBox* loginBox = nullptr;        // 1055
    QLineEdit* userBox = nullptr;         // 1057
    QLineEdit* passwordBox = nullptr;     // 1058

private:
    // The template's places in rows and columns that grow with the texts
    // (preference_pages_layout.cpp).
    void BuildLayout();

    QGroupBox* frame_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLabel* userLabel_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
};

}  // namespace lumio::gui
