/*
 * A group box with a spin box for downloads at once, a check box for resuming at start and a spin
 * box for the rate limit in KiB/s, laid out on a grid. Values carries the three settings between
 * MainWindowSettings and the controls. PushValues copies values into the controls and PullValues
 * reads them back, so values changes only on PullValues. ApplyTexts sets the captions from the
 * language texts and gives each spin box its label's text, without the colon, as its accessible
 * name.
 */
#include "gui/download_options_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

#include "engine/task_engine.h"
#include "gui/lang_text.h"

namespace lumio::gui {
namespace {

constexpr const char* kSection = "DOWNLOADLIST";
constexpr int kKiB = 1024;
constexpr int kMaxRateKiB = 1024 * 1024;  // 1 GiB/s

// For example, "Rate limit:" becomes "Rate limit".
QString CaptionName(QString caption) {
    return caption.remove(QLatin1Char(':')).trimmed();
}

}  // namespace

DownloadOptionsGroup::Values DownloadOptionsGroup::Values::Of(const MainWindowSettings& settings) {
    return {settings.downloadsAtOnce, settings.resumeAtStart, settings.rateLimit};
}

void DownloadOptionsGroup::Values::ApplyTo(MainWindowSettings& settings) const {
    settings.downloadsAtOnce = downloadsAtOnce;
    settings.resumeAtStart = resumeAtStart;
    settings.rateLimit = rateLimit;
}

DownloadOptionsGroup::DownloadOptionsGroup(QWidget* parent)
    : QGroupBox(parent),
      atOnceBox(new QSpinBox(this)),
      resumeBox(new QCheckBox(this)),
      rateBox(new QSpinBox(this)),
      atOnceLabel_(new QLabel(this)),
      rateLabel_(new QLabel(this)) {
    atOnceBox->setRange(1, TaskEngine::kMaxDownloadsAtOnce);
    rateBox->setRange(0, kMaxRateKiB);
    atOnceLabel_->setBuddy(atOnceBox);
    rateLabel_->setBuddy(rateBox);
    auto* grid = new QGridLayout(this);
    grid->addWidget(atOnceLabel_, 0, 0);
    grid->addWidget(atOnceBox, 0, 1, Qt::AlignLeft);
    grid->addWidget(rateLabel_, 1, 0);
    grid->addWidget(rateBox, 1, 1, Qt::AlignLeft);
    grid->addWidget(resumeBox, 2, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    ApplyTexts();
}

void DownloadOptionsGroup::ApplyTexts() {
    setTitle(Text(kSection, "IDS_GENERAL_QUEUE"));
    atOnceLabel_->setText(Text(kSection, "IDS_GENERAL_DOWNLOADSATONCE"));
    rateLabel_->setText(Text(kSection, "IDS_GENERAL_RATELIMIT"));
    resumeBox->setText(Text(kSection, "IDS_GENERAL_RESUMEATSTART"));
    atOnceBox->setAccessibleName(CaptionName(atOnceLabel_->text()));
    rateBox->setAccessibleName(CaptionName(rateLabel_->text()));
}

void DownloadOptionsGroup::PushValues() {
    atOnceBox->setValue(values.downloadsAtOnce);
    resumeBox->setChecked(values.resumeAtStart != 0);
    // A limit under one KiB/s still shows as a limit.
    const int kib = values.rateLimit > 0 ? std::max(values.rateLimit / kKiB, 1) : 0;
    rateBox->setValue(kib);
}

void DownloadOptionsGroup::PullValues() {
    values.downloadsAtOnce = atOnceBox->value();
    values.resumeAtStart = resumeBox->isChecked() ? 1 : 0;
    // Bytes per second come back from whole KiB, so a pushed 1536 returns as 1024.
    values.rateLimit = rateBox->value() * kKiB;
}

}  // namespace lumio::gui
