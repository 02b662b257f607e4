#pragma once

#include <atomic>
#include <string>
#include <utility>

namespace lumio {

class InputReader;

// Results of Convert.
inline constexpr int kConvertFinished = 0;
inline constexpr int kConvertStopped = 1;  // the conversion stop flag was raised
inline constexpr int kConvertFailed = -1;  // error 0, no video stream, or cancelled
// Numbered errors 1..13 come back as their number + 1 (2..14).

// The transcoder's numbered errors. The numbers are part of its results and traces; the gaps
// belong to stream maps, stream copy and two-pass logs, which this program never uses.
enum class TranscodeFault : int {
    kUnusable = 0,        // input unreadable, request unusable, or nothing was transcoded
    kLibrary = 1,         // a library call refused (streams, container, output, encoding)
    kNoSourceStream = 3,  // no input stream of an output stream's media type
    kScaler = 6,          // the scaler context cannot be created
    kNoEncoder = 10,
    kEncoderOpen = 11,
    kNoDecoder = 12,
    kDecoderOpen = 13,
    kNoVideoStream = 14,
};

// One conversion. Every number may be -1 to keep the input's value; width and height only
// apply when both are given and must be even. An empty or unknown codec name takes the
// container's default encoder; "none" leaves that medium out. An empty container name means
// "avi".
struct ConvertRequest {
    std::string inputPath{};
    std::string outputPath{};
    std::string containerName{};
    std::string audioCodecName{};
    int audioChannels = -1;
    int audioBitRateKbps = -1;
    int audioSampleRate = -1;
    std::string videoCodecName{};
    int videoBitRateKbps = -1;
    double frameRate = -1;
    int width = -1;
    int height = -1;
    // Receives the share of input bytes read, 100 at a normal end (may be null).
    std::atomic<int>* percentOut = nullptr;
    // Ends the run early: the output is deleted and the result is -1 (may be null).
    const std::atomic<int>* cancelFlag = nullptr;
    // Where the input's bytes come from when they are still arriving (may be null: the file
    // at inputPath is read). A reader that breaks ends the run as a cancel does.
    InputReader* inputReader = nullptr;
};

// What a conversion ended with: the result code and, when it failed, the media libraries'
// last error message (empty when they logged none, and after a success, a stop or a cancel).
struct ConvertOutcome {
    // Implicit, so that a stand-in converter may answer with the bare result code.
    ConvertOutcome(int code, std::string error = {})  // NOLINT(google-explicit-constructor)
        : result(code), libraryError(std::move(error)) {}
    int result;
    std::string libraryError;
};

// Converts one media file into the new file `request.outputPath`. The process-wide
// ConversionStopFlag() ends a run early but keeps a complete, shorter file and gives 1. A run
// that transcoded nothing leaves no output file behind.
ConvertOutcome Convert(const ConvertRequest& request);

}  // namespace lumio
