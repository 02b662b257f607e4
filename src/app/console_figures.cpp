/*
 * Formats byte counts, durations and download progress into the short texts the console shows.
 * DownloadFigures builds a live line's figures from SizeText and ClockText, and ResumeText words a
 * resume fact.
 */
#include "app/console_figures.h"

#include <cinttypes>
#include <cstdio>

namespace lumio {

std::string SizeText(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Divides by 1024 at most four times, stopping at TiB. 500 gives "500 B" with no decimal, and
    // 1536 gives "1.5 KiB".
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return buffer;
}

std::string ClockText(uint64_t seconds) {
    char buffer[32];
    // 3723 seconds gives 01:02:03; hours past 99 simply take more digits.
    std::snprintf(buffer, sizeof buffer, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}

std::string DownloadFigures(const DownloadProgress& p) {
    std::string figures = SizeText(static_cast<double>(p.downloaded));
    // The total and the ETA appear only when the content length is known.
    if (p.contentLength > 0) {
        figures += " / " + SizeText(static_cast<double>(p.contentLength));
    }
    figures += "  " + SizeText(static_cast<double>(p.averageSpeed)) + "/s";
    if (p.contentLength > 0) {
        figures += "  ETA " + ClockText(p.remainingSeconds);
    }
    if (p.connections > 0) {
        figures += "  " + std::to_string(p.connections) +
                   (p.connections == 1 ? " connection" : " connections");
    }
    return figures;
}

std::string ResumeText(const ResumedFact& resumed) {
    if (resumed.continued) {
        return "continued from " + SizeText(static_cast<double>(resumed.keptBytes)) +
               " kept from an earlier run";
    }
    return "the file changed on the server (or it sent the whole file): downloading again "
           "from the start";
}

}  // namespace lumio
