#pragma once

#include <functional>

#include "core/files/output_format.h"
#include "peek/html_peeker.h"

namespace lumio {

// Reads a YouTube watch page: the title meta tag, the player's stream map, and the stream that
// the selected output format calls for.
class CYouTubeHTMLPeeker : public CHTMLPeeker {
public:
    // The selected output-format index (0-12) is read when ParsePage runs.
    explicit CYouTubeHTMLPeeker(std::function<int()> outputFormatIndex);
    explicit CYouTubeHTMLPeeker(int outputFormatIndex);

    void FindStreamMap(std::string& page) override;
    void ParseStreamMap(std::string& page, StreamList& list) override;
    void ParsePage(std::string& page) override;

    // Every stream the last page offered, in the page's order.
    StreamList streams;

private:
    void ChooseStream(const StreamList& list, int outputFormatIndex);

    std::function<int()> outputFormatIndex_;
};

}  // namespace lumio
