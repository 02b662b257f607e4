#include "convert/transcoder.h"

#include "convert/transcode_run.h"

namespace lumio {

int Convert(const std::string& inputPath, const std::string& outputPath,
            const std::string& containerName, const std::string& audioCodecName, int audioChannels,
            int audioBitRateKbps, int audioSampleRate, const std::string& videoCodecName,
            int videoBitRateKbps, double frameRate, int width, int height,
            std::atomic<int>* percentOut, const std::atomic<int>* cancelFlag,
            std::string* libraryError) {
    ConvertRequest request;
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.containerName = containerName;
    request.audioCodecName = audioCodecName;
    request.audioChannels = audioChannels;
    request.audioBitRateKbps = audioBitRateKbps;
    request.audioSampleRate = audioSampleRate;
    request.videoCodecName = videoCodecName;
    request.videoBitRateKbps = videoBitRateKbps;
    request.frameRate = frameRate;
    request.width = width;
    request.height = height;
    request.percentOut = percentOut;
    request.cancelFlag = cancelFlag;
    request.libraryError = libraryError;
    TranscodeRun run(request);
    return run.Execute();
}

}  // namespace lumio
