#pragma once

#include <QDialog>

#include "gui/picture.h"

class QLabel;
class QPushButton;

namespace lumio::gui {

// Dialog 100: product name, version, legal notice and a banner picked by the selected
// language's index.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    AboutDialog(int selectedLanguage, QWidget* parent);

    // The banner file for a language index; empty when that index shows none.
    static QString BannerName(int selectedLanguage);
    // The banner picture shown, as a full path; empty when none is.
    const QString& BannerFile() const { return bannerFile_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString bannerFile_;
    StretchedPicture banner_;
    int bannerHeight_ = 0;
    int bannerRightGap_ = 0;
};

}  // namespace lumio::gui
