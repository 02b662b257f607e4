#include "gui/preference_pages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/dialog_units.h"
#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

// A TCP port; anything outside is treated as no integer at all.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

bool IsDialogKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
           event->key() == Qt::Key_Enter;
}

// A label names the box it labels (without its colon) for screen readers.
void Label(QLabel* label, QWidget* field, const QString& text) {
    label->setText(text);
    label->setBuddy(field);
    QString name = text.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    field->setAccessibleName(name);
}

}  // namespace

void PreferencePage::keyPressEvent(QKeyEvent* event) {
    if (IsDialogKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencePage::keyReleaseEvent(QKeyEvent* event) {
    if (IsDialogKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

CTabGeneral::CTabGeneral(QWidget* parent) : PreferencePage(parent) {
    const DialogUnits du(font());
    updateGroup_ = new QGroupBox(this);
    updateGroup_->setGeometry(du.Rect(7, 7, 282, 32));
    afterGroup_ = new QGroupBox(this);
    afterGroup_->setGeometry(du.Rect(7, 50, 281, 43));
    checkUpdateBox = new QCheckBox(this);
    checkUpdateBox->setGeometry(du.Rect(18, 20, 130, 10));
    playSoundBox = new QCheckBox(this);
    playSoundBox->setGeometry(du.Rect(17, 64, 130, 10));
    popupBox = new QCheckBox(this);
    popupBox->setGeometry(du.Rect(151, 64, 130, 10));
    explorerBox = new QCheckBox(this);
    explorerBox->setGeometry(du.Rect(17, 76, 130, 10));
    ApplyTexts();
    PushValues();
}

void CTabGeneral::ApplyTexts() {
    updateGroup_->setTitle(Text("GENERALTAB", "IDS_GENERAL_UPDATE"));
    afterGroup_->setTitle(Text("GENERALTAB", "IDS_GENERAL_AFTER_COMPLETE"));
    checkUpdateBox->setText(Text("GENERALTAB", "IDS_GENERAL_CHECK_UPDATE"));
    playSoundBox->setText(Text("GENERALTAB", "IDS_GENERAL_PLAY_SOUND"));
    popupBox->setText(Text("GENERALTAB", "IDS_GENERAL_NOTIFICATION"));
    explorerBox->setText(Text("GENERALTAB", "IDS_GENERAL_EXPLORER"));
}

void CTabGeneral::PushValues() {
    playSoundBox->setChecked(playSound != 0);
    popupBox->setChecked(showPopup != 0);
    explorerBox->setChecked(openExplorer != 0);
    checkUpdateBox->setChecked(autoCheckUpdate != 0);
}

void CTabGeneral::PullValues() {
    playSound = playSoundBox->isChecked() ? 1 : 0;
    showPopup = popupBox->isChecked() ? 1 : 0;
    openExplorer = explorerBox->isChecked() ? 1 : 0;
    autoCheckUpdate = checkUpdateBox->isChecked() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------

CTabProxy::CTabProxy(QWidget* parent) : PreferencePage(parent) {
    const DialogUnits du(font());
    auto* frame = new QGroupBox(this);  // the check box 1060 is its title
    frame->setGeometry(du.Rect(7, 10, 289, 62));
    useProxyBox = new QCheckBox(this);
    useProxyBox->setGeometry(du.Rect(19, 7, 100, 10));
    useProxyBox->setAutoFillBackground(true);
    serverLabel_ = new QLabel(this);
    serverLabel_->setGeometry(du.Rect(19, 22, 36, 8));
    serverBox = new QLineEdit(this);
    serverBox->setGeometry(du.Rect(57, 19, 72, 14));
    portLabel_ = new QLabel(this);
    portLabel_->setGeometry(du.Rect(150, 22, 26, 8));
    portBox = new QLineEdit(this);
    portBox->setGeometry(du.Rect(177, 19, 27, 14));
    systemButton = new QPushButton(this);
    systemButton->setGeometry(du.Rect(214, 19, 70, 14));
    loginBox = new QCheckBox(this);
    loginBox->setGeometry(du.Rect(19, 36, 150, 10));
    userLabel_ = new QLabel(this);
    userLabel_->setGeometry(du.Rect(19, 53, 36, 8));
    userBox = new QLineEdit(this);
    userBox->setGeometry(du.Rect(57, 50, 72, 14));
    passwordLabel_ = new QLabel(this);
    passwordLabel_->setGeometry(du.Rect(145, 53, 42, 8));
    passwordBox = new QLineEdit(this);
    passwordBox->setGeometry(du.Rect(189, 50, 72, 14));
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
    ApplyTexts();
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
    server = serverBox->text().toStdString();
    bool number = false;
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
