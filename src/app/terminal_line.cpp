/*
 * Finds how wide a terminal is and cuts a line to that width, counting UTF-8 characters, not
 * bytes.
 */
#include "app/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace lumio {

std::size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    // The ioctl fails when the stream is no terminal; a zero width also falls back to COLUMNS.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const long parsed = std::strtol(columns, nullptr, 10);
        if (parsed > 0 && parsed < 10000) {
            return std::size_t(parsed);
        }
    }
    return 0;
}

std::string FitToColumns(std::string_view line, std::size_t columns) {
    if (columns == 0) {
        return std::string(line);
    }
    // E.g. 80 columns allow 79 characters; a width of 1 still allows one.
    const std::size_t cells = columns > 1 ? columns - 1 : 1;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) {
            continue;
        }
        if (++characters > cells) {
            // at is the lead byte of the first character past the limit, so the cut keeps whole
            // characters.
            return std::string(line.substr(0, at));
        }
    }
    return std::string(line);
}

}  // namespace lumio
