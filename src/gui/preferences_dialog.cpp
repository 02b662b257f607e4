/*
 * Runs the Preferences dialog over a reference to the window's settings. The constructor copies
 * the settings into the two pages' fields and pushes them into the controls; only OnOK, once the
 * proxy entries pass its checks, copies the fields back and applies the proxy configuration. Reset
 * to defaults changes only the pages' fields and controls, so Cancel afterwards leaves the
 * settings untouched. Get from System parses the text from the supplied function and fills in
 * server and port.
 */
#include "gui/preferences_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/app_icon.h"
#include "gui/dialog_units.h"
#include "gui/download_options_group.h"
#include "gui/lang_text.h"
#include "gui/preference_pages.h"
#include "net/proxy_login.h"
#include "ui/main_window.h"
#include "ui/main_window_settings.h"
#include "ui/system_proxy.h"

namespace lumio::gui {
namespace {

QString Product() {
    return QString::fromUtf8(kProductName);
}

// What the framework says when a box meant for a whole number holds something else.
constexpr const char* kNotAnInteger = "Please enter an integer.";

// The message for a proxy login that is to be used but cannot go out as the one Basic login it
// means; null when there is nothing to say.
const char* ProxyLoginFaultKey(const CTabProxy& proxy) {
    // Nothing is checked unless both the proxy and its login are on, so a user name that would
    // fail is accepted while either option is off.
    if (proxy.useProxy == 0 || proxy.useLogin == 0) {
        return nullptr;
    }
    // A result outside the listed cases ends at the final null return.
    switch (CheckProxyLogin(proxy.user, proxy.password)) {
        case ProxyLoginFault::kNone:
            return nullptr;
        case ProxyLoginFault::kColonInUser:
            return "IDS_PREFERENCE_PROXY_USER_COLON";
        case ProxyLoginFault::kTooLong:
            return "IDS_PREFERENCE_PROXY_LOGIN_TOO_LONG";
    }
    return nullptr;
}

}  // namespace

CPreferenceDlg::CPreferenceDlg(MainWindowSettings& settings, Desktop desktop,
                               std::function<std::string()> systemProxy, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      desktop_(std::move(desktop)),
      systemProxy_(std::move(systemProxy)) {
    const QIcon icon = ApplicationIcon();
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    tabs_ = new QTabWidget(this);
    general_ = new CTabGeneral(tabs_);
    proxy_ = new CTabProxy(tabs_);

    general_->playSound = settings.playSound;
    general_->showPopup = settings.showPopup;
    general_->openExplorer = settings.openExplorer;
    general_->chooseStream = settings.chooseStream;
    general_->autoCheckUpdate = settings.autoCheckUpdate;
    general_->queueGroup->values = DownloadOptionsGroup::Values::Of(settings);
    proxy_->useProxy = settings.useProxy;
    proxy_->server = settings.proxyServer;
    proxy_->port = settings.proxyPort;
    proxy_->useLogin = settings.proxyLogin;
    proxy_->user = settings.proxyUser;
    proxy_->password = settings.proxyPassword;

    tabs_->addTab(general_, Text("GENERALTAB", "IDS_GENERAL_CAPTION"));
    tabs_->addTab(proxy_, Text("PROXYTAB", "IDS_PROXY_CAPTION"));
    tabs_->setCurrentIndex(0);

    reset_ = new QPushButton(Text("PREFERENCEDLG", "IDS_PREFERENCE_RESETDEFAULT"), this);
    // With auto-default off, focusing Reset or Cancel does not make it the default button, so
    // Enter keeps pressing OK.
    reset_->setAutoDefault(false);
    ok_ = new QPushButton(Text("PREFERENCEDLG", "IDS_PREFERENCE_OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(Text("PREFERENCEDLG", "IDS_PREFERENCE_CANCEL"), this);
    cancel_->setAutoDefault(false);
    setWindowTitle(Text("PREFERENCEDLG", "IDS_PREFERENCE_TITLE"));
    BuildLayout();

    connect(ok_, &QPushButton::clicked, this, &CPreferenceDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset_, &QPushButton::clicked, this, &CPreferenceDlg::OnResetToDefaults);
    connect(proxy_->systemButton, &QPushButton::clicked, this, &CPreferenceDlg::OnGetFromSystem);

    // The page constructors already pushed their default fields; this second push shows the
    // settings copied above, and ApplyEnabling then matches useProxy and useLogin.
    general_->PushValues();
    proxy_->PushValues();
    proxy_->ApplyEnabling();
    general_->setFocus();
}

void CPreferenceDlg::BuildLayout() {
    // The template's places; the pages and the buttons grow with their texts, and the dialog
    // with them.
    const DialogUnits du(font());
    tabs_->setMinimumSize(du.Width(7, 302), du.Height(7, 141));
    const auto size = [&du](QPushButton* button, int x, int width) {
        button->setMinimumWidth(du.Width(x, width));
        button->setFixedHeight(du.Height(155, 14));
    };
    size(reset_, 7, 137);
    size(ok_, 199, 50);
    size(cancel_, 259, 50);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(reset_);
    buttons->addSpacing(du.X(2));
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addSpacing(du.X(259) - du.X(249));
    buttons->addWidget(cancel_);
    auto* dialog = new QVBoxLayout(this);
    dialog->setSpacing(0);
    dialog->setContentsMargins(du.X(7), du.Y(7), du.X(316) - du.X(309), du.Y(176) - du.Y(169));
    dialog->addWidget(tabs_);
    dialog->addSpacing(du.Y(155) - du.Y(148));
    dialog->addLayout(buttons);
    // With SetFixedSize the dialog always takes its layout's size hint, so it grows with longer
    // texts and the user cannot resize it.
    dialog->setSizeConstraint(QLayout::SetFixedSize);
}

bool CPreferenceDlg::PullProxyValues() {
    if (proxy_->PullValues()) {
        return true;
    }
    // On failure the Proxy page is brought to the front and, after the message, the port text is
    // selected so it can be retyped.
    tabs_->setCurrentWidget(proxy_);
    desktop_.inform(this, QString::fromLatin1(kNotAnInteger), Product());
    proxy_->portBox->setFocus();
    proxy_->portBox->selectAll();
    return false;
}

void CPreferenceDlg::OnOK() {
    general_->PullValues();
    // A port that is no integer keeps the old port and leaves login, user and password as
    // they were; OK still goes on with the rest.
    PullProxyValues();
    // OK stops here before any setting is written, though the page fields already hold the pulled
    // values.
    if (proxy_->useProxy != 0 && proxy_->server.empty()) {
        desktop_.inform(this, Text("PREFERENCEDLG", "IDS_PREFERENCE_PROXY_NULL"), Product());
        return;
    }
    if (const char* key = ProxyLoginFaultKey(*proxy_)) {
        tabs_->setCurrentWidget(proxy_);
        desktop_.inform(this, Text("PREFERENCEDLG", key), Product());
        proxy_->userBox->setFocus();
        proxy_->userBox->selectAll();
        return;
    }
    // Past both checks every page field goes to the settings, and ApplyProxyConfig runs with the
    // new proxy values before the dialog closes.
    settings_.playSound = general_->playSound;
    settings_.showPopup = general_->showPopup;
    settings_.openExplorer = general_->openExplorer;
    settings_.chooseStream = general_->chooseStream;
    settings_.autoCheckUpdate = general_->autoCheckUpdate;
    general_->queueGroup->values.ApplyTo(settings_);
    settings_.useProxy = proxy_->useProxy;
    settings_.proxyLogin = proxy_->useLogin;
    settings_.proxyServer = proxy_->server;
    settings_.proxyPort = proxy_->port;
    settings_.proxyUser = proxy_->user;
    settings_.proxyPassword = proxy_->password;
    settings_.ApplyProxyConfig();
    accept();
}

void CPreferenceDlg::OnResetToDefaults() {
    if (!desktop_.askYesNo(this, Text("PREFERENCEDLG", "IDS_PREFERENCE_MESSAGE_RESET_DEFAULTS"),
                           Product())) {
        return;
    }
    // Only the page fields are reset; settings_ keeps its values until OK, so Cancel after a reset
    // discards the reset.
    general_->playSound = OptionDefaults::kPlaySound;
    general_->showPopup = OptionDefaults::kShowPopup;
    general_->openExplorer = OptionDefaults::kOpenExplorer;
    general_->chooseStream = OptionDefaults::kChooseStream;
    general_->autoCheckUpdate = OptionDefaults::kAutoCheckUpdate;
    general_->queueGroup->values = {};
    proxy_->useProxy = OptionDefaults::kUseProxy;
    proxy_->useLogin = OptionDefaults::kProxyLogin;
    proxy_->server.clear();
    proxy_->port = OptionDefaults::kProxyPort;
    proxy_->user.clear();
    proxy_->password.clear();
    // The reset fields are then pushed into both pages, and enabling follows the reset useProxy
    // and useLogin.
    general_->ApplyTexts();
    general_->PushValues();
    proxy_->ApplyTexts();
    proxy_->PushValues();
    proxy_->ApplyEnabling();
}

void CPreferenceDlg::OnGetFromSystem() {
    // The controls are pulled first because PushValues below rewrites every proxy control from the
    // fields, which would otherwise drop unsaved edits; a rejected port is reported but the lookup
    // still runs.
    PullProxyValues();
    const std::optional<ProxyAddress> found =
        ParseProxyText(systemProxy_ ? systemProxy_() : std::string());
    if (!found) {
        desktop_.inform(this, Text("PROXYTAB", "IDS_PROXY_NOT_FOUND"), Product());
        return;
    }
    // Only server and port change; the proxy and login options keep their pulled values, so the
    // filled boxes can stay disabled.
    proxy_->server = found->server;
    proxy_->port = found->port;
    proxy_->PushValues();
    proxy_->ApplyEnabling();
}

}  // namespace lumio::gui
