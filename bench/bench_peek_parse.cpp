// Parse time of a YouTube watch page against the size of its stream map. A 10,000-entry map
// of ~500-byte entries makes a page of about 5 MiB; the same entries at 1,000 to 10,000 show
// whether the time grows linearly with the page (the ratio per entry stays flat).
//
//     build/bin/bench_peek_parse [repetitions]   (best CPU time of the repetitions, default 7)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "peek/youtube_peeker.h"

namespace {

std::string Encode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A watch page whose map has the given number of entries; the MP4 entry comes last, so the
// choice has to look at every record.
std::string YouTubePage(int entries) {
    const std::string signature(330, 'S');
    std::string map;
    for (int i = 0; i < entries; ++i) {
        const bool last = i == entries - 1;
        const std::string url =
            "http://r" + std::to_string(i % 20) +
            ".media.test/videoplayback?id=0123456789abcdef&itag=34&sig=" + signature +
            std::to_string(i);
        if (!map.empty()) {
            map += ',';
        }
        map += "url=" + Encode(url) + "&quality=medium&fallback_host=tc.media.test&type=" +
               Encode(last ? "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"" : "video/x-flv") +
               "&itag=" + (last ? "18" : "34");
    }
    return "<!DOCTYPE html><html><head><meta name=\"title\" content=\"Bench &amp;amp; page\">"
           "</head><body><embed flashvars=\"fexp=1&amp;url_encoded_fmt_stream_map=" +
           Encode(map) + "&amp;watermark=none\"></body></html>";
}

// CPU time of this thread: on a loaded machine wall time mostly measures the neighbours.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double BestMs(const std::string& page, int repetitions, bool& chose) {
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        lumio::CYouTubeHTMLPeeker peeker(0);
        std::string text = page;
        const double start = ThreadCpuMs();
        peeker.ParsePage(text);
        const double end = ThreadCpuMs();
        chose = peeker.formatTag == 18;
        times.push_back(end - start);
    }
    return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("%-8s %10s %10s %12s %8s\n", "entries", "page MiB", "cpu ms", "us/entry", "chose");
    double firstPerEntry = 0;
    double lastPerEntry = 0;
    for (int entries : {1000, 2000, 5000, 10000}) {
        const std::string page = YouTubePage(entries);
        bool chose = false;
        const double ms = BestMs(page, repetitions, chose);
        const double perEntry = ms * 1000.0 / entries;
        if (entries == 1000) {
            firstPerEntry = perEntry;
        }
        lastPerEntry = perEntry;
        std::printf("%-8d %10.2f %10.2f %12.3f %8s\n", entries, page.size() / 1048576.0, ms,
                    perEntry, chose ? "yes" : "NO");
    }
    std::printf(
        "growth 1,000 -> 10,000 entries: time x%.2f for x10 entries (per-entry ratio %.2f)\n",
        lastPerEntry / firstPerEntry * 10.0, lastPerEntry / firstPerEntry);
    return 0;
}
