#pragma once

namespace lumio {

// The entries of the output-format list, in the order the window shows them. The index is what
// the settings store keeps and what the console's --format takes.
enum OutputFormat : int {
    // Without conversion: the download is kept in the container it came in.
    kOutputFormatMp4 = 0,
    kOutputFormatWebM = 1,
    kOutputFormatFlv = 2,
    kOutputFormatAny = 3,
    // Converted.
    kOutputFormatMp4OriginalSize = 4,
    kOutputFormatIPhone = 5,
    kOutputFormatIPodTouch = 6,
    kOutputFormatIPodNano = 7,
    kOutputFormatPsp = 8,
    kOutputFormatAvi = 9,
    kOutputFormatWmv = 10,
    kOutputFormatFlvConverted = 11,
    kOutputFormatMp3 = 12,
};

inline constexpr int kOutputFormatCount = 13;
inline constexpr int kFirstConvertingFormat = kOutputFormatMp4OriginalSize;

constexpr bool IsOutputFormat(int index) {
    return index >= 0 && index < kOutputFormatCount;
}

// The entries that want one container and fail when the page offers no stream of it.
constexpr bool WantsOneContainer(int index) {
    return index >= kOutputFormatMp4 && index <= kOutputFormatFlv;
}

// The entries that keep the download as it came.
constexpr bool KeepsDownloadUnconverted(int index) {
    return index >= 0 && index < kFirstConvertingFormat;
}

}  // namespace lumio
