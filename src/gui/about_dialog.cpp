#include "gui/about_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "gui/app_icon.h"
#include "gui/data_paths.h"
#include "gui/dialog_units.h"
#include "gui/lang_text.h"
#include "ui/main_window.h"

namespace lumio::gui {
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
    setFixedSize(du.X(307), du.Y(120));
    bannerBand_ = du.Rect(0, 0, 306, 37);
    const QString banner = BannerName(selectedLanguage);
    if (!banner.isEmpty()) {
        bannerFile_ = DataFolder(QStringLiteral("Images")) + QLatin1Char('/') + banner;
        banner_ = StretchedPicture(bannerFile_);
    }

    auto* icon = new QLabel(this);
    const QIcon appIcon = ApplicationIcon();
    const int iconSide = du.Y(20);
    if (!appIcon.isNull()) {
        icon->setPixmap(appIcon.pixmap(iconSide, iconSide));
    }
    icon->setGeometry(du.X(8), du.Y(44), iconSide, iconSide);
    const auto label = [&](const QString& text, QRect at) {
        auto* shown = new QLabel(text, this);
        shown->setGeometry(at);
        return shown;
    };
    label(Text("ABOUTDLG", "IDS_LUMIOABOUT"), du.Rect(39, 44, 260, 8));
    label(Text("ABOUTDLG", "IDS_LUMIOVERSIONABOUT"), du.Rect(39, 56, 28, 8));
    label(QString::fromLatin1(kVersionNumber), du.Rect(68, 56, 100, 8));
    label(Text("ABOUTDLG", "IDS_LUMIOCOPYRIGHT"), du.Rect(39, 69, 260, 16))->setWordWrap(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(du.X(39), du.Y(91), du.X(260), 2);
    label(Text("ABOUTDLG", "IDS_LUMIOLICENSE"), du.Rect(39, 97, 187, 16))->setWordWrap(true);
    auto* ok = new QPushButton(Text("ABOUTDLG", "IDS_LUMIOABOUTOK"), this);
    ok->setGeometry(du.Rect(249, 97, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    banner_.Draw(painter, bannerBand_);
}

}  // namespace lumio::gui
