#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "gui/desktop.h"

class QPushButton;
class QTabWidget;

namespace lumio {
class MainWindowSettings;
}

namespace lumio::gui {

class CTabGeneral;
class CTabProxy;

// The Preferences dialog (dialog 150) with its General and Proxy pages. The pages work on
// copies of the window's options; only OK writes them back and hands the proxy to every new
// connection. The options reach the store with the window's next save.
class CPreferenceDlg : public QDialog {
    Q_OBJECT

public:
    // systemProxy gives the desktop's proxy text ("Get from System").
    CPreferenceDlg(MainWindowSettings& settings, Desktop desktop,
                   std::function<std::string()> systemProxy, QWidget* parent);

    CTabGeneral* General() const { return general_; }
    CTabProxy* Proxy() const { return proxy_; }
    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ResetButton() const { return reset_; }

    void OnOK();
    void OnResetToDefaults();
    void OnGetFromSystem();

private:
    void BuildLayout();
    // The integer rule of the port box; false (after saying so) when it holds no integer from
    // 1 to 65535.
    bool PullProxyValues();

    MainWindowSettings& settings_;
    Desktop desktop_;
    std::function<std::string()> systemProxy_;
    QTabWidget* tabs_ = nullptr;
    CTabGeneral* general_ = nullptr;
    CTabProxy* proxy_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* reset_ = nullptr;
};

}  // namespace lumio::gui
