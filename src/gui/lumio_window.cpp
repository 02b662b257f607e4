#include "gui/lumio_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "core/lang/lang_catalogue.h"
#include "gui/accessible_widgets.h"
#include "gui/colorref.h"
#include "gui/data_paths.h"
#include "gui/dialog_units.h"
#include "gui/elided_line.h"
#include "gui/lang_text.h"
#include "gui/options_menu.h"
#include "gui/progress_bar.h"
#include "gui/see_through_controls.h"
#include "gui/tray_icon.h"
#include "gui/url_edit.h"

namespace lumio::gui {

// The client area: draws the two banner bands behind the controls.
class LumioWindow::Canvas : public QWidget {
public:
    // firstPainted runs once, after the first paint has been shown.
    Canvas(QWidget* parent, std::function<void()> firstPainted)
        : QWidget(parent), firstPainted_(std::move(firstPainted)) {
        const QString images = DataFolder(QStringLiteral("Images"));
        top_ = StretchedPicture(images + QStringLiteral("/banner_top.svg"));
        bottom_ = StretchedPicture(images + QStringLiteral("/banner_bottom.svg"));
    }
    // The bands' rows; they always span the whole width, however wide the texts make it.
    int topBandHeight = 0;
    int bottomBandTop = 0;
    int bottomBandHeight = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        bottom_.Draw(painter, QRect(0, bottomBandTop, width(), bottomBandHeight));
        top_.Draw(painter, QRect(0, 0, width(), topBandHeight));
        if (firstPainted_) {
            QTimer::singleShot(0, this, std::exchange(firstPainted_, nullptr));
        }
    }

private:
    std::function<void()> firstPainted_;
    StretchedPicture top_;
    StretchedPicture bottom_;
};

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The designed dialog font is 8 points; its face is whatever the desktop uses for its UI.
QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

