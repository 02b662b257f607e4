/*
 * Turns lumio-cli's command line into a ConsoleOptions. ParseConsoleOptions walks the arguments
 * once, left to right, handing each option's value to a small parser that accepts only a whole,
 * in-range text, and it stops at the first error with its reason in error. After the walk it
 * checks the combinations: some target given, --convert without download sources, --list-streams
 * with one address, and a proxy login that can go out. --help, --version and --list return at
 * once, before any of those checks.
 */
#include "app/console_options.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/files/output_format.h"
#include "net/proxy_login.h"
#include "net/wire_text.h"

namespace lumio {

// Printed for --help; its numbered format list follows the order of kOutputFormatNames.
const char* const kConsoleUsage =
    "usage: lumio-cli [options] URL...\n"
    "  -i, --input-file FILE     read addresses from FILE, one a line ('#' starts a comment)\n"
    "  -j, --jobs N              downloads at once, 1-5 (default: the stored setting, 1)\n"
    "  --limit-rate RATE         bytes per second for all downloads together; K and M\n"
    "                            suffixes (binary); 0: no limit\n"
    "  --resume                  continue every unfinished download of the task store\n"
    "  --keep                    on Ctrl-C or SIGTERM pause instead of stop: the next run\n"
    "                            continues (running the same command again does)\n"
    "  --list                    print the stored tasks: id, state, percent, path\n"
    "  -o, --save-dir DIR        save directory (default: the stored save directory)\n"
    "  -f, --format N|NAME       output format by index 0-12 or name (default: the stored\n"
    "                            \"Output Format\"): kept as downloaded: 0 mp4, 1 webm, 2 flv,\n"
    "                            3 auto; converted: 4 mp4-original, 5 iphone, 6 ipod-touch,\n"
    "                            7 ipod-classic, 8 psp, 9 avi, 10 wmv, 11 flv-convert, 12 mp3\n"
    "  --list-streams            print the streams a watch page offers (tag, container,\n"
    "                            quality, size when known) and download nothing\n"
    "  --stream TAG              download the page's stream with this format tag\n"
    "  --proxy HOST:PORT         use an HTTP proxy (default: the stored proxy settings)\n"
    "  --proxy-user USER         proxy login, with --proxy-password or LUMIO_PROXY_PASSWORD\n"
    "  --proxy-password PASS\n"
    "  -q, --quiet               no progress output\n"
    "  -h, --help / --version    (prints 1.6.0.742)\n"
    "lumio-cli --convert FILE [-f N] [-o DIR]\n";

namespace {

// The proxy login as it will go out, its password from the command line or the environment;
// false with a reason when it cannot go out as the one login it means.
bool TakeProxyLogin(ConsoleOptions& options, std::string& error) {
    // An explicit --proxy-password wins over the environment. With neither, the password is empty
    // rather than absent, so the check below always has a value.
    if (!options.proxyPassword) {
        const char* fromEnvironment = std::getenv("LUMIO_PROXY_PASSWORD");
        options.proxyPassword = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    // Called only when proxyUser is set, so dereferencing it here is sound.
    switch (CheckProxyLogin(*options.proxyUser, *options.proxyPassword)) {
        case ProxyLoginFault::kNone:
            return true;
        case ProxyLoginFault::kColonInUser:
            error = "--proxy-user cannot contain ':' (Basic authentication ends the user there)";
            return false;
        case ProxyLoginFault::kTooLong:
            error = "the proxy login is too long: user and password together may take " +
                    std::to_string(kMaxBasicLoginBytes - 1) + " bytes";
            return false;
    }
    // Reached only for a fault value outside the three cases above, and such a login is refused.
    return false;
}

bool ParseStreamTag(const char* text, int& tag) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // The whole text must be a decimal number in range: "18" gives 18, while "", "18x" and "0" are
    // refused. strtol also lets leading blanks and a sign through.
    if (end == text || *end != '\0' || parsed < 1 || parsed > 9999) {
        return false;
    }
    tag = static_cast<int>(parsed);
    return true;
}

bool ParseJobs(const char* text, int& jobs) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // Same rule as ParseStreamTag, with the 1 to 5 range of --jobs.
    if (end == text || *end != '\0' || parsed < 1 || parsed > 5) {
        return false;
    }
    jobs = static_cast<int>(parsed);
    return true;
}

}  // namespace

const char* const kOutputFormatNames[] = {
    "mp4",          "webm", "flv", "auto", "mp4-original", "iphone", "ipod-touch",
    "ipod-classic", "psp",  "avi", "wmv",  "flv-convert",  "mp3"};
// Fails the build if the name table and kOutputFormatCount disagree.
static_assert(std::size(kOutputFormatNames) == kOutputFormatCount);

