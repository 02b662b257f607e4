/*
 * Builds the About dialog: a banner chosen by language index and painted onto the dialog in
 * paintEvent, above a grid of labels whose places and gaps are converted from the template's
 * dialog units. The credits sit under the legal notice, and the layout fixes the dialog at the
 * size its contents ask for.
 */
#include "gui/about_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "gui/about_credits.h"
#include "gui/app_icon.h"
#include "gui/data_paths.h"
#include "gui/dialog_units.h"
#include "gui/lang_text.h"
#include "ui/main_window.h"

namespace lumio::gui {
// Index 4 has its own banner and 0 to 7 the common one; any other, such as -1 or 8, gets an empty
// name and no banner.
QString AboutDialog::BannerName(int selectedLanguage) {
    if (selectedLanguage == 4) {
        return QStringLiteral("about_banner_alt.svg");
    }
    if (selectedLanguage >= 0 && selectedLanguage <= 7) {
        return QStringLiteral("about_banner.svg");
    }
    return QString();
}

AboutDialog::AboutDialog(int selectedLanguage, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(QString::fromUtf8(kProductName)));
    const DialogUnits du(font());
    // The banner strip's height; the grid's top margin of 44 units starts the texts below it.
    bannerHeight_ = du.Y(37);
    // The banner stops one unit short of the right edge, as the template draws it.
    bannerRightGap_ = du.X(307) - du.X(306);
    const QString banner = BannerName(selectedLanguage);
    // With no banner, bannerFile_ stays empty, which is how BannerFile() reports that none is
    // shown.
    if (!banner.isEmpty()) {
        bannerFile_ = DataFolder(QStringLiteral("Images")) + QLatin1Char('/') + banner;
        banner_ = StretchedPicture(bannerFile_);
    }

    auto* icon = new QLabel(this);
    const QIcon appIcon = ApplicationIcon();
    const int iconSide = du.Y(20);
    // The label keeps its fixed size even without a picture, so the text column does not move.
    if (!appIcon.isNull()) {
        icon->setPixmap(appIcon.pixmap(iconSide, iconSide));
    }
    icon->setFixedSize(iconSide, iconSide);
    auto* product = new QLabel(Text("ABOUTDLG", "IDS_LUMIOABOUT"), this);
    auto* versionCaption = new QLabel(Text("ABOUTDLG", "IDS_LUMIOVERSIONABOUT"), this);
    // The caption runs from the text column's edge (39) to where the number starts (68), with a
    // one-unit gap before it.
    versionCaption->setMinimumWidth(du.X(68) - du.X(39));
    versionCaption->setContentsMargins(0, 0, du.X(68) - du.X(67), 0);
    auto* version = new QLabel(QString::fromLatin1(kVersionNumber), this);
    auto* copyright = new QLabel(Text("ABOUTDLG", "IDS_LUMIOCOPYRIGHT"), this);
    copyright->setWordWrap(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    auto* license = new QLabel(Text("ABOUTDLG", "IDS_LUMIOLICENSE"), this);
    license->setWordWrap(true);
    auto* ok = new QPushButton(Text("ABOUTDLG", "IDS_LUMIOABOUTOK"), this);
    ok->setMinimumWidth(du.Width(249, 50));
    ok->setFixedHeight(du.Height(97, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The icon beside a column of texts, everything at the template's places; the column is
    // 260 units wide at the least and grows with a longer text.
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    // Left at 8 units, top at 44 below the banner; right and bottom are the template's edge gaps.
    grid->setContentsMargins(du.X(8), du.Y(44), du.X(307) - du.X(299), du.Y(120) - du.Y(113));
    grid->setColumnMinimumWidth(1, du.X(39) - du.X(8) - iconSide);
    grid->setColumnMinimumWidth(2, du.Width(39, 260));
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    const auto row = [&](int at, int top, int height, QWidget* widget) {
        grid->setRowMinimumHeight(at, du.Height(top, height));
        grid->addWidget(widget, at, 2);
    };
    const auto gap = [&](int at, int pixels) {
        grid->addItem(new QSpacerItem(0, pixels, QSizePolicy::Minimum, QSizePolicy::Fixed), at, 2);
    };
    row(0, 44, 8, product);
    gap(1, du.Y(56) - du.Y(52));
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(0);
    versionRow->addWidget(versionCaption);
    versionRow->addWidget(version, 1);
    grid->setRowMinimumHeight(2, du.Height(56, 8));
    grid->addLayout(versionRow, 2, 2);
    gap(3, du.Y(69) - du.Y(64));
    row(4, 69, 16, copyright);
    gap(5, du.Y(91) - du.Y(85));
    grid->addWidget(line, 6, 2);
    // The line's own 2 pixels are taken from the gap so the row below still starts at 97 units.
    gap(7, du.Y(97) - du.Y(91) - 2);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(0);
    bottomRow->addWidget(license, 1);
    bottomRow->addSpacing(du.X(249) - du.X(226));
    bottomRow->addWidget(ok, 0, Qt::AlignTop);
    grid->setRowMinimumHeight(8, du.Height(97, 16));
    grid->addLayout(bottomRow, 8, 2);
    // The libraries the program stands on, under the legal notice.
    auto* creditsCaption = new QLabel(Text("ABOUTDLG", "IDS_LUMIOCREDITS"), this);
    auto* credits = new QLabel(CreditsText(), this);
    credits->setTextFormat(Qt::PlainText);
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    gap(9, du.Y(6));
    grid->addWidget(creditsCaption, 10, 2);
    grid->addWidget(credits, 11, 2);
    // The dialog takes the layout's size hint and cannot be resized, so a longer translation
    // widens or lengthens it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The base class paints the background first; the banner is drawn over it and follows the
    // dialog's width, less the one-unit gap.
    banner_.Draw(painter, QRect(0, 0, width() - bannerRightGap_, bannerHeight_));
}

}  // namespace lumio::gui