// START wants a serif face 20 pixels high at weight 500.
QFont StartFont() {
    QFont font(QStringLiteral("Cambria"));
    if (!QFontInfo(font).exactMatch()) {
        font = QFont(QStringLiteral("serif"));
        font.setStyleHint(QFont::Serif);
    }
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

LumioWindow::LumioWindow(MainWindowSettings settings, Desktop desktop, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      desktop_(std::move(desktop)),
      app_(*this, std::move(settings), LumioApplication::StoreOpening::kOnRequest) {
    setWindowTitle(QString::fromUtf8(kProductName));
    setAcceptDrops(true);
    setFont(DialogFont());
    InstallAccessibleInterfaces();
    BuildControls();
    BuildStatusBar();
    BuildTaskList();
    SetTabOrder();
    // The window may be widened; its designed size is the least (FitToDesign).
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    FitToDesign();
}

void LumioWindow::FitToDesign() {
    centralWidget()->layout()->activate();
    layout()->activate();
    const QSize designed = layout()->sizeHint();
    // A window at its least width follows the texts, narrower too; a widened one keeps its width.
    const bool widened = width() > minimumWidth();
    setMinimumSize(designed);
    setMaximumHeight(designed.height());
    resize(widened ? std::max(width(), designed.width()) : designed.width(), designed.height());
}

LumioWindow::~LumioWindow() {
    if (initialized_ && !shutDown_) {
        // Never destroyed with services running: they may be about to send to this window.
        Shutdown();
        while (!shutDown_) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    while (busyCursors_ > 0) {
        SetBusyCursor(false);
    }
}

void LumioWindow::BuildControls() {
    canvas_ = new Canvas(this, [this] { FinishStart(); });
    setCentralWidget(canvas_);

    for (CMyStatic*& caption : captions_) {
        caption = new CMyStatic(canvas_);
    }
    url_ = new CMyEdit(canvas_);
    url_->setAcceptDrops(false);  // the window takes a dropped link whole, not inserted
    help_ = new CMyButton(canvas_);
    saveDir_ = new QLineEdit(canvas_);
    saveDir_->setReadOnly(true);
    browse_ = new CMyButton(canvas_);
    showFolder_ = new CMyButton(canvas_);
    output_ = new QComboBox(canvas_);
    output_->setMaxVisibleItems(13);
    quality_ = new CMyStatic(canvas_);
    title_ = new ElidedLine(canvas_);
    status_ = new ElidedLine(canvas_);
    open_ = new CMyButton(canvas_);
    progress_ = new CLMProgressBar(canvas_);
    start_ = new CMyButton(canvas_);
    start_->setObjectName(QStringLiteral("start"));
    start_->setFont(StartFont());
    optionsButton_ = new CMyButton(canvas_);
    addToQueue_ = new CMyButton(canvas_);
    for (QLabel* value : {static_cast<QLabel*>(quality_), static_cast<QLabel*>(title_),
                          static_cast<QLabel*>(status_)}) {
        value->setTextFormat(Qt::PlainText);
    }
    // The menu is the button's child, so screen readers find it below the button.
    options_ = new OptionsMenu(optionsButton_);
    // Captions label their fields for screen readers (the "labelled by" relation).
    captions_[0]->setBuddy(url_);
    captions_[1]->setBuddy(saveDir_);
    captions_[2]->setBuddy(output_);
    BuildLayout();
    // PROGRESS sits on the bottom banner, a light picture in every theme: its text keeps the
    // banner's dark ink, also when a dark desktop palette would make it light.
    QPalette onBanner = captions_[6]->palette();
    onBanner.setColor(QPalette::WindowText, QColor(0x1c, 0x2a, 0x3a));
    captions_[6]->setPalette(onBanner);
    // The banners behind the first and the last rows, as the template draws them.
    const DialogUnits du(font());
    canvas_->topBandHeight = du.Y(49);
    canvas_->bottomBandTop = du.Y(147);
    canvas_->bottomBandHeight = du.Y(178) - du.Y(147);

    connect(start_, &QPushButton::clicked, this, &LumioWindow::OnStart);
    connect(browse_, &QPushButton::clicked, this, &LumioWindow::OnBrowse);
    connect(showFolder_, &QPushButton::clicked, this, &LumioWindow::OnShowFolder);
    connect(open_, &QPushButton::clicked, this, &LumioWindow::OnOpen);
    connect(help_, &QPushButton::clicked, this, &LumioWindow::OnHelp);
    connect(optionsButton_, &QPushButton::clicked, this, &LumioWindow::OnOptions);
    connect(options_, &OptionsMenu::command, this, &LumioWindow::OnCommand);
    connect(url_, &CMyEdit::urlEdited, this, [this] { Logic().OnUrlEdited(); });
    connect(output_, &QComboBox::activated, this,
            [this](int index) { Logic().SetOutputFormatIndex(index); });
}

void LumioWindow::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    const double scale = logicalDpiX() / 96.0;
    const int widths[] = {static_cast<int>(120 * scale), static_cast<int>(150 * scale) + 30, 0};
    for (int i = 0; i < 3; ++i) {
        panes_[i] = new QLabel(bar);
        if (widths[i] > 0) {
            panes_[i]->setFixedWidth(widths[i]);
        }
        bar->addWidget(panes_[i], widths[i] > 0 ? 0 : 1);
    }
}

void LumioWindow::SetTabOrder() {
    QWidget* const order[] = {url_,  saveDir_, browse_,     showFolder_,    output_,
                              open_, start_,   addToQueue_, optionsButton_, help_};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    url_->setFocus();
}

CMyButton* LumioWindow::ButtonById(int id) const {
    switch (id) {
        case 1003:
            return browse_;
        case 1004:
            return showFolder_;
        case 1007:
            return help_;
        case 1017:
            return start_;
        case 1019:
            return optionsButton_;
        case 1029:
            return open_;
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// The logic's port

void LumioWindow::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void LumioWindow::PostAfterPause(std::chrono::milliseconds pause, std::function<void()> task) {
    QTimer::singleShot(pause, this, std::move(task));
}

void LumioWindow::ShowStatusLine(const std::string& text) {
    status_->setText(Q(text));
}

void LumioWindow::ShowPane(StatusPane pane, const std::string& text) {
    if (pane >= 0 && pane < static_cast<int>(panes_.size())) {
        panes_[pane]->setText(Q(text));
    }
}

void LumioWindow::ShowButtonCaption(const std::string& caption) {
    start_->setText(Q(caption));
}

void LumioWindow::EnableButton(bool enable) {
    start_->setEnabled(enable);
}

void LumioWindow::ShowTitleLine(const std::string& text) {
    title_->setText(Q(text));
}

void LumioWindow::ShowQualityLabel(const std::string& text) {
    quality_->setText(Q(text));
}

void LumioWindow::ShowProgress(int percent, const ProgressColors& colors) {
    progress_->colourA = colors.textOverEmpty;
    progress_->colourB = colors.textOverFilled;
    progress_->gradientTop3 = colors.gradientTop;
    progress_->gradientBottom3 = colors.gradientBottom;
    progress_->SetPos(percent);
}

void LumioWindow::EnableInputs(bool enable) {
    for (QWidget* input : {static_cast<QWidget*>(url_), static_cast<QWidget*>(browse_),
                           static_cast<QWidget*>(showFolder_),
                           static_cast<QWidget*>(optionsButton_), static_cast<QWidget*>(output_)}) {
        input->setEnabled(enable);
    }
    // The disabled URL box handed the focus on (to the save folder's field, its text
    // selected); the next address is typed into the URL box.
    if (enable && !url_->hasFocus()) {
        url_->setFocus(Qt::OtherFocusReason);
    }
}

void LumioWindow::EnableOpenButton(bool enable) {
    open_->setEnabled(enable);
}

void LumioWindow::ShowError(const std::string& text, const std::string& caption) {
    desktop_.showError(this, Q(text), Q(caption));
}

void LumioWindow::SetBusyCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyCursors_;
    } else if (busyCursors_ > 0) {
        QApplication::restoreOverrideCursor();
        --busyCursors_;
    }
}

void LumioWindow::OnResult(bool completed) {
    emit taskEnded(completed);
}

void LumioWindow::OnStopped() {
    emit stopped();
}

void LumioWindow::OpenFolder(const std::string& directory) {
    OpenOnDesktop(QUrl::fromLocalFile(Q(directory)));
}

void LumioWindow::OpenOnDesktop(const QUrl& target) {
    if (desktop_.openUrl(target)) {
        return;
    }
    const QString where = target.isLocalFile() ? target.toLocalFile() : target.toString();
    desktop_.showError(this, Text("MESSAGE", "IDS_CANNOTOPEN") + QLatin1Char('\n') + where,
                       QString::fromUtf8(kProductName));
}

}  // namespace lumio::gui