std::optional<int> ParseOutputFormat(const std::string& text) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Any text that reads wholly as a number is taken as an index and never matched as a name:
    // "12" gives 12, while "13" and "-1" give nothing.
    if (!text.empty() && end != text.c_str() && *end == '\0') {
        return parsed >= 0 && parsed < kOutputFormatCount ? std::optional<int>(int(parsed))
                                                          : std::nullopt;
    }
    for (int index = 0; index < kOutputFormatCount; ++index) {
        // Names match in any case, so "MP3" gives 12; an empty text matches no name and gives
        // nothing.
        if (strcasecmp(text.c_str(), kOutputFormatNames[index]) == 0) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> ParseRate(const std::string& text) {
    // A leading digit is required, so a sign, a blank or an empty text is refused before strtoull
    // sees it.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    uint64_t unit = 1;
    // At most one K or M suffix, in either case, and it must be the last character: "512K" gives
    // 524288, while "8MB" is refused.
    if (*end == 'K' || *end == 'k') {
        unit = 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        unit = 1024 * 1024;
        ++end;
    }
    // Beyond 1 TiB/s is a typing slip, not a limit.
    if (*end != '\0' || parsed > (uint64_t(1) << 40) / unit) {
        return std::nullopt;
    }
    // The bound is checked before multiplying, so the product never exceeds 2^40 bytes; "1048576M"
    // is the largest M value accepted. A number too big for strtoull saturates and fails the same
    // bound.
    return uint64_t(parsed) * unit;
}

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    // The last colon splits the text, so everything before it is host text: "a:b:3128" gives host
    // "a:b" for the check below. A colon that comes first or last is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str() + colon + 1, &end, 10);
    // Nothing may follow the port number, which must lie between 1 and 65535; strtol lets a
    // leading blank or sign through.
    if (*end != '\0' || parsed < 1 || parsed > 65535) {
        return false;
    }
    // host is written before the host check, so after that check fails it still holds the rejected
    // text; port is written only on success.
    host = text.substr(0, colon);
    // A host name holds no blanks or control characters; such text is a mistake, never looked up.
    if (!IsPlausibleHostName(host)) {
        return false;
    }
    port = static_cast<int>(parsed);
    return true;
}

std::optional<ConsoleOptions> ParseConsoleOptions(int argc, char** argv, std::string& error) {
    ConsoleOptions options;
    bool haveTarget = false;
    // A later value of the same option replaces an earlier one, and the first bad argument ends
    // the parse.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it, so a value that
        // starts with '-' is still a value. With no argument left, it records the error and
        // returns nullptr.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // Returns at once: arguments after it are not read, and no target is needed.
        if (arg == "-h" || arg == "--help") {
            options.action = ConsoleOptions::Action::kHelp;
            return options;
        }
        if (arg == "--version") {
            options.action = ConsoleOptions::Action::kVersion;
            return options;
        }
        if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-o" || arg == "--save-dir") {
            const char* v = value("--save-dir");
            if (v == nullptr)
                return std::nullopt;
            options.saveDirectory = v;
        } else if (arg == "-f" || arg == "--format") {
            const char* v = value("--format");
            if (v == nullptr)
                return std::nullopt;
            options.outputFormat = ParseOutputFormat(v);
            if (!options.outputFormat) {
                error = "--format takes an index from 0 to 12 or a name (see --help)";
                return std::nullopt;
            }
        } else if (arg == "--list-streams") {
            options.listStreams = true;
        } else if (arg == "--stream") {
            const char* v = value("--stream");
            if (v == nullptr)
                return std::nullopt;
            if (!ParseStreamTag(v, options.streamTag)) {
                error = "--stream takes a format tag (a number, as --list-streams prints it)";
                return std::nullopt;
            }
        } else if (arg == "--proxy") {
            const char* v = value("--proxy");
            std::string host;
            int port = 0;
            if (v == nullptr)
                return std::nullopt;
            if (!SplitHostPort(v, host, port)) {
                error = "--proxy takes HOST:PORT";
                return std::nullopt;
            }
            // Only the whole HOST:PORT text is kept; host and port serve just the check.
            options.proxy = v;
        } else if (arg == "--proxy-user") {
            const char* v = value("--proxy-user");
            if (v == nullptr)
                return std::nullopt;
            options.proxyUser = v;
        } else if (arg == "--proxy-password") {
            const char* v = value("--proxy-password");
            if (v == nullptr)
                return std::nullopt;
            options.proxyPassword = v;
        } else if (arg == "-i" || arg == "--input-file") {
            const char* v = value("--input-file");
            if (v == nullptr)
                return std::nullopt;
            options.inputFile = v;
            haveTarget = true;
        } else if (arg == "-j" || arg == "--jobs") {
            const char* v = value("--jobs");
            int jobs = 0;
            if (v == nullptr)
                return std::nullopt;
            if (!ParseJobs(v, jobs)) {
                error = "--jobs takes a number from 1 to 5";
                return std::nullopt;
            }
            options.jobs = jobs;
        } else if (arg == "--limit-rate") {
            const char* v = value("--limit-rate");
            if (v == nullptr)
                return std::nullopt;
            options.limitRate = ParseRate(v);
            if (!options.limitRate) {
                error = "--limit-rate takes bytes per second, with a K or M suffix";
                return std::nullopt;
            }
        } else if (arg == "--resume") {
            options.resume = true;
            haveTarget = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--list") {
            // Like --help, it returns before the target and combination checks and ignores later
            // arguments.
            options.action = ConsoleOptions::Action::kList;
            return options;
        } else if (arg == "--convert") {
            const char* v = value("--convert");
            if (v == nullptr)
                return std::nullopt;
            options.action = ConsoleOptions::Action::kConvert;
            options.convertFile = v;
            haveTarget = true;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            options.urls.push_back(arg);
            haveTarget = true;
        }
    }
    // URLs, --input-file, --resume and --convert each count as a target.
    if (!haveTarget) {
        error = "no URL given";
        return std::nullopt;
    }
    if (options.action == ConsoleOptions::Action::kConvert &&
        (!options.urls.empty() || options.inputFile || options.resume)) {
        error = "--convert takes no URL";
        return std::nullopt;
    }
    // --list-streams needs a plain download of exactly one command-line URL, with no input file
    // and no --resume.
    if (options.listStreams && (options.action != ConsoleOptions::Action::kDownload ||
                                options.urls.size() != 1 || options.inputFile || options.resume)) {
        error = "--list-streams takes one address";
        return std::nullopt;
    }
    // The login is checked only when a user is given; a password given alone is kept as typed.
    if (options.proxyUser && !TakeProxyLogin(options, error)) {
        return std::nullopt;
    }
    return options;
}

}  // namespace lumio
