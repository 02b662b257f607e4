#pragma once

#include <atomic>
#include <string>

namespace lumio {

// Results of Convert.
inline constexpr int kConvertFinished = 0;
inline constexpr int kConvertStopped = 1;  // the conversion stop flag was raised
inline constexpr int kConvertFailed = -1;  // error 0, no video stream, or cancelled
// Numbered errors 1..13 come back as their number + 1 (2..14).

// Converts one media file into a new file `outputPath` with the container and codecs given by
// name. Every number may be -1 to keep the input's value; width and height only apply when
// both are given and must be even. An empty or unknown codec name takes the container's
// default encoder; "none" leaves that medium out. An empty container name means "avi".
//
// `percentOut` (may be null) receives the share of input bytes read, 100 at a normal end.
// `cancelFlag` (may be null) ends the run early: the output is deleted and the result is -1.
// The process-wide ConversionStopFlag() ends it early too, but keeps a complete, shorter file
// and returns 1. A run that transcoded nothing leaves no output file behind.
// `libraryError` (may be null) receives the media libraries' last error message of a failed
// run (empty when they logged none, and after a success, a stop or a cancel).
int Convert(const std::string& inputPath, const std::string& outputPath,
            const std::string& containerName, const std::string& audioCodecName, int audioChannels,
            int audioBitRateKbps, int audioSampleRate, const std::string& videoCodecName,
            int videoBitRateKbps, double frameRate, int width, int height,
            std::atomic<int>* percentOut, const std::atomic<int>* cancelFlag,
            std::string* libraryError = nullptr);

}  // namespace lumio
