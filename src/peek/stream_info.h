#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumio {

// One entry of a YouTube stream map, every field kept as the page wrote it.
struct StreamInfo {
    std::string itag;     // format tag, decimal digits as found
    std::string quality;  // quality word (hd720, large, ...); stored, never interpreted
    std::string type;     // MIME type, percent-decoded
    std::string url;      // media address, percent-decoded
};

using StreamList = std::vector<StreamInfo>;

// What the rest of the program derives from a format tag.
struct FormatTagInfo {
    const char* extension;  // ".mp4", ".flv", ".webm"
    const char* prefix;     // file-name prefix, "[YOUTUBE-HD]-" ...
    int qualityLevel;       // 0 normal, 1-5 high quality, 6-7 high definition, 8 best
    const char* label;      // "[720P]" ...
};

// Known tags have their own row; every other tag (0 included) gets the ".flv" / "[240P]" row.
FormatTagInfo LookupFormatTag(int32_t formatTag);

}  // namespace lumio
