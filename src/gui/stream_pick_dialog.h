#pragma once

#include <QDialog>
#include <vector>

#include "download/download_events.h"

class QListWidget;

namespace lumio::gui {

// The streams one analysis found, one row each ("22  MP4  720p  12.3 MB"), for the user to
// pick the one to download; OK takes the selected row, Cancel (or closing) none.
class StreamPickDialog : public QDialog {
public:
    StreamPickDialog(const std::vector<StreamSummary>& streams, int preselected,
                     QWidget* parent = nullptr);

    // The row chosen, or -1 when the dialog was cancelled.
    int Chosen() const;
    QListWidget* List() const { return list_; }

    // One row's text: tag, container, resolution and the size when the page told it.
    static QString RowText(const StreamSummary& stream);

private:
    QListWidget* list_ = nullptr;
};

// Runs the dialog modally over parent; the row chosen or -1.
int AskForStream(QWidget* parent, const std::vector<StreamSummary>& streams, int preselected);

}  // namespace lumio::gui
