#pragma once

#include <QGroupBox>
#include <cstdint>

#include "ui/main_window_settings.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace lumio::gui {

// The General page's group for the queue: downloads at once, resuming unfinished downloads at
// start, and the rate limit (shown in KiB/s, kept in bytes per second).
class DownloadOptionsGroup : public QGroupBox {
public:
    struct Values {
        int32_t downloadsAtOnce = OptionDefaults::kDownloadsAtOnce;
        int32_t resumeAtStart = OptionDefaults::kResumeAtStart;
        int32_t rateLimit = OptionDefaults::kRateLimit;  // bytes per second; 0: none

        static Values Of(const MainWindowSettings& settings);
        void ApplyTo(MainWindowSettings& settings) const;
    };

    explicit DownloadOptionsGroup(QWidget* parent);

    void ApplyTexts();
    void PushValues();
    void PullValues();

    Values values;
    QSpinBox* atOnceBox = nullptr;
    QCheckBox* resumeBox = nullptr;
    QSpinBox* rateBox = nullptr;

private:
    QLabel* atOnceLabel_ = nullptr;
    QLabel* rateLabel_ = nullptr;
};

}  // namespace lumio::gui
