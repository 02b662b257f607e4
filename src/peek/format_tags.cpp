/*
 * Maps a numeric format tag to its file extension, name prefix, an integer and a resolution label
 * by a linear search of kFormatTags. A tag not in the table gets kOtherTag, which holds the same
 * values as the row for tag 5.
 */
#include "peek/stream_info.h"

namespace lumio {
namespace {

struct FormatTagRow {
    int32_t tag;
    FormatTagInfo info;
};

constexpr FormatTagRow kFormatTags[] = {
    {5, {".flv", "[YOUTUBE]-", 0, "[240P]"}},
    {18, {".mp4", "[YOUTUBE]-", 1, "[360P]"}},
    {34, {".flv", "[YOUTUBE]-", 3, "[360P]"}},
    {43, {".webm", "[YOUTUBE]-", 3, "[360P]"}},
    {35, {".flv", "[YOUTUBE-HQ]-", 4, "[480P]"}},
    {44, {".webm", "[YOUTUBE-HQ]-", 5, "[480P]"}},
    {22, {".mp4", "[YOUTUBE-HD]-", 6, "[720P]"}},
    {45, {".webm", "[YOUTUBE-HD]-", 7, "[720P]"}},
    {37, {".mp4", "[YOUTUBE-FULL-HD]-", 8, "[1080P]"}},
};

constexpr FormatTagInfo kOtherTag = {".flv", "[YOUTUBE]-", 0, "[240P]"};

}  // namespace

FormatTagInfo LookupFormatTag(int32_t formatTag) {
    for (const FormatTagRow& row : kFormatTags) {
        if (row.tag == formatTag) {
            return row.info;
        }
    }
    return kOtherTag;
}

}  // namespace lumio
