/*
 * Builds the General and Proxy pages of the Preferences dialog and moves option values between
 * each page's public fields and its controls. Each constructor creates the controls, sets their
 * language texts, lays them out and then pushes the fields into the controls. PushValues copies
 * fields to controls and PullValues copies them back, so a caller sets the fields before pushing
 * and pulls before reading them. Both pages derive from PreferencePage, which keeps Escape, Return
 * and Enter from reaching the dialog, and the Proxy page keeps its enabling in step with its two
 * check boxes.
 */
#include "gui/preference_pages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/download_options_group.h"
#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

// A TCP port; anything outside is treated as no integer at all.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// Return and Enter are separate Qt keys (main keyboard and keypad), so both are tested.
bool IsDialogKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
           event->key() == Qt::Key_Enter;
}

// A label names the box it labels (without its colon) for screen readers.
void Label(QLabel* label, QWidget* field, const QString& text) {
    label->setText(text);
    label->setBuddy(field);
    // The accessible name drops surrounding spaces and one trailing colon, so a label text "Port:
    // " names its box "Port".
    QString name = text.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    field->setAccessibleName(name);
}

}  // namespace

void PreferencePage::keyPressEvent(QKeyEvent* event) {
    // Accepting the event without calling the base class stops it from propagating to the dialog,
    // where Escape would reject and Enter would press the default button.
    if (IsDialogKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencePage::keyReleaseEvent(QKeyEvent* event) {
    // Releases of the same keys are held back in the same way; any other key goes to QWidget,
    // which leaves it for the parent.
    if (IsDialogKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

CTabGeneral::CTabGeneral(QWidget* parent) : PreferencePage(parent) {
    updateGroup_ = new QGroupBox(this);
    afterGroup_ = new QGroupBox(this);
    checkUpdateBox = new QCheckBox(this);
    playSoundBox = new QCheckBox(this);
    popupBox = new QCheckBox(this);
    explorerBox = new QCheckBox(this);
    downloadsGroup_ = new QGroupBox(this);
    chooseStreamBox = new QCheckBox(this);
    queueGroup = new DownloadOptionsGroup(this);
    // Texts are set before BuildLayout, whose control sizes grow with the texts, and values are
    // pushed into the finished controls last.
    ApplyTexts();
    BuildLayout();
    PushValues();
}

void CTabGeneral::ApplyTexts() {
    updateGroup_->setTitle(Text("GENERALTAB", "IDS_GENERAL_UPDATE"));
    afterGroup_->setTitle(Text("GENERALTAB", "IDS_GENERAL_AFTER_COMPLETE"));
    checkUpdateBox->setText(Text("GENERALTAB", "IDS_GENERAL_CHECK_UPDATE"));
    playSoundBox->setText(Text("GENERALTAB", "IDS_GENERAL_PLAY_SOUND"));
    popupBox->setText(Text("GENERALTAB", "IDS_GENERAL_NOTIFICATION"));
    explorerBox->setText(Text("GENERALTAB", "IDS_GENERAL_EXPLORER"));
    downloadsGroup_->setTitle(Text("GENERALTAB", "IDS_GENERAL_DOWNLOADS"));
    chooseStreamBox->setText(Text("GENERALTAB", "IDS_GENERAL_CHOOSE_STREAM"));
    queueGroup->ApplyTexts();
}

void CTabGeneral::PushValues() {
    // Any nonzero field shows as checked, while PullValues writes back only 0 or 1, so a stored 2
    // becomes 1 after a pull.
    playSoundBox->setChecked(playSound != 0);
    popupBox->setChecked(showPopup != 0);
    explorerBox->setChecked(openExplorer != 0);
    checkUpdateBox->setChecked(autoCheckUpdate != 0);
    chooseStreamBox->setChecked(chooseStream != 0);
    queueGroup->PushValues();
}

void CTabGeneral::PullValues() {
    playSound = playSoundBox->isChecked() ? 1 : 0;
    showPopup = popupBox->isChecked() ? 1 : 0;
    openExplorer = explorerBox->isChecked() ? 1 : 0;
    autoCheckUpdate = checkUpdateBox->isChecked() ? 1 : 0;
    chooseStream = chooseStreamBox->isChecked() ? 1 : 0;
    queueGroup->PullValues();
}

// ---------------------------------------------------------------------------------------------

CTabProxy::CTabProxy(QWidget* parent) : PreferencePage(parent) {
    frame_ = new QGroupBox(this);  // the check box 1060 is its title
    useProxyBox = new QCheckBox(this);
    // The filled background lets the check box, which stands over the frame's top line as its
    // title, hide the line behind its text.
    useProxyBox->setAutoFillBackground(true);
    serverLabel_ = new QLabel(this);
    serverBox = new QLineEdit(this);
    portLabel_ = new QLabel(this);
    portBox = new QLineEdit(this);
    systemButton = new QPushButton(this);
    loginBox = new QCheckBox(this);
    userLabel_ = new QLabel(this);
    userBox = new QLineEdit(this);
    passwordLabel_ = new QLabel(this);
    passwordBox = new QLineEdit(this);
    passwordBox->setEchoMode(QLineEdit::Password);

    // A click takes only the two options: a half-typed port is judged when it is used.
    connect(useProxyBox, &QCheckBox::clicked, this, [this](bool on) {
        useProxy = on ? 1 : 0;
        ApplyEnabling();
    });
    connect(loginBox, &QCheckBox::clicked, this, [this](bool on) {
        useLogin = on ? 1 : 0;
        ApplyEnabling();
    });
    // ApplyEnabling reads the fields rather than the check boxes, so it must follow PushValues.
    ApplyTexts();
    BuildLayout();
    PushValues();
    ApplyEnabling();
}

void CTabProxy::ApplyTexts() {
    useProxyBox->setText(Text("PROXYTAB", "IDS_PROXY_SETTINGS"));
    Label(serverLabel_, serverBox, Text("PROXYTAB", "IDS_PROXY_SERVER"));
    Label(portLabel_, portBox, Text("PROXYTAB", "IDS_PROXY_PORT"));
    systemButton->setText(Text("PROXYTAB", "IDS_PROXY_GET_FROM_IE"));
    loginBox->setText(Text("PROXYTAB", "IDS_PROXY_LOGIN_SERVER"));
    Label(userLabel_, userBox, Text("PROXYTAB", "IDS_PROXY_USER"));
    Label(passwordLabel_, passwordBox, Text("PROXYTAB", "IDS_PROXY_PASSWORD"));
}

void CTabProxy::PushValues() {
    useProxyBox->setChecked(useProxy != 0);
    serverBox->setText(QString::fromStdString(server));
    portBox->setText(QString::number(port));
    loginBox->setChecked(useLogin != 0);
    userBox->setText(QString::fromStdString(user));
    passwordBox->setText(QString::fromStdString(password));
}

bool CTabProxy::PullValues() {
    useProxy = useProxyBox->isChecked() ? 1 : 0;
    // The server text is taken before the port is checked, so a rejected port still leaves
    // useProxy and server updated.
    server = serverBox->text().toStdString();
    bool number = false;
    // Surrounding spaces are dropped before parsing: " 8080 " gives 8080, while "80a", an empty
    // box, "0" or "70000" make the pull fail.
    const int value = portBox->text().trimmed().toInt(&number);
    if (!number || value < kLowestPort || value > kHighestPort) {
        return false;
    }
    port = value;
    useLogin = loginBox->isChecked() ? 1 : 0;
    user = userBox->text().toStdString();
    password = passwordBox->text().toStdString();
    return true;
}

void CTabProxy::ApplyEnabling() {
    const bool on = useProxy != 0;
    serverBox->setEnabled(on);
    portBox->setEnabled(on);
    loginBox->setEnabled(on);
    systemButton->setEnabled(on);
    userBox->setEnabled(on && useLogin != 0);
    passwordBox->setEnabled(on && useLogin != 0);
}

}  // namespace lumio::gui
